#include "run/ConsoleRun.h"

#include "calibration/ScanFrames.h"
#include "calibration/ScanOutcome.h"
#include "certificate/CertificateFill.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "certificate/CertificateSource.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "core/ProbeCore.h"
#include "history/HistoryDatabase.h"
#include "run/CoreEvents.h"
#include "run/ScanPictures.h"
#include "run/SimulatedRun.h"
#include "run/Waits.h"
#include "session/ConsoleSession.h"
#include "webservice/CalibrationService.h"
#include "webservice/HttpTransport.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"
#include "webservice/TlsPolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QThread>

#include <optional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

const ProbeCoreFunctions& Core() {
    return ProbeCore::Api();
}

// The bars' ranges, as the console draws them.
constexpr int StepBarMaximum = 10;
constexpr int CalibrateBarMaximum = 24;

QString FirmwareTooOldMessage(const QString& language) {
    const QString address = Deployment().tutorialsAddress;
    if (language == u"English"_s)
        return u"Please go to "_s + address + u" to see how to upgrade the firmware version."_s;
    return u"Veuillez consulter "_s + address +
           u" pour savoir comment mettre à jour la version du programme."_s;
}

// The C library keeps what was freed for later allocations, and its arenas fragment under the run's large
// buffers (pictures, frames copied on the library's thread): the last run's memory, freed when the next
// record replaced it, is handed back to the system, so that a session's memory does not grow with its runs.
void GiveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

CertificateCell CertificateCellOf(SliceCell cell) {
    switch (cell) {
    case SliceCell::Passed:
        return CertificateCell::Passed;
    case SliceCell::AirDetected:
        return CertificateCell::AirDetected;
    case SliceCell::OutOfRange:
        return CertificateCell::OutOfRange;
    }
    return CertificateCell::Unjudged;
}

// The session's last run as its certificate needs it; before any scan was judged, what the grid shows
// before one.
CertificateSource CertificateSourceOf(const ConsoleSession& session) {
    CertificateSource source;
    source.passed = session.calibrationPassed();
    source.guest = session.isGuest();
    source.userName = session.userName();
    source.probeSerial = session.probeSerial();
    source.firmwareLine = session.firmwareLine();
    const CalibrationRecord none = CalibrationRecord::withoutScan(session, {}, RunOutcomeKind::Stopped);
    const bool judged = session.record() && session.record()->judged();
    const CalibrationRecord& record = judged ? *session.record() : none;
    // A run made with the probe simulator measured no probe: every page of its certificate says so.
    source.simulatedProbe = record.simulatedProbe;
    if (judged) {
        for (size_t i = 0; i < source.slices.size(); ++i) {
            const SliceRecord& slice = record.slices[i];
            source.slices[i] = {CertificateCellOf(slice.cell), slice.reportedVolume, slice.lowerLimit,
                                slice.upperLimit, slice.markedPicture};
        }
    }
    source.customer = session.customer();
    source.today = QDate::currentDate();
    return source;
}

} // namespace

ConsoleRun::ConsoleRun(ConsoleSession& session, QObject* parent)
    : QObject(parent)
    , session_(session)
    , certificate_(std::make_unique<CertificateReport>()) {
    controls_ = ControlsForStep(step_, controls_, facts());
}

ConsoleRun::~ConsoleRun() {
    if (CoreEventTarget() == this) SetCoreEventTarget(nullptr);
    // The calls given up with this console may go again for another.
    if (stopping_) HttpTransport::ResumeCalls();
}

ConsoleRun::Busy::Busy(ConsoleRun& run, Work work)
    : run_(run) {
    hold_.emplace(run.gate_, work);
    run_.refreshControls();
}

ConsoleRun::Busy::~Busy() {
    hold_.reset();
    run_.refreshControls();
}

bool ConsoleRun::admits(Way way) const {
    return (!IsRunning(step_) || Admits(Work::Step, way)) && gate_.admits(way);
}

ConsoleFacts ConsoleRun::facts() const {
    ConsoleFacts facts;
    facts.probeAttached = session_.probeAttached();
    facts.calibrationComplete = session_.calibrationComplete();
    facts.lastRunPassed = session_.record() && session_.record()->passed();
    facts.guest = session_.isGuest();
    facts.reportsWaiting = reportsWaiting_;
    facts.sendingReports = gate_.holds(Work::SendingReports);
    facts.waiting = gate_.waiting();
    return facts;
}

void ConsoleRun::enterStep(ConsoleStep step) {
    step_ = step;
    refreshControls();
}

void ConsoleRun::refreshControls() {
    controls_ = ControlsForStep(step_, controls_, facts());
    emit controlsChanged(step_, controls_);
}

void ConsoleRun::startCore() {
    SetCoreEventTarget(this);
    Core().StartCore(&CoreEventCallback);
    Core().UseDarkSkin(0);
    coreStarted_ = true;
}

void ConsoleRun::stop() {
    stopping_ = true;
    // A run in progress ends at its next step, whatever the probe library says after StopCore.
    calibration_.requestStop();
    HttpTransport::GiveUpCalls();
    if (coreStarted_) {
        coreStarted_ = false;
        Core().StopCore();
    }
}

void ConsoleRun::sessionOpened() {
    // Said once a session, on the console and in the log, never as a box: plain HTTP across a network.
    if (IsPlainHttpAcrossANetwork(QUrl(Deployment().endpointUrl()))) {
        qWarning("The calibration service %s is reached over plain HTTP, without TLS.",
                 qPrintable(Deployment().endpointUrl()));
        line(ConsoleLine::ServiceWarning, PlainHttpWarning());
    }
    // Told once, when the console comes up: a history set aside, a newer one, or none to be had.
    const QString historyMessage = session_.openHistory();
    // The walk over every link of the history's chain ends later; what it found is told then, once.
    if (HistoryCheckNotifier* check = session_.history().checkNotifier())
        connect(check, &HistoryCheckNotifier::finished, this, [this] {
            HistoryDatabase& history = session_.history();
            if (const QString message = HistoryOpenMessage(history.finishCheck(), history.filePath());
                !message.isEmpty())
                emit notice(NoticeKind::Warning, message, {});
        });
    // The database's own words go into the details.
    if (!historyMessage.isEmpty())
        emit notice(NoticeKind::Warning, historyMessage, session_.history().openResult().detail);
    // What became of earlier runs' reports while the program was not running to see it.
    const ReportOutbox outbox = ReportOutbox::inDataFolder(session_.dataFolder());
    tellOrHoldError(session_.reportStatesKnown(outbox));
    setReportsWaiting(outbox.waitingCount());
    // The first call after the login is the one the firmware check needs; the reports still owed from
    // earlier sessions go next, before anything else this session sends.
    askRequiredFirmware();
    if (!stopping_ && !session_.isGuest()) sendWaitingReports(false);
}

void ConsoleRun::askRequiredFirmware() {
    const Busy asking(*this, Work::AskingFirmware);
    line(ConsoleLine::Waiting,
         TranslateText(u"Asking the calibration service for the required firmware version\u2026"_s));
    const auto shown = qScopeGuard([this] { line(ConsoleLine::Waiting, {}); });
    try {
        const PortTypeReference service = session_.serviceProxy();
        if (!service) throw ServiceError(ServiceErrorKind::Transport, QString());
        session_.requiredFirmwareAnswered(service->getFirmware(session_.userName()).toLatin1());
    } catch (const ServiceError& error) {
        // The console still comes up; the firmware check then reports that it cannot check.
        session_.requiredFirmwareAnswered({});
        if (stopping_) return; // closed while it waited: nothing more to tell
        QString text = TranslateText(
            u"The required firmware version could not be obtained from the calibration service."_s);
        // A refused TLS connection says why, and the TLS layer's reason goes into the details.
        if (error.kind() == ServiceErrorKind::Tls) text += u' ' + TlsProblemMessage(error.tlsProblem());
        emit notice(NoticeKind::Warning, text, error.qtReason());
    }
}

// The status tick, every 100 ms: the probe, then what the probe's coming or going changes.
bool ConsoleRun::tick() {
    // After stop the probe library is stopped: no tick asks it again or moves the console on.
    if (stopping_ || !admits(Way::Tick)) return false;
    // Asks the library for the probe; a probe that has just come is configured for the phantom scan.
    if (Core().IsProbeConnected() != 0) {
        session_.probeWent();
    } else if (!session_.probeAttached()) {
        session_.probeCame();
        Core().SetRotationPositions(24);
        Core().SetPhantomCorrection(1);
        Core().SetScanDepth(16);
        Core().SetOverlayActive(0);
    }
    const bool attached = session_.probeAttached();
    // The first tick always counts as a change: there is no previous state yet.
    const bool changed = session_.probeSeen() != attached;
    if (attached && changed) showProbeAttached();
    if (!attached) showProbeDetached();
    // After the probe came or while it is away, no calibration of it counts.
    if (!attached || changed) {
        emit pictureChanged(PictureChange::Visible, {});
        emit certificateSavedShown({});
    }
    if (changed) openStepsForProbe();
    session_.probeStateSeen();
    session_.setProbeFirmware(Core().GetFirmwareVersion());
    line(ConsoleLine::FirmwareVersion, session_.firmwareLine());
    refreshControls();
    return true;
}

// A probe has come: "Probe Found" for half a second, then "Probe Attached"; no results on show.
void ConsoleRun::showProbeAttached() {
    {
        const Busy found(*this, Work::ProbeFound);
        line(ConsoleLine::ProbeAttached, TranslateText(u"Probe Found"_s));
        emit barStateShown(ConsoleBar::ProbeAttached, BarState::Paused);
        WaitWithMessages(500);
    }
    line(ConsoleLine::ProbeAttached, TranslateText(u"Probe Attached"_s));
    emit barStateShown(ConsoleBar::ProbeAttached, BarState::Normal);
    QCoreApplication::processEvents();
    emit resultsShown(false);
    emit pictureChanged(PictureChange::Black, {});
}

// No probe, on every tick: every step shows as not done.
void ConsoleRun::showProbeDetached() {
    emit barStateShown(ConsoleBar::ProbeAttached, BarState::Error);
    line(ConsoleLine::ProbeAttached, TranslateText(u"Probe not attached"_s));
    line(ConsoleLine::TestCases, TranslateText(u"Test Cases not executed"_s));
    emit barValueShown(ConsoleBar::TestCases, 0);
    line(ConsoleLine::Firmware, TranslateText(u"Firmware not checked"_s));
    emit barValueShown(ConsoleBar::Firmware, 0);
    line(ConsoleLine::Calibrate, TranslateText(u"Calibration Progress"_s));
    emit barValueShown(ConsoleBar::Calibrate, 0);
    emit resultsShown(false);
    emit pictureChanged(PictureChange::Reset, {});
}

// When the probe came or went: the test cases open exactly with a probe, every later step is closed again.
void ConsoleRun::openStepsForProbe() {
    enterStep(session_.probeAttached() ? ConsoleStep::TestCasesOpen : ConsoleStep::NoProbe);
}

bool ConsoleRun::ProbeDetached() {
    return Core().IsProbeConnected() != 0;
}

bool ConsoleRun::runMustStop() const {
    return calibration_.stopRequested() || ProbeDetached();
}

void ConsoleRun::runTestCases() {
    if (!admits(Way::Click)) return;
    enterStep(ConsoleStep::TestCasesRunning);
    line(ConsoleLine::TestCases, TranslateText(u"Test Cases in progress, please wait"_s));
    for (int v = 0; v <= StepBarMaximum; ++v) {
        WaitWithMessages(200);
        emit barValueShown(ConsoleBar::TestCases, v);
        QCoreApplication::processEvents();
        if (ProbeDetached()) return;
    }
    WaitWithMessages(200);
    line(ConsoleLine::TestCases, TranslateText(u"Test Cases Completed. Success!"_s));
    enterStep(ConsoleStep::FirmwareOpen);
}

void ConsoleRun::checkFirmware() {
    if (!admits(Way::Click)) return;
    enterStep(ConsoleStep::FirmwareRunning);
    line(ConsoleLine::Firmware, TranslateText(u"Firmware check in progress, please wait"_s));
    for (int v = 0; v <= StepBarMaximum; ++v) {
        WaitWithMessages(200);
        emit barValueShown(ConsoleBar::Firmware, v);
        if (ProbeDetached()) return;
    }
    WaitWithMessages(200);

    int required = GuestRequiredFirmwareValue;
    const bool haveRequired =
        session_.isGuest() ||
        ReadRequiredFirmwareValue(QString::fromLatin1(session_.requiredFirmware()), &required);
    const std::optional<ProbeFirmware>& probeFirmware = session_.probeFirmware();
    if (!haveRequired || !probeFirmware) {
        // Without both numbers there is nothing to compare: the calibration step stays closed.
        line(ConsoleLine::Firmware, TranslateText(u"Firmware version cannot be checked"_s));
        emit barStateShown(ConsoleBar::Firmware, BarState::Error);
        enterStep(ConsoleStep::FirmwareNotPassed);
        return;
    }
    if (required > probeFirmware->value()) {
        line(ConsoleLine::Firmware, TranslateText(u"Firmware to old, please upgrade firmware version"_s));
        emit barStateShown(ConsoleBar::Firmware, BarState::Error);
        enterStep(ConsoleStep::FirmwareNotPassed);
        emit notice(NoticeKind::Confirmation, FirmwareTooOldMessage(session_.language()), {});
        return;
    }
    line(ConsoleLine::Firmware, TranslateText(u"Firmware upgrade not required!"_s));
    enterStep(ConsoleStep::CalibrateOpen);
}

void ConsoleRun::hiddenStart(bool leftButtonWithShift) {
    // Armed as the step and the session stand at the press.
    if (!ControlsForStep(step_, controls_, facts()).hiddenStart || !admits(Way::HiddenStart) ||
        !leftButtonWithShift)
        return;
    calibrate();
}

void ConsoleRun::calibrate() {
    // One run at a time: neither the button nor the hidden start may begin a run inside a running one.
    if (calibration_.active() || !admits(Way::Click)) return;
    std::optional<ScanReport> report;
    // A simulated run that no call went out for.
    std::optional<CalibrationRecord> withheld;
    const auto giveBack = qScopeGuard([] { GiveBackFreedMemory(); });
    {
        const CalibrationRun::Lifetime run(calibration_);
        const RunOutcomeKind left = runCalibration();
        // Every run leaves one record; one whose scan ended has it already.
        if (!calibration_.scanEnded())
            session_.runRecorded(CalibrationRecord::withoutScan(session_, calibration_.startedUtc(), left));
        if (left == RunOutcomeKind::Stopped) return;
        const CalibrationRecord& record = *session_.record();
        // The report runs here, on the console's own time, never inside the probe library's callback.
        if (record.reportOwed(Deployment().acceptSimulatedRuns)) {
            const CalibrationRun::HandlingEndOfScan handling(calibration_);
            report = reportToService(record);
        } else if (record.reportOwed(true)) {
            // Owed but for the simulator: the operator learns that nothing went out.
            withheld = record;
        }
        if (record.judged()) showFinished();
        if (calibration_.stopRequested()) return;
        // A tick inside that second that saw the probe go has moved the console on already.
        if (step_ == ConsoleStep::Calibrating) endRun();
    }
    // Once the run has ended and its table shows; the status tick goes on while the box is open.
    if (report) showReportOutcome(*report);
    if (withheld)
        emit notice(NoticeKind::Warning, NotReportedMessage(*withheld), NotReportedDetails(*withheld));
    // The run is shown and reported whatever the history did with it; the operator learns it is not on
    // record.
    if (!session_.historyError().isEmpty())
        emit notice(NoticeKind::Warning, HistoryNotRecordedMessage(session_.historyError()),
                    session_.historyError());
}

RunOutcomeKind ConsoleRun::runCalibration() {
    session_.runStarted();
    emit resultsShown(false);
    emit pictureChanged(PictureChange::Black, {});
    emit pictureChanged(PictureChange::Visible, {});
    enterStep(ConsoleStep::Calibrating);
    line(ConsoleLine::Calibrate, TranslateText(u"Calibration in progress, please wait"_s));
    emit barStateShown(ConsoleBar::Calibrate, BarState::Paused);

    const ProbeCoreFunctions& core = Core();
    core.Restart();
    WaitWithMessages(1000);
    if (calibration_.stopRequested()) return RunOutcomeKind::Stopped;
    core.PreScan();
    for (int v = CalibrateBarMaximum; v >= 0; --v) {
        emit barValueShown(ConsoleBar::Calibrate, v);
        for (int i = 0; i < 10; ++i)
            WaitWithMessages(10);
        if (runMustStop()) return RunOutcomeKind::Stopped;
    }
    WaitWithMessages(200);
    emit barStateShown(ConsoleBar::Calibrate, BarState::Normal);
    ScanFrames::ClearSlots();
    WaitWithMessages(500);
    if (calibration_.stopRequested()) return RunOutcomeKind::Stopped;
    calibration_.scanStarted(Deployment().scanEndTimeoutMs);
    core.Scan();

    // The run waits for its end-of-scan event; a scan silent for too long has failed.
    while (!calibration_.scanEnded() && !calibration_.scanOverdue()) {
        WaitWithMessages(5);
        // A scan that ended is measured: it is reported even when the probe goes right after.
        if (calibration_.scanEnded() && !calibration_.stopRequested()) break;
        if (runMustStop()) return RunOutcomeKind::Stopped;
    }
    // From here on, a late end of this scan is not this run's any more.
    calibration_.finish();
    return RunOutcomeKind::DidNotFinish; // unless the scan's end was recorded
}

// The judged run's end shown for a second before the console is armed again.
void ConsoleRun::showFinished() {
    const Busy finished(*this, Work::Finished);
    emit barValueShown(ConsoleBar::Calibrate, CalibrateBarMaximum);
    line(ConsoleLine::Calibrate, FinishedLine(*session_.record()));
    WaitWithMessages(1000);
}

void ConsoleRun::endRun() {
    const CalibrationRecord& record = *session_.record();
    if (!record.judged()) {
        // Nothing was judged: no result of this or an earlier run is shown, nothing was reported.
        emit pictureChanged(PictureChange::Visible, {});
        emit barStateShown(ConsoleBar::Calibrate, BarState::Error);
        line(ConsoleLine::Calibrate,
             record.outcome == RunOutcomeKind::Incomplete
                 ? TranslateText(u"Scan incomplete: %1 of 24 frames arrived"_s).arg(record.framesArrived)
                 : TranslateText(u"Scan did not finish, please try again"_s));
    }
    enterStep(ConsoleStep::RunEnded);
    if (!record.judged()) return;
    emit resultsShown(true);
    // Saved already during the report, as soon as the customer details were in; a guest's is saved here.
    if (record.passed()) saveCertificateOnce();
}

void ConsoleRun::coreEvent(int32_t frameNumber, int32_t eventKind, CoreBitmapHandle bitmap) {
    switch (eventKind) {
    case CoreEventImage:
        showCoreBitmap(bitmap, true);
        break;
    case CoreEventScanComplete:
        // Only the run waiting for its scan takes an end; any other (a run that has ended, no run at all)
        // would give a run a second outcome.
        if (calibration_.awaitingEndOfScan() && admits(Way::EndOfScan))
            scanComplete(bitmap);
        else
            CoreDeleteBitmap(bitmap);
        break;
    case CoreEventFrame:
        handleFrame(frameNumber, bitmap);
        break;
    default:
        break;
    }
}

void ConsoleRun::showCoreBitmap(CoreBitmapHandle bitmap, bool adopt) {
    emit pictureChanged(PictureChange::Picture, ImageOf(bitmap));
    // A handed-over handle is ours; the picture keeps a copy, so the handle can go now.
    if (adopt) CoreDeleteBitmap(bitmap);
}

void ConsoleRun::handleFrame(int32_t frameNumber, CoreBitmapHandle bitmap) {
    // Frame handles stay the library's: the picture is a copy.
    if ((frameNumber - 1) % 4 == 0) showCoreBitmap(bitmap, false);
    calibration_.frameArrived();
    CoreDibDescription dib{};
    if (CoreDescribeBitmap(bitmap, &dib) && ScanFrames::StoreFrame(frameNumber, dib)) {
        emit barValueShown(ConsoleBar::Calibrate, frameNumber);
        return;
    }
    QThread::yieldCurrentThread();
}

void ConsoleRun::scanComplete(CoreBitmapHandle bitmap) {
    // A status tick inside the analysis could reset the session under it; it comes afterwards, and sees a
    // probe that went meanwhile.
    const Busy recording(*this, Work::EndOfScan);
    const CalibrationRun::HandlingEndOfScan handling(calibration_);
    emit pictureChanged(PictureChange::Hidden, {});
    showCoreBitmap(bitmap, true);
    session_.runStarted();
    const ScanOutcome outcome = EvaluateScan(ScanFrames::FrameStore);
    // The outcome's pictures live in the analysis' buffers until the next scan; the record keeps its own.
    session_.runRecorded(CalibrationRecord::ofScan(session_, calibration_.startedUtc(), outcome,
                                                   MarkedSlicePictures(outcome)));
    // The report follows once the run's wait has seen the end of the scan.
    calibration_.endOfScanRecorded();
}

void ConsoleRun::saveCertificateOnce() {
    if (!session_.calibrationComplete() || session_.certificateSaved()) return;
    FillCertificate(*certificate_, AssembleCertificateInputs(CertificateSourceOf(session_)));
    // Started before the attempt: a failed save is not repeated for this calibration.
    session_.certificateSaveStarted();
    try {
        const SaveResult result = SaveCertificatePdfIn(*certificate_, CertificateFolder(QDir::currentPath()),
                                                       session_.probeSerial(), QDateTime::currentDateTime());
        if (result.saved()) {
            emit certificateSavedShown(result.filePath);
            tellOrHoldError(session_.certificateSavedAt(result.filePath));
        } else {
            tellOrHoldError(CertificateSaveFailureMessage(result));
        }
    } catch (...) {
        tellOrHoldError(CertificateSaveFailureMessage(
            session_.isGuest() ? SaveFailureKind::OtherErrorInGuestSession : SaveFailureKind::SaveFailed));
    }
}

CertificateReport* ConsoleRun::filledCertificate() {
    if (!session_.calibrationComplete()) return nullptr;
    FillCertificate(*certificate_, AssembleCertificateInputs(CertificateSourceOf(session_)));
    return certificate_.get();
}

ScanReport ConsoleRun::reportToService(const CalibrationRecord& record) {
    // The calls wait in event loops that run timers: a status tick inside could reset the session under the
    // report. It comes afterwards, and sees a probe that went meanwhile; no box opens while it waits.
    const Busy reporting(*this, Work::Report);
    line(ConsoleLine::Calibrate,
         TranslateText(u"Sending the results to the calibration service, please wait"_s));

    CalibrationReport report;
    // Ties the outbox's file to the run in the history.
    report.runId = record.runId;
    report.userName = record.userName;
    report.probeSerial = record.probeSerial.toInt();
    const std::array<int32_t, 6> volumes = record.reportedVolumes();
    std::copy(volumes.begin(), volumes.end(), report.volumes.begin());
    report.measuredAt = record.startedUtc.isValid() ? record.startedUtc : QDateTime::currentDateTimeUtc();
    // The code is marked as used only when the run passed.
    report.setUsedcodeOwed = record.passed();
    if (report.setUsedcodeOwed) report.code = session_.calibrationCode();

    ReportSteps steps;
    steps.customerAnswered = [this, passed = record.passed(),
                              runId = record.runId](const CustomerDetails& customer) {
        // A query that failed leaves its field empty, and the certificate's cell blank.
        tellOrHoldError(session_.customerDetailsAnswered(runId, customer));
        // Saved now, before the code is marked and the calibration sent: whatever the rest of the report
        // meets, a kill or a silent service, the certificate is kept.
        if (passed) saveCertificateOnce();
    };
    const PortTypeReference service = session_.serviceProxy(); // held for the length of the report
    ReportOutbox outbox = ReportOutbox::inDataFolder(session_.dataFolder());
    reporting_ = true;
    ScanReport result = ReportAfterScan(service.get(), outbox, report, steps);
    reporting_ = false;
    // What the calls got, even where the outbox's file could not be written to say it.
    tellOrHoldError(session_.reportStateKnown(record.runId, RunStateAfter(result)));
    for (const auto& [runId, state] : std::as_const(result.earlier.settled))
        tellOrHoldError(session_.reportStateKnown(runId, state));
    line(ConsoleLine::Calibrate, TranslateText(u"Calibration in progress, please wait"_s));
    setReportsWaiting(outbox.waitingCount());
    return result;
}

void ConsoleRun::showReportOutcome(const ScanReport& result) {
    // What came up while the report ran (a certificate that could not be saved) is told first.
    for (const QString& held : std::exchange(heldMessages_, {}))
        emit notice(NoticeKind::Error, held, {});
    emit reportOutcome(result);
}

void ConsoleRun::tellOrHoldError(const QString& message) {
    if (message.isEmpty()) return;
    if (reporting_)
        heldMessages_.append(message);
    else
        emit notice(NoticeKind::Error, message, {});
}

void ConsoleRun::sendReportsNow() {
    if (!admits(Way::Click)) return;
    sendWaitingReports(true);
}

void ConsoleRun::sendWaitingReports(bool askedByOperator) {
    if (gate_.holds(Work::SendingReports)) return;
    FlushOutcome flush;
    QString historyBehind;
    {
        const Busy sending(*this, Work::SendingReports);
        if (reportsWaiting_ > 0)
            line(ConsoleLine::Waiting,
                 reportsWaiting_ == 1
                     ? TranslateText(u"Sending 1 waiting report\u2026"_s)
                     : TranslateText(u"Sending %1 waiting reports\u2026"_s).arg(reportsWaiting_));
        const auto shown = qScopeGuard([this] { line(ConsoleLine::Waiting, {}); });
        const PortTypeReference service = session_.serviceProxy();
        ReportOutbox outbox = ReportOutbox::inDataFolder(session_.dataFolder());
        flush = SendOwedReports(service.get(), outbox);
        historyBehind = session_.reportStatesKnown(outbox);
        for (const auto& [runId, state] : std::as_const(flush.settled)) {
            const QString behind = session_.reportStateKnown(runId, state);
            if (historyBehind.isEmpty()) historyBehind = behind;
        }
    }
    setReportsWaiting(flush.waiting);
    // Closed while the reports were sent: what is still owed waits for the next login, untold.
    if (stopping_) return;
    tellOrHoldError(historyBehind);
    emit flushOutcome(flush, askedByOperator);
}

void ConsoleRun::setReportsWaiting(int count) {
    reportsWaiting_ = count;
    showReportsWaiting();
    refreshControls();
}

void ConsoleRun::showReportsWaiting() {
    line(ConsoleLine::ReportsWaiting,
         TranslateText(u"Reports waiting to be sent: %1"_s).arg(reportsWaiting_));
}
