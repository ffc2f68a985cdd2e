#pragma once

#include "history/HistoryDatabase.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"

#include <QString>
#include <QUuid>

#include <vector>

// What happens to a recorded run afterwards, appended to the history as it happens. Nothing here fails the
// run: an event the history cannot take (locked, full, not open) waits in the backlog and is written, in
// its order, as soon as the history takes a write again; each Note* returns false when something waits.

class HistoryBacklog {
public:
    // Writes what waits, in order, up to the first the history still refuses; true when nothing waits.
    bool flush(HistoryDatabase& history);
    bool empty() const { return waiting_.empty(); }
    // Why the last write failed.
    const QString& lastError() const { return lastError_; }

    // The report's state as the outbox's files (or the report's calls) tell it, when it is news to the
    // history.
    bool noteReportState(HistoryDatabase& history, const QUuid& runId, ReportOutbox::RunState state);
    // The same for every report the outbox keeps (after a restart, after the owed ones were sent).
    bool noteReportStates(HistoryDatabase& history, const ReportOutbox& outbox);
    // The five customer texts the service gave for the run, which its certificate uses.
    bool noteCustomerDetails(HistoryDatabase& history, const QUuid& runId,
                             const NS_webservice::CustomerDetails& customer);
    // The certificate file saved for the run, with the digest by which it is known again.
    bool noteCertificateSaved(HistoryDatabase& history, const QUuid& runId, const QString& filePath);

private:
    struct Item {
        enum class Kind { Event, ReportState, Digest } kind = Kind::Event;
        RunEvent event;                                                 // Event
        ReportOutbox::RunState state = ReportOutbox::RunState::Unknown; // ReportState, with event.runId
        QString path;                                                   // Digest, with event.runId
    };
    bool add(HistoryDatabase& history, Item item);
    // False when the history refused it; done when it is written or there is nothing to write.
    bool write(HistoryDatabase& history, const Item& item);

    std::vector<Item> waiting_;
    QString lastError_;
};

// Runs whose reports the outbox keeps but the history does not (the history could not be written when they
// ended) recorded from those files, each with a "recorded from the outbox" event: what a report holds (the
// time, user, probe, six reported volumes and whether the code was used, which only a passed run does),
// with the slice table's limits. Returns how many were recorded.
int RecordRunsFromOutbox(HistoryDatabase& history, const ReportOutbox& outbox, const QString& language);
