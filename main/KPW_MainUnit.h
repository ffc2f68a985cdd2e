#pragma once

#include "run/ConsoleRun.h"

#include <QMainWindow>

#include <functional>

class QLabel;
class QFrame;
class QPushButton;
class QTableWidget;
class QTimer;
class LabeledEdit;
class ScanImage;
class StateProgressBar;
class TFormLogin;
class ConsoleSession;
namespace NS_webservice {
struct ScanReport;
struct FlushOutcome;
} // namespace NS_webservice

// The operator's console: the three calibration steps on the left, probe status and the certificate and
// Exit buttons on the right. It shows what its run (ConsoleRun) says and hands it every click, key, tick
// and event of the probe library; the login dialog is the one it runs at its start.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    TFormMain(ConsoleSession& session, TFormLogin& login, QWidget* owner = nullptr);
    ~TFormMain() override;
    Q_DISABLE_COPY_MOVE(TFormMain)

    ConsoleSession& session() const { return session_; }
    ConsoleRun& consoleRun() { return run_; }
    ConsoleStep step() const { return run_.step(); }
    // Tests put the console into a step as the run does (ConsoleRun::enterStep).
    void EnterStep(ConsoleStep step) { run_.enterStep(step); }
    // The calibration run in progress, if any.
    const CalibrationRun& run() const { return run_.calibration(); }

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
    QLabel* LabelServiceWarning;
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
    QLabel* LabelWaiting;
    // Where the last automatic save put the certificate: the file's name, its folder as the tool tip.
    QLabel* LabelCertificateSaved;
    QPushButton* ButtonViewCalibrationCertificate;
    // The calibration history of this workstation.
    QPushButton* ButtonHistory;
    QPushButton* ButtonExit;
    QTimer* TimerUpdateTimeAndDate;

    void ApplyTexts();
    // What the run says, shown.
    void ApplyControls(const ConsoleControls& controls);
    void ShowLine(ConsoleLine line, const QString& text);
    void ShowBarValue(ConsoleBar bar, int value);
    void ShowBarState(ConsoleBar bar, BarState state);
    void ShowPicture(PictureChange change, const QImage& picture);
    void ShowResults(bool shown);
    // Empty clears it.
    void ShowCertificateSaved(const QString& filePath);
    void ShowNotice(NoticeKind kind, const QString& text, const QString& details);
    void ShowParagraphs(NoticeKind kind, const QStringList& texts, const QString& details);
    void ShowReportOutcome(const NS_webservice::ScanReport& result);
    void ShowFlushOutcome(const NS_webservice::FlushOutcome& flush, bool askedByOperator);
    // The button of the step the console has just entered takes the focus.
    void FocusNextStep(ConsoleStep step, const ConsoleControls& controls);
    QLabel* LabelOf(ConsoleLine line) const;
    StateProgressBar* BarOf(ConsoleBar bar) const;

    ConsoleSession& session_;
    TFormLogin& login_;
    ConsoleRun run_;
    bool shown_ = false;
    ConsoleStep focusedStep_ = ConsoleStep::AwaitingLogin;
};
