// The calibration run and the probe library's events: frames and the end of the scan.
//
// Re-entrancy. Everything runs on the user-interface thread, but the long work waits by running the event
// loop (WaitWithMessages; a web-service call runs its own loop), and whatever is due runs inside the wait:
//
//   waiting inside                  may run inside                       kept out by
//   a step (test cases, firmware,   status ticks, probe events, clicks   the step: its buttons and Exit are
//     calibration run)                                                    disabled while it runs
//     (ConsoleStep)
//   the calibration run             the Calibrate handler again, the     CalibrationRun: one run at a time,
//   and
//                                   version label's hidden start         only the waiting run takes an end of
//                                                                        scan; BusyFlag for the hidden start
//   the end of a scan (its report)  status ticks                         TimerHold: the tick comes afterwards
//   a web-service call              clicks and keys                      InputHoldBack: held until it returns
//   sending the owed reports        Send now, the login's own send       BusyFlag: no second send inside
//   the tick's "Probe Found" wait   the version label's hidden start     VersionActionArmed is false
//   meanwhile;
//                                   further ticks                        the tick's timer is stopped
//   any of them, when the window    the close                            CalibrationRun::requestStop: the run
//     closes                                                             ends at its next step
#include "calibration/CalibrationResults.h"
#include "calibration/PhantomAnalysis.h"
#include "calibration/ScanFrames.h"
#include "calibration/ScanOutcome.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "core/ProbeCore.h"
#include "main/ConsoleUtilities.h"
#include "main/KPW_MainUnit.h"
#include "main/ResultsGrid.h"
#include "main/TimerHold.h"
#include "session/ConsoleSession.h"
#include "webservice/ReportDelivery.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/ScanImage.h"
#include "widgets/StateProgressBar.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace {

// A copy of a device-independent bitmap as a picture; null when the handle describes none.
QImage ImageOf(CoreBitmapHandle bitmap) {
    CoreDibDescription dib{};
    if (!CoreDescribeBitmap(bitmap, &dib) || !dib.pixels || dib.width <= 0 || dib.height <= 0) return {};
    QImage::Format format = QImage::Format_Invalid;
    if (dib.bitsPerPixel == 8)
        format = QImage::Format_Grayscale8;
    else if (dib.bitsPerPixel == 32)
        format = QImage::Format_RGB32;
    else
        return {};
    if (dib.bytesPerRow < CoreDibStride(dib.width, dib.bitsPerPixel)) return {};
    const QImage view(static_cast<const uchar*>(dib.pixels), dib.width, dib.height, dib.bytesPerRow, format);
    return view.mirrored(false, true); // bottom-up rows
}

uint32_t overlayPixels[ScanFrames::SlotBytes];

QImage RenderOverlay(const ScanOutcome& outcome, const SliceResult& result) {
    const int32_t height = outcome.height;
    const int32_t width = outcome.width;
    if (height <= 0 || width <= 0 || !result.picture) return {};
    ScanFrames::GreyToBitmap(127, result.picture, height, width, ScanFrames::SliceStride, overlayPixels);
    QImage picture = QImage(reinterpret_cast<const uchar*>(overlayPixels), width, height,
                            qsizetype(width) * 4, QImage::Format_RGB32)
                         .copy();
    QPainter painter(&picture);
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QString tilt = QString::asprintf("  %.1f", double(result.tiltDegrees)) + u"\u00B0  "_s;
    const QString offCentre = QString::asprintf("  %.1fmm  ", double(result.offCentreMm));
    const int lineHeight = painter.fontMetrics().height();
    painter.drawText(QRect(5, 5, width, lineHeight), Qt::AlignLeft | Qt::AlignTop, tilt);
    painter.drawText(QRect(5, 5 + lineHeight, width, lineHeight), Qt::AlignLeft | Qt::AlignTop, offCentre);
    return picture;
}

} // namespace

void TFormMain::ButtonCalibrateClick(QObject*) {
    // One run at a time: neither the button nor the hidden start may begin a run inside a running one.
    if (Run.active()) return;
    std::optional<NS_webservice::ScanReport> report;
    {
        const CalibrationRun::Lifetime run(Run);
        const RunOutcomeKind left = RunCalibration();
        // Every run leaves one record; one whose scan ended has it already.
        if (!Run.scanEnded())
            session_.recordRun(CalibrationRecord::withoutScan(session_, Run.startedUtc(), left));
        if (left == RunOutcomeKind::Stopped) return;
        // The report runs here, on the console's own time, never inside the probe library's callback.
        if (session_.record()->judged() && !session_.isGuest()) {
            const CalibrationRun::HandlingEndOfScan handling(Run);
            report = ReportToService(*session_.record());
        }
        EndRun();
    }
    // Once the run has ended and its table shows; the status tick goes on while the box is open.
    if (report) ShowReportOutcome(*report);
    // The run is shown and reported whatever the history did with it; the operator learns it is not on
    // record.
    if (!session_.historyError().isEmpty())
        Dialogs::ShowMessage(this, HistoryNotRecordedMessage(session_.historyError()),
                             Dialogs::Kind::Warning);
}

RunOutcomeKind TFormMain::RunCalibration() {
    session_.state().CalibrationComplete = false;
    session_.state().CalibrationPassed = false;
    StringGridCalibrationResults->setVisible(false);
    ImageScanConv->fillBlack();
    ImageScanConv->setVisible(true);
    EnterStep(ConsoleStep::Calibrating);
    LabelCalibrate->setText(TranslateText(u"Calibration in progress, please wait"_s));
    ProgressBarCalibrateProgress->setState(StateProgressBar::State::Paused);

    const ProbeCoreFunctions& core = ProbeCore::Api();
    core.Restart();
    WaitWithMessages(1000);
    if (Run.stopRequested()) return RunOutcomeKind::Stopped;
    core.PreScan();
    for (int v = ProgressBarCalibrateProgress->maximum(); v >= ProgressBarCalibrateProgress->minimum(); --v) {
        ProgressBarCalibrateProgress->setValue(v);
        for (int i = 0; i < 10; ++i)
            WaitWithMessages(10);
        if (RunMustStop()) return RunOutcomeKind::Stopped;
    }
    ProgressBarCalibrateProgress->repaint();
    WaitWithMessages(200);
    ProgressBarCalibrateProgress->setState(StateProgressBar::State::Normal);
    ScanFrames::ClearSlots();
    WaitWithMessages(500);
    if (Run.stopRequested()) return RunOutcomeKind::Stopped;
    Run.scanStarted(Deployment().scanEndTimeoutMs);
    core.Scan();

    // The run waits for its end-of-scan event; a scan silent for too long has failed.
    while (!Run.scanEnded() && !Run.scanOverdue()) {
        WaitWithMessages(5);
        // A scan that ended is measured: it is reported even when the probe goes right after.
        if (Run.scanEnded() && !Run.stopRequested()) break;
        if (RunMustStop()) return RunOutcomeKind::Stopped;
    }
    // From here on, a late end of this scan is not this run's any more.
    Run.finish();
    return RunOutcomeKind::DidNotFinish; // unless the scan's end was recorded
}

void TFormMain::EndRun() {
    const CalibrationRecord& record = *session_.record();
    const bool judged = record.judged();
    const bool passed = record.passed();
    const QString endText =
        judged ? TranslateText(u"Calibration Finished!"_s)
               : (record.outcome == RunOutcomeKind::Incomplete
                      ? TranslateText(u"Scan incomplete: %1 of 24 frames arrived"_s).arg(record.framesArrived)
                      : TranslateText(u"Scan did not finish, please try again"_s));
    if (judged) {
        ProgressBarCalibrateProgress->setValue(ProgressBarCalibrateProgress->maximum());
    } else {
        // Nothing was judged: no result of this or an earlier run is shown, nothing was reported.
        ImageScanConv->setVisible(true);
        ProgressBarCalibrateProgress->setState(StateProgressBar::State::Error);
    }
    LabelCalibrate->setText(endText);
    ProgressBarCalibrateProgress->repaint();

    EnterStep(ConsoleStep::RunEnded);
    if (!judged) return;
    StringGridCalibrationResults->setVisible(true);
    StringGridCalibrationResults->raise();
    // Saved already during the report, as soon as the customer details were in; a guest's is saved here.
    if (passed) ButtonViewCalibrationCertificateClick(nullptr);
}

bool TFormMain::RunMustStop() const {
    return Run.stopRequested() || ProbeDetached();
}

void TFormMain::HandleCoreEvent(int32_t frameNumber, int32_t eventKind, CoreBitmapHandle bitmap) {
    switch (eventKind) {
    case CoreEventImage:
        ShowCoreBitmap(bitmap, true);
        break;
    case CoreEventScanComplete:
        // Only the run waiting for its scan takes an end; any other (a run that has ended, no run at all)
        // would give a run a second outcome.
        if (Run.awaitingEndOfScan())
            HandleScanComplete(bitmap);
        else
            CoreDeleteBitmap(bitmap);
        break;
    case CoreEventFrame:
        HandleFrame(frameNumber, bitmap);
        break;
    default:
        break;
    }
}

void TFormMain::ShowCoreBitmap(CoreBitmapHandle bitmap, bool adopt) {
    ImageScanConv->setPicture(ImageOf(bitmap));
    // A handed-over handle is ours; the picture keeps a copy, so the handle can go now.
    if (adopt) CoreDeleteBitmap(bitmap);
    ImageScanConv->repaint();
}

void TFormMain::HandleFrame(int32_t frameNumber, CoreBitmapHandle bitmap) {
    // Frame handles stay the library's: the picture is a copy.
    if ((frameNumber - 1) % 4 == 0) ShowCoreBitmap(bitmap, false);
    Run.frameArrived();
    CoreDibDescription dib{};
    if (CoreDescribeBitmap(bitmap, &dib) && ScanFrames::StoreFrame(frameNumber, dib)) {
        ProgressBarCalibrateProgress->setValue(frameNumber);
        return;
    }
    QThread::yieldCurrentThread();
}

void TFormMain::HandleScanComplete(CoreBitmapHandle bitmap) {
    // A status tick inside the analysis could reset the session under it; it comes afterwards, and sees a
    // probe that went meanwhile.
    const TimerHold tickHeld(TimerUpdateTimeAndDate);
    const CalibrationRun::HandlingEndOfScan handling(Run);
    ImageScanConv->setVisible(false);
    ShowCoreBitmap(bitmap, true);
    session_.state().CalibrationComplete = false;
    session_.state().CalibrationPassed = false;

    const ScanOutcome outcome = EvaluateScan(ScanFrames::FrameStore);
    std::array<QImage, 6> pictures;
    if (outcome.complete) {
        for (size_t i = 0; i < outcome.slices.size(); ++i)
            pictures[i] = RenderOverlay(outcome, outcome.slices[i]);
    }
    // The outcome's pictures live in the analysis' buffers until the next scan; the record keeps its own.
    const CalibrationRecord record = CalibrationRecord::ofScan(session_, Run.startedUtc(), outcome, pictures);
    session_.recordRun(record);
    if (record.judged()) {
        WriteResultRows(StringGridCalibrationResults, record);
        // The report follows once the run's wait has seen the end of the scan (ButtonCalibrateClick).
        session_.state().CalibrationPassed = record.passed();
        session_.state().CalibrationComplete = true;
    }
    Run.endOfScanRecorded();
}
