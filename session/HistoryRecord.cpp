#include "session/HistoryRecord.h"

#include "common/DeploymentSettings.h"

#include <QBuffer>

namespace {

RunOutcome OutcomeOf(RunOutcomeKind kind) {
    switch (kind) {
    case RunOutcomeKind::Passed:
        return RunOutcome::Passed;
    case RunOutcomeKind::Failed:
        return RunOutcome::Failed;
    case RunOutcomeKind::Incomplete:
        return RunOutcome::Incomplete;
    case RunOutcomeKind::DidNotFinish:
        return RunOutcome::DidNotFinish;
    case RunOutcomeKind::Stopped:
        return RunOutcome::Stopped;
    }
    return RunOutcome::Stopped;
}

SliceVerdict VerdictOf(SliceCell cell) {
    switch (cell) {
    case SliceCell::Passed:
        return SliceVerdict::Passed;
    case SliceCell::AirDetected:
        return SliceVerdict::AirDetected;
    case SliceCell::OutOfRange:
        return SliceVerdict::OutOfRange;
    }
    return SliceVerdict::None;
}

QByteArray Png(const QImage& picture) {
    QByteArray bytes;
    if (picture.isNull()) return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

} // namespace

StoredRun StoredRunOf(const CalibrationRecord& record, const QString& language) {
    StoredRun run;
    run.runId = record.runId;
    run.startedUtc = record.startedUtc;
    run.userName = record.userName;
    run.guest = record.guest;
    run.probeSerial = record.probeSerial;
    // The two versions, not the status line that shows them.
    run.firmwareVersion = record.firmwareVersion;
    run.fpgaVersion = record.fpgaVersion;
    run.programVersion = record.programVersion;
    run.probeLibraryName = record.probeLibraryName;
    run.probeLibrarySha256 = record.probeLibrarySha256;
    run.simulatedProbe = record.simulatedProbe;
    run.language = language;
    run.outcome = OutcomeOf(record.outcome);
    run.framesArrived = record.framesArrived;
    // A guest run, one with nothing judged, and a simulated one that the service does not take send nothing.
    run.reportOwed = record.reportOwed(Deployment().acceptSimulatedRuns);
    for (size_t i = 0; i < run.slices.size(); ++i) {
        const SliceRecord& slice = record.slices[i];
        const SliceVerdict verdict = record.judged() ? VerdictOf(slice.cell) : SliceVerdict::None;
        StoredSlice& stored = run.slices[i];
        stored.expected = slice.expectedVolume;
        // Air and out of range measured no volume: the code reported for them is kept apart.
        if (verdict == SliceVerdict::Passed) stored.measured = slice.measuredVolume;
        if (verdict != SliceVerdict::None) stored.reported = slice.reportedVolume;
        stored.lower = slice.lowerLimit;
        stored.upper = slice.upperLimit;
        stored.verdict = verdict;
        // Only a failed run's pictures are kept: they show why it failed.
        if (record.outcome == RunOutcomeKind::Failed) run.picturesPng[i] = Png(slice.markedPicture);
    }
    return run;
}
