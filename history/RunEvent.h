#pragma once

#include "common/CustomerDetails.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// What happened to a recorded run afterwards; the run itself never changes.
enum class RunEventKind {
    CustomerDetails,      // the five customer texts the certificate used
    CertificateSaved,     // path and SHA-256 of the file
    CertificateRecreated, // the same, for a certificate made again from the record
    ReportDelivered,      // the service answered the report
    ReportWaiting,        // the report waits in the outbox
    ReportSetAside,       // the program refused to send the report; it will not be sent again
    Exported,             // the run was in a CSV export (histories before one event per export)
    // The calibration went out and no answer came: the service may have stored it. Never sent again.
    ReportUncertain,
    // The certificate of a passed run whose console stopped before saving it, made at the next start.
    CertificateFromRecord,
    // The run was recorded from its report in the outbox, the history having been unavailable when it ended.
    RecordedFromOutbox,
};

struct RunEvent {
    QUuid runId;
    QDateTime atUtc;
    RunEventKind kind = RunEventKind::Exported;
    QJsonObject details;
};

QString EventKey(RunEventKind kind);
bool EventFromKey(const QString& key, RunEventKind& kind);

// Helpers for the events' details, so that writer and reader agree on the field names.
RunEvent CustomerDetailsEvent(const QUuid& runId, const QDateTime& atUtc, const CustomerDetails& customer);
// The customer details a CustomerDetails event holds.
CustomerDetails CustomerDetailsOf(const RunEvent& event);
RunEvent CertificateEvent(const QUuid& runId, const QDateTime& atUtc, bool recreated, const QString& path,
                          const QByteArray& sha256Hex);
