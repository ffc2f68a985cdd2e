#pragma once

#include "history/HistoryDatabase.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"

#include <QUuid>

// What happens to a recorded run afterwards, appended to the history as it happens. Nothing here fails the
// run: an event the history cannot take is left out.

// The report's state as the outbox's files tell it, when it is news to the history.
void NoteReportState(HistoryDatabase& history, const QUuid& runId, ReportOutbox::RunState state);
// The same for every report the outbox keeps (after a restart, after the owed ones were sent).
void NoteReportStates(HistoryDatabase& history, const ReportOutbox& outbox);
// The five customer texts the service gave for the run, which its certificate uses.
void NoteCustomerDetails(HistoryDatabase& history, const QUuid& runId,
                         const NS_webservice::CustomerDetails& customer);
// The certificate file saved for the run, with the digest by which it is known again.
void NoteCertificateSaved(HistoryDatabase& history, const QUuid& runId, const QString& filePath);
