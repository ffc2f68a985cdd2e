#include "session/HistoryEvents.h"

#include "history/FileDigest.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

bool Writable(const HistoryDatabase& history) {
    return history.isOpen() && !history.isReadOnly();
}

} // namespace

void NoteReportState(HistoryDatabase& history, const QUuid& runId, ReportOutbox::RunState state) {
    if (!Writable(history) || runId.isNull()) return;
    RunEventKind kind = RunEventKind::ReportWaiting;
    ReportState known = ReportState::Waiting;
    switch (state) {
    case ReportOutbox::RunState::Waiting:
        break;
    case ReportOutbox::RunState::Delivered:
        kind = RunEventKind::ReportDelivered;
        known = ReportState::Delivered;
        break;
    case ReportOutbox::RunState::SetAside:
        kind = RunEventKind::ReportSetAside;
        known = ReportState::SetAside;
        break;
    case ReportOutbox::RunState::OnTheWire:
    case ReportOutbox::RunState::Unknown:
        // Nothing certain to add: the history keeps saying "uncertain" until a file says more.
        return;
    }
    const ReportState recorded = history.reportState(runId);
    if (recorded == known || recorded == ReportState::NotReported) return; // not news, or no such run
    history.addEvent({runId, QDateTime::currentDateTimeUtc(), kind, {}});
}

void NoteReportStates(HistoryDatabase& history, const ReportOutbox& outbox) {
    if (!Writable(history)) return;
    for (const ReportOutbox::RunRecord& run : outbox.runs())
        NoteReportState(history, run.runId, run.state);
}

void NoteCustomerDetails(HistoryDatabase& history, const QUuid& runId,
                         const NS_webservice::CustomerDetails& customer) {
    if (!Writable(history) || runId.isNull()) return;
    history.addEvent(CustomerDetailsEvent(runId, QDateTime::currentDateTimeUtc(), customer.facility,
                                          customer.address, customer.cityZip, customer.country,
                                          customer.email));
}

void NoteCertificateSaved(HistoryDatabase& history, const QUuid& runId, const QString& filePath) {
    if (!Writable(history) || runId.isNull()) return;
    const QString path = QFileInfo(filePath).absoluteFilePath();
    history.addEvent(
        CertificateEvent(runId, QDateTime::currentDateTimeUtc(), false, path, Sha256OfFile(path)));
}
