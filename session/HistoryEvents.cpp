#include "session/HistoryEvents.h"

#include "calibration/PhantomAnalysis.h"
#include "common/ProgramVersion.h"
#include "history/FileDigest.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>

#include <optional>

namespace {

bool Writable(const HistoryDatabase& history) {
    return history.isOpen() && !history.isReadOnly();
}

std::optional<RunEventKind> LastReportEvent(const HistoryDatabase& history, const QUuid& runId) {
    std::optional<RunEventKind> last;
    for (const RunEvent& event : history.events(runId))
        if (event.kind == RunEventKind::ReportDelivered || event.kind == RunEventKind::ReportWaiting ||
            event.kind == RunEventKind::ReportSetAside || event.kind == RunEventKind::ReportUncertain)
            last = event.kind;
    return last;
}

} // namespace

bool HistoryBacklog::flush(HistoryDatabase& history) {
    // A history opened read-only (a newer program's) takes nothing, now or later.
    if (history.isReadOnly()) {
        waiting_.clear();
        return true;
    }
    while (!waiting_.empty()) {
        if (!write(history, waiting_.front())) return false;
        waiting_.erase(waiting_.begin());
    }
    return true;
}

bool HistoryBacklog::add(HistoryDatabase& history, Item item) {
    if (history.isReadOnly()) return true;
    // After what waits, so that the history gets the events in the order they happened.
    if (flush(history) && write(history, item)) return true;
    // A report's state is noted at every look at the outbox: the same one waits once.
    for (const Item& waiting : waiting_) {
        if (item.kind == Item::Kind::ReportState && waiting.kind == item.kind &&
            waiting.event.runId == item.event.runId && waiting.state == item.state)
            return false;
    }
    waiting_.push_back(std::move(item));
    return false;
}

bool HistoryBacklog::write(HistoryDatabase& history, const Item& item) {
    if (!Writable(history)) {
        lastError_ = history.lastError();
        return false;
    }
    RunEvent event = item.event;
    const std::optional<bool> holds = history.holdsRun(event.runId, &lastError_);
    if (!holds) return false;
    // A run the history does not hold (its record failed) takes no events: nothing to wait for.
    if (!*holds) return true;
    switch (item.kind) {
    case Item::Kind::Event:
        break;
    case Item::Kind::ReportState: {
        ReportState known = ReportState::Waiting;
        event.kind = RunEventKind::ReportWaiting;
        if (item.state == ReportOutbox::RunState::Delivered) {
            event.kind = RunEventKind::ReportDelivered;
            known = ReportState::Delivered;
        } else if (item.state == ReportOutbox::RunState::SetAside) {
            event.kind = RunEventKind::ReportSetAside;
            known = ReportState::SetAside;
        } else if (item.state == ReportOutbox::RunState::Uncertain) {
            event.kind = RunEventKind::ReportUncertain;
            known = ReportState::Uncertain;
        }
        const ReportState recorded = history.reportState(event.runId);
        if (recorded == ReportState::NotReported) return true; // no such run, or none of its reports goes out
        // A run whose report had no word on it reads as uncertain already; the event says why, once.
        if (recorded == known &&
            (known != ReportState::Uncertain || LastReportEvent(history, event.runId) == event.kind))
            return true;
        break;
    }
    case Item::Kind::Digest: {
        // The file could not be read for its digest when it was saved: read again now.
        const QByteArray digest = Sha256OfFile(item.path);
        if (digest.isEmpty()) {
            lastError_ = QFileInfo(item.path).fileName();
            return false;
        }
        event = CertificateEvent(event.runId, event.atUtc, false, item.path, digest);
        break;
    }
    }
    if (history.addEvent(event)) return true;
    lastError_ = history.lastError();
    return false;
}

bool HistoryBacklog::noteReportState(HistoryDatabase& history, const QUuid& runId,
                                     ReportOutbox::RunState state) {
    // Nothing certain to add for a report on the wire or unknown: the history keeps saying "uncertain"
    // until a file says more.
    if (runId.isNull() || state == ReportOutbox::RunState::OnTheWire ||
        state == ReportOutbox::RunState::Unknown)
        return flush(history);
    Item item{Item::Kind::ReportState, {}, state, {}};
    item.event.runId = runId;
    item.event.atUtc = QDateTime::currentDateTimeUtc();
    return add(history, std::move(item));
}

bool HistoryBacklog::noteReportStates(HistoryDatabase& history, const ReportOutbox& outbox) {
    bool written = flush(history);
    for (const ReportOutbox::RunRecord& run : outbox.runs())
        written = noteReportState(history, run.runId, run.state) && written;
    return written;
}

bool HistoryBacklog::noteCustomerDetails(HistoryDatabase& history, const QUuid& runId,
                                         const NS_webservice::CustomerDetails& customer) {
    if (runId.isNull()) return flush(history);
    return add(history, {Item::Kind::Event,
                         CustomerDetailsEvent(runId, QDateTime::currentDateTimeUtc(), customer),
                         ReportOutbox::RunState::Unknown,
                         {}});
}

bool HistoryBacklog::noteCertificateSaved(HistoryDatabase& history, const QUuid& runId,
                                          const QString& filePath) {
    if (runId.isNull()) return flush(history);
    const QString path = QFileInfo(filePath).absoluteFilePath();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray digest = Sha256OfFile(path);
    // Never an empty digest, which would say the file changed: "unknown" now, and the digest itself once the
    // file can be read.
    bool written =
        add(history,
            {Item::Kind::Event,
             CertificateEvent(runId, now, false, path, digest.isEmpty() ? QByteArray(UnknownDigest) : digest),
             ReportOutbox::RunState::Unknown,
             {}});
    if (digest.isEmpty()) {
        Item owed{Item::Kind::Digest, {}, ReportOutbox::RunState::Unknown, path};
        owed.event.runId = runId;
        owed.event.atUtc = now;
        written = add(history, std::move(owed)) && written;
    }
    return written;
}

namespace {

// The run a report file tells of: its reported volumes are all it has of the slices.
StoredRun RunOfReport(const CalibrationReport& report, const QString& language) {
    StoredRun run;
    run.runId = report.runId;
    run.startedUtc = report.measuredAt;
    run.userName = report.userName;
    run.probeSerial = QStringLiteral("%1").arg(report.probeSerial, 5, 10, QLatin1Char('0'));
    run.firmwareVersion = QStringLiteral("?");
    run.fpgaVersion = QStringLiteral("?");
    run.programVersion = QString::fromLatin1(ProgramVersion);
    run.language = language;
    // Only a passed run's report marks its code as used.
    const bool passed = report.setUsedcodeOwed || report.answered.contains(QStringLiteral("setUsedcode"));
    run.outcome = passed ? RunOutcome::Passed : RunOutcome::Failed;
    run.framesArrived = 24;
    run.reportOwed = true;
    for (size_t i = 0; i < run.slices.size(); ++i) {
        const SliceSpec& spec = SliceTable()[i];
        const VolumeLimits limits = ComputeVolumeLimits(spec.expectedVolume, spec.scaleFactor);
        StoredSlice& slice = run.slices[i];
        slice.expected = int32_t(spec.expectedVolume);
        slice.lower = limits.lower;
        slice.upper = limits.upper;
        const auto volume = int32_t(report.volumes[i]);
        slice.reported = volume;
        if (volume == VolumeAirDetected) {
            slice.verdict = SliceVerdict::AirDetected;
        } else if (volume == VolumeOutOfRange || volume < limits.lower || volume > limits.upper) {
            slice.verdict = SliceVerdict::OutOfRange;
        } else {
            slice.verdict = SliceVerdict::Passed;
            slice.measured = volume;
        }
    }
    return run;
}

} // namespace

int RecordRunsFromOutbox(HistoryDatabase& history, const ReportOutbox& outbox, const QString& language) {
    if (!Writable(history)) return 0;
    // Reports older than the history's first run belong to an earlier history (one set aside as unusable).
    const std::optional<QDateTime> first = history.firstRunUtc();
    if (!first) return 0;
    int recorded = 0;
    for (const ReportOutbox::RunRecord& kept : outbox.runs()) {
        if (kept.runId.isNull() || kept.report.measuredAt < *first || history.run(kept.runId)) continue;
        if (!history.recordRun(RunOfReport(kept.report, language))) break; // still cannot be written
        history.addEvent({kept.runId, QDateTime::currentDateTimeUtc(), RunEventKind::RecordedFromOutbox,
                          QJsonObject{{QStringLiteral("path"), kept.path}}});
        ++recorded;
    }
    return recorded;
}
