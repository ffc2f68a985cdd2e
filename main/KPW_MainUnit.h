#pragma once

#include "core/TessaronCore.h"
#include "main/BusyFlag.h"
#include "main/CalibrationRun.h"
#include "main/ConsoleStep.h"
#include "session/CalibrationRecord.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QFrame;
class QPushButton;
class QTableWidget;
class QTimer;
class LabeledEdit;
class ScanImage;
class StateProgressBar;
class TFormLogin;
class CertificateReport;
class ConsoleSession;
namespace NS_webservice {
struct ScanReport;
} // namespace NS_webservice

// The operator's console: the three calibration steps on the left, probe status and the certificate and
// Exit buttons on the right. It shows the session; the login dialog is the one it runs at its start.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    TFormMain(ConsoleSession& session, TFormLogin& login, QWidget* owner = nullptr);
    ~TFormMain() override;
    Q_DISABLE_COPY_MOVE(TFormMain)

    ConsoleSession& session() const { return session_; }
    ConsoleStep step() const { return step_; }
    // The handlers move the console on by entering a step; every enabled state follows from it and the
    // session. Tests put the console into a step the same way.
    void EnterStep(ConsoleStep step);
    // The calibration run in progress, if any.
    const CalibrationRun& run() const { return Run; }
    bool hiddenCalibrationBusy() const { return hiddenStart_.raised(); }

    // Handlers under their component-and-event names.
    void FormShow();
    void FormClose();
    void TimerUpdateTimeAndDateTimer();
    void ButtonExitClick(QObject* sender);
    void LabelSoftwareVersionMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift);
    void ButtonExecuteTestCasesClick(QObject* sender);
    void ButtonUpgradeFirmwareClick(QObject* sender);
    void ButtonCalibrateClick(QObject* sender);
    void ButtonViewCalibrationCertificateClick(QObject* sender);
    void ButtonSendReportsNowClick(QObject* sender);
    void ButtonHistoryClick(QObject* sender);
    void HandleCoreEvent(int32_t frameNumber, int32_t eventKind, CoreBitmapHandle bitmap);
    // The end of a scan: six slices built, analysed, drawn, recorded, written to the grid and reported, all
    // from one outcome; the run waiting for it ends with that record.
    void HandleScanComplete(CoreBitmapHandle bitmap);

    // Tests answer the modal login here instead of a human; returns the dialog's result.
    using LoginRunner = std::function<int(TFormLogin*)>;
    static void SetLoginRunner(LoginRunner runner);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* Panel8;
    QLabel* Panel8Caption;
    QFrame* Panel2;
    QLabel* LabelSoftwareVersion;
    QLabel* LabelFirmwareVersion;
    QFrame* Panel3;
    QFrame* PanelTestCases;
    QLabel* LabelExecuteTestCases;
    StateProgressBar* ProgressBarExecuteTestCases;
    QPushButton* ButtonExecuteTestCases;
    QFrame* PanelFirmware;
    QLabel* LabelUpgradeFirmware;
    StateProgressBar* ProgressBarUpgradeFirmware;
    QPushButton* ButtonUpgradeFirmware;
    QFrame* PanelCalibrate;
    QLabel* LabelCalibrate;
    StateProgressBar* ProgressBarCalibrateProgress;
    QPushButton* ButtonCalibrate;
    ScanImage* ImageScanConv;
    QTableWidget* StringGridCalibrationResults;
    QFrame* Panel4;
    QFrame* PanelOverview;
    LabeledEdit* LabeledEditLogInProbeSerialNumber;
    LabeledEdit* LabeledEditDateAndTime;
    QLabel* LabelProbeAttached;
    StateProgressBar* ProgressBarProbeAttached;
    // The reports the service is still owed: how many wait, and sending them at once.
    QFrame* PanelOutbox;
    QLabel* LabelReportsWaiting;
    QPushButton* ButtonSendReportsNow;
    // Where the last automatic save put the certificate: the file's name, its folder as the tool tip.
    QLabel* LabelCertificateSaved;
    QPushButton* ButtonViewCalibrationCertificate;
    // The calibration history of this workstation.
    QPushButton* ButtonHistory;
    QPushButton* ButtonExit;
    QTimer* TimerUpdateTimeAndDate;
    // The certificate template, living as long as the window.
    std::unique_ptr<CertificateReport> frxReport1;
    CalibrationRun Run;
    // The version label's hidden start is armed while a probe is attached and no "Probe Found" wait runs.
    bool VersionActionArmed = false;
    BusyFlag hiddenStart_;

    // The steps stop as soon as the probe library reports no probe.
    static bool ProbeDetached();
    // The calibration run stops at once when the probe goes or the window closes.
    bool RunMustStop() const;
    // The run's own part: how it left, when no scan outcome was recorded.
    RunOutcomeKind RunCalibration();
    void EndRun();
    void ShowRecord(const CalibrationRecord& record);
    // Empty clears it.
    void ShowCertificateSaved(const QString& filePath);
    void ApplyTexts();
    void ShowCoreBitmap(CoreBitmapHandle bitmap, bool adopt);
    void HandleFrame(int32_t frameNumber, CoreBitmapHandle bitmap);
    // The scan's report, behind the reports still owed; what cannot be delivered waits in the outbox. The
    // certificate of a passed run is saved as soon as the customer details are in.
    NS_webservice::ScanReport ReportToService(const CalibrationRecord& record);
    // The report's outcome, once the run has ended.
    void ShowReportOutcome(const NS_webservice::ScanReport& result);
    // An error box, or held until the report is over: no box opens while the status tick waits.
    void ShowOrHoldError(const QString& message);
    void SendWaitingReports(bool askedByOperator);
    void ShowReportsWaiting(int count);
    ConsoleFacts Facts() const;
    void ApplyControls();
    // The certificate button and Send now again, after the facts they follow changed.
    void RefreshControls();
    // The steps of the status tick, in its order.
    void PollProbe();
    void ShowProbeAttached();
    void ShowProbeDetached();
    void ResetCalibrationState();
    void OpenStepsForProbe();

    ConsoleSession& session_;
    TFormLogin& login_;
    ConsoleStep step_ = ConsoleStep::AwaitingLogin;
    ConsoleControls controls_;
    bool shown_ = false;
    int reportsWaiting_ = 0;
    BusyFlag sendingReports_;
    bool reporting_ = false;
    QStringList heldMessages_;
    bool coreStarted_ = false;
};

// The console of the process, for the probe library's callback, which carries no pointer of ours; set by
// ConsoleWindows.
extern TFormMain* FormMain;

// Handed to the probe library: forwards every event to FormMain.
void TESSARON_CALL CoreEventCallback(int32_t frameNumber, int32_t unused1, int32_t eventKind,
                                     CoreBitmapHandle bitmap, int32_t unused2, int32_t unused3,
                                     int32_t unused4);
