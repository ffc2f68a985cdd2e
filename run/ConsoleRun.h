#pragma once

#include "core/TessaronCore.h"
#include "run/CalibrationRun.h"
#include "run/ConsoleStep.h"
#include "run/WorkGate.h"
#include "session/CalibrationRecord.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CertificateReport;
class ConsoleSession;
namespace NS_webservice {
struct ScanReport;
struct FlushOutcome;
} // namespace NS_webservice

// The lines of the console the run writes.
enum class ConsoleLine {
    ProbeAttached,
    TestCases,
    Firmware,
    Calibrate,
    ReportsWaiting,
    FirmwareVersion,
    // What the console waits for after the login (the required firmware, the owed reports); empty otherwise.
    Waiting,
    ServiceWarning // empty, or the one warning about how the service is reached
};
// Its progress bars.
enum class ConsoleBar { ProbeAttached, TestCases, Firmware, Calibrate };
enum class BarState { Normal, Error, Paused };
// What becomes of the scan's picture: reset to the black of no probe, painted black, hidden behind the
// results, made visible, or given a new picture.
enum class PictureChange { Reset, Black, Hidden, Visible, Picture };
// The kinds of message the run has for the operator.
enum class NoticeKind { Information, Warning, Error, Confirmation };

// The console's run: it owns the step the console is in, the test cases, the firmware check, the
// calibration run with its waits, the report to the service, the decision to save the certificate, the
// reports still owed, and the one gate every way into work passes (WorkGate). It changes the session only
// through the session's transitions and says what is to be shown through its signals; the console window
// shows it and turns clicks, keys, ticks and the probe library's events into calls here.
class ConsoleRun : public QObject {
    Q_OBJECT
public:
    explicit ConsoleRun(ConsoleSession& session, QObject* parent = nullptr);
    ~ConsoleRun() override;
    Q_DISABLE_COPY_MOVE(ConsoleRun)

    ConsoleSession& session() const { return session_; }
    ConsoleStep step() const { return step_; }
    const ConsoleControls& controls() const { return controls_; }
    // The calibration run in progress, if any.
    const CalibrationRun& calibration() const { return calibration_; }
    int reportsWaiting() const { return reportsWaiting_; }

    // Whether the way may come in now: the step's own work and every wait running admit it.
    bool admits(Way way) const;
    // A wait of the console (a window opened from it among them), for as long as it lives; the controls
    // follow its start and its end.
    class Busy {
    public:
        Busy(ConsoleRun& run, Work work);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        Busy(Busy&&) = delete;
        Busy& operator=(Busy&&) = delete;

    private:
        ConsoleRun& run_;
        std::optional<WorkGate::Hold> hold_;
    };

    // The console moves on by entering a step; every enabled state follows from it, the session and the
    // waits running. Tests put the console into a step the same way.
    void enterStep(ConsoleStep step);

    // The ways in, each through the gate.
    // Starts the probe library with its events coming here.
    void startCore();
    // After the login admitted, the console labelled: what the history and the outbox say, the required
    // firmware (the first call after the login), then the owed reports; each wait shown on the waiting line.
    void sessionOpened();
    // The status tick; false when it may not come in now (it comes at the next interval).
    bool tick();
    void runTestCases();
    void checkFirmware();
    void calibrate();
    // The version label pressed: a guest's calibration, with Shift and the left button.
    void hiddenStart(bool leftButtonWithShift);
    void sendReportsNow();
    void coreEvent(int32_t frameNumber, int32_t eventKind, CoreBitmapHandle bitmap);
    // The end of a scan: six slices built, analysed, drawn, recorded and reported, all from one outcome; the
    // run waiting for it ends with that record.
    void scanComplete(CoreBitmapHandle bitmap);
    // The certificate of the completed calibration saved once (Exit, the end of a passed run, the customer
    // details of one).
    void saveCertificateOnce();
    // The certificate of the completed calibration filled for the preview; null when there is none.
    CertificateReport* filledCertificate();
    // The window closes: a run in progress ends at its next step, a web-service call that waits ends at once
    // (what it carried stays owed), the probe library stops.
    void stop();
    bool stopping() const { return stopping_; }
    // The count of the owed reports shown again (in the language now in effect).
    void showReportsWaiting();

signals:
    void controlsChanged(ConsoleStep step, const ConsoleControls& controls);
    void lineShown(ConsoleLine line, const QString& text);
    void barValueShown(ConsoleBar bar, int value);
    void barStateShown(ConsoleBar bar, BarState state);
    void pictureChanged(PictureChange change, const QImage& picture);
    // The results of the record shown (the grid written from it) or hidden.
    void resultsShown(bool shown);
    // Where the automatic save put the certificate; empty clears it.
    void certificateSavedShown(const QString& filePath);
    void notice(NoticeKind kind, const QString& text, const QString& details);
    // What became of a scan's report, once the run has ended; what became of the owed reports sent.
    void reportOutcome(const NS_webservice::ScanReport& result);
    void flushOutcome(const NS_webservice::FlushOutcome& flush, bool askedByOperator);

private:
    ConsoleFacts facts() const;
    void refreshControls();
    void line(ConsoleLine which, const QString& text) { emit lineShown(which, text); }
    void showProbeAttached();
    void showProbeDetached();
    void openStepsForProbe();
    // The steps stop as soon as the probe library reports no probe.
    static bool ProbeDetached();
    bool runMustStop() const;
    // The run's own part: how it left, when no scan outcome was recorded.
    RunOutcomeKind runCalibration();
    void showFinished();
    void endRun();
    void handleFrame(int32_t frameNumber, CoreBitmapHandle bitmap);
    void showCoreBitmap(CoreBitmapHandle bitmap, bool adopt);
    // The scan's report, behind the reports still owed; what cannot be delivered waits in the outbox. The
    // certificate of a passed run is saved as soon as the customer details are in.
    NS_webservice::ScanReport reportToService(const CalibrationRecord& record);
    void showReportOutcome(const NS_webservice::ScanReport& result);
    // An error told, or held until the report is over: no box opens while the report waits.
    void tellOrHoldError(const QString& message);
    void sendWaitingReports(bool askedByOperator);
    void askRequiredFirmware();
    void setReportsWaiting(int count);

    ConsoleSession& session_;
    ConsoleStep step_ = ConsoleStep::AwaitingLogin;
    ConsoleControls controls_;
    CalibrationRun calibration_;
    WorkGate gate_;
    // The certificate template, living as long as the run.
    std::unique_ptr<CertificateReport> certificate_;
    int reportsWaiting_ = 0;
    bool reporting_ = false;
    QStringList heldMessages_;
    bool coreStarted_ = false;
    bool stopping_ = false;
};
