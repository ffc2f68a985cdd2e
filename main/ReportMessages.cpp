#include "main/ReportMessages.h"

#include "common/LanguageTable.h"
#include "webservice/ReportDelivery.h"
#include "webservice/TlsPolicy.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

// A service's reason can be any length (a fault string of megabytes): the box shows its start.
QString Reason(const QString& message) {
    constexpr qsizetype MaxReason = 120;
    // simplified() turns line breaks and runs of blanks into single spaces, so a reason cannot add
    // lines to the box. The cut comes afterwards: a reason of 121 characters becomes its first 120
    // and the ellipsis.
    const QString oneLine = message.simplified();
    return oneLine.size() <= MaxReason ? oneLine : oneLine.left(MaxReason) + u'…';
}

QString FailedCalls(const QList<FailedCall>& failures) {
    QStringList parts;
    for (const FailedCall& f : failures)
        parts << (f.message.isEmpty() ? f.operation : u"%1 (%2)"_s.arg(f.operation, Reason(f.message)));
    return TranslateText(u"These requests to the calibration service failed: %1"_s).arg(parts.join(u"; "_s));
}

// A refused TLS connection is said first: it is why nothing more went, and no network fault to wait out.
QString TlsRefusal(const QList<FailedCall>& failures) {
    for (const FailedCall& f : failures)
        if (f.kind == ServiceErrorKind::Tls) return TlsProblemSentence(f.tlsProblem);
    return {};
}

// The TLS layer's own account of each refusal, whole: the operator's support needs it.
QStringList TlsReasons(const QList<FailedCall>& failures) {
    QStringList reasons;
    for (const FailedCall& f : failures)
        if (f.kind == ServiceErrorKind::Tls && !f.tlsReason.isEmpty())
            reasons << TranslateText(u"The secure connection was refused because: %1"_s).arg(f.tlsReason);
    reasons.removeDuplicates();
    return reasons;
}

QString MayHaveStored(const FailedCall& cause) {
    switch (cause.kind) {
    case ServiceErrorKind::Timeout:
        return TranslateText(
            u"The calibration service did not answer in time, but it may still have stored the calibration "
            u"results."_s);
    case ServiceErrorKind::Http:
        // The reason names the status ("the service answered HTTP 500").
        return TranslateText(
                   u"The calibration service answered with an error (%1), but it may still have stored the "
                   u"calibration results."_s)
            .arg(Reason(cause.message));
    default:
        return TranslateText(
            u"The calibration service's answer was incomplete, but it may still have stored the "
            u"calibration results."_s);
    }
}

// What failed in a flush, how, and what happens next: the box's main text, not only its details.
QString StillWaiting(const FlushOutcome& flush) {
    QString next =
        TranslateText(u"Reports waiting to be sent: %1. They will be sent after the next login, or "
                      u"with Send now."_s)
            .arg(flush.waiting);
    if (flush.failures.isEmpty()) return next;
    const FailedCall& stop = flush.failures.last();
    const QString how = stop.message.isEmpty() ? QString() : u" ("_s + Reason(stop.message) + u')';
    return TranslateText(u"The request %1 to the calibration service failed%2."_s).arg(stop.operation, how) +
           u' ' + next;
}

// The calls were answered, but the file that says so could not be written (a full disk): the results are
// with the service and are never sent again.
QString RecordNotKept(const QString& why) {
    return TranslateText(
               u"The calibration results were sent to the calibration service, but this computer could not "
               u"keep its record of it (%1). They will not be sent again."_s)
        .arg(why);
}

// A report that waits or was set aside, whose record of the calls answered could not be written.
QString RecordBehind(const QString& why) {
    return TranslateText(
               u"This computer could not keep its record of the calls already answered (%1); one of them may "
               u"be sent once more, which stores nothing twice."_s)
        .arg(why);
}

QString NotFolder(const QString& path, const FlushOutcome& flush) {
    const QString native = QDir::toNativeSeparators(path);
    return path == flush.setAsideFolder
               ? TranslateText(u"%1 is not a folder, so nothing can be set aside there: move it out of the "
                               u"outbox. Until "
                               u"then, files that cannot be sent stay in the outbox and are not sent."_s)
                     .arg(native)
               : TranslateText(
                     u"%1 is not a folder, so delivered reports cannot be moved there: move it out of the "
                     u"outbox. Until then, delivered reports stay in the outbox and are not sent again."_s)
                     .arg(native);
}

// The box says what became of the results and what to do; where a copy is and what failed is in its details.
QString NotSentAgain() {
    return TranslateText(
        u"They will not be sent again, so that they are not stored twice; a copy is kept on this "
        u"computer."_s);
}

QString Refused() {
    return TranslateText(
        u"The calibration service refused the calibration results. They will not be sent again; a copy "
        u"is kept on this computer."_s);
}

QString KeptIn(const QString& path) {
    return TranslateText(u"The copy is kept in %1."_s).arg(QDir::toNativeSeparators(path));
}

// Used when no copy could be filed: the results on the screen are then what the operator has left,
// hence the request to write them down.
QString NotKept(const QString& why) {
    return TranslateText(
               u"The calibration results could not be kept on this computer (%1). Please write down the "
               u"results shown."_s)
        .arg(why);
}

// A run whose calibration was on the wire when the program stopped, named so that the operator knows which.
QString Interrupted(const CalibrationReport& report) {
    QStringList volumes;
    for (qint64 v : report.volumes)
        volumes << QString::number(v);
    // The first arg() fills %1 with a number, which cannot bring in a new placeholder; the second
    // fills %2 and %3 together. The time is shown in local time, to match the operator's clock.
    return TranslateText(
               u"The calibration of probe %1 measured on %2 (volumes %3 ml) was being sent when the program "
               u"stopped, and the calibration service may have stored it. It will not be sent again, so that "
               u"it "
               u"is not stored twice. If the calibration service has no calibration of this probe from that "
               u"time, calibrate the probe again."_s)
        .arg(report.probeSerial)
        .arg(report.measuredAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s), volumes.join(u", "_s));
}

QString Join(const QStringList& paragraphs) {
    return paragraphs.join(u"\n\n"_s);
}

} // namespace

// The box shows the first few hundred characters: what became of the results comes first, the failed calls
// and the paths are the details.
QString FlushMessage(const FlushOutcome& flush, bool askedByOperator) {
    QStringList parts;
    if (const QString tls = TlsRefusal(flush.failures); !tls.isEmpty()) parts << tls;
    const QString aside = QDir::toNativeSeparators(flush.setAsideFolder);
    for (const QString& path : flush.notFolders)
        parts << NotFolder(path, flush);
    QStringList moved;
    QStringList stayed;
    for (const QString& name : flush.setAside)
        (flush.couldNotMove.contains(name) ? stayed : moved) << name;
    if (!moved.isEmpty())
        parts << TranslateText(
                     u"These files in the outbox are not reports that can be sent; they were moved to %1 "
                     u"and will not be sent: %2"_s)
                     .arg(aside, moved.join(u", "_s));
    if (!stayed.isEmpty())
        parts << TranslateText(
                     u"These files in the outbox are not reports that can be sent; they could not be moved "
                     u"to %1 and stay in the outbox, where they are not sent: %2"_s)
                     .arg(aside, stayed.join(u", "_s));
    for (const InterruptedReport& r : flush.interruptedReports)
        parts << Interrupted(r.report);
    // What was on the wire but can no longer be read is named by its file.
    QStringList unread;
    for (const QString& name : flush.interrupted) {
        const bool read = std::any_of(flush.interruptedReports.cbegin(), flush.interruptedReports.cend(),
                                      [&name](const InterruptedReport& r) { return r.path.endsWith(name); });
        if (!read) unread << name;
    }
    if (!unread.isEmpty())
        parts << TranslateText(
                     u"These reports were being sent when the program stopped, and the calibration service "
                     u"may have stored them; they will not be sent again: %1"_s)
                     .arg(unread.join(u", "_s));
    for (const SetAsideReport& r : flush.unconfirmed)
        parts << MayHaveStored(r.cause) + u' ' + NotSentAgain();
    if (!flush.refused.isEmpty()) parts << Refused();
    if (!flush.recordError.isEmpty())
        parts << (flush.recordOfDelivered ? RecordNotKept(flush.recordError)
                                          : RecordBehind(flush.recordError));
    if (!flush.outboxError.isEmpty())
        parts << TranslateText(
                     u"A waiting report could not be moved in the outbox (%1); it stays where it was and is "
                     u"not sent twice, and the move is tried again at the next start. Nothing more was "
                     u"sent."_s)
                     .arg(flush.outboxError);
    if (flush.waiting > 0 && (askedByOperator || !parts.isEmpty() || !flush.failures.isEmpty()))
        parts << StillWaiting(flush);
    if (askedByOperator && parts.isEmpty())
        parts << (flush.sent > 0
                      ? TranslateText(u"All waiting reports were sent to the calibration service."_s)
                      : TranslateText(u"No reports are waiting to be sent."_s));
    return Join(parts);
}

QString FlushDetails(const FlushOutcome& flush) {
    QStringList parts;
    for (const InterruptedReport& r : flush.interruptedReports)
        parts << KeptIn(r.path);
    for (const SetAsideReport& r : flush.unconfirmed)
        parts << KeptIn(r.path);
    for (const SetAsideReport& r : flush.refused)
        parts << KeptIn(r.path);
    if (!flush.failures.isEmpty()) parts << FailedCalls(flush.failures) << TlsReasons(flush.failures);
    if (!flush.couldNotMove.isEmpty() && !flush.moveError.isEmpty()) parts << flush.moveError;
    return Join(parts);
}

QString ReportMessage(const ScanReport& scan) {
    QStringList parts;
    const ReportOutcome& report = scan.report;
    if (const QString tls = TlsRefusal(report.failures); !tls.isEmpty()) parts << tls;
    const Filing& filing = scan.filing;
    // Written ahead or rewritten as the calls were answered: a failure of either is told whatever became of
    // the report.
    const QString recordError = filing.aheadError.isEmpty() ? filing.recordError : filing.aheadError;
    switch (report.fate) {
    case ReportFate::Delivered:
        if (!recordError.isEmpty())
            parts << RecordNotKept(recordError);
        else if (!filing.moveError.isEmpty())
            parts
                << TranslateText(
                       u"The calibration results reached the calibration service, but their report could not "
                       u"be moved to the delivered ones (%1). It is not sent again, and is moved at the "
                       u"next start."_s)
                       .arg(filing.moveError);
        if (!report.failures.isEmpty())
            parts << TranslateText(
                u"The calibration results reached the calibration service; the certificate shows only the "
                u"customer details that could be obtained."_s);
        break;
    case ReportFate::Owed:
        parts << (filing.kept
                      ? TranslateText(
                            u"The calibration results did not reach the calibration service. They are "
                            u"kept on this computer and will be sent after the next login, or with "
                            u"Send now."_s)
                      : NotKept(filing.error));
        break;
    case ReportFate::Unconfirmed:
        parts << MayHaveStored(report.failures.last()) + u' ' +
                     (filing.kept ? NotSentAgain() : NotKept(filing.error));
        break;
    case ReportFate::Refused:
        parts << (filing.kept ? Refused() : NotKept(filing.error));
        break;
    }
    if (report.fate != ReportFate::Delivered && filing.kept) {
        // Kept in the end, but a kill before then would have left no trace of the report.
        if (!filing.aheadError.isEmpty())
            parts << TranslateText(
                         u"This computer could not keep the report before its first request went out (%1)."_s)
                         .arg(filing.aheadError);
        else if (!filing.recordError.isEmpty())
            parts << RecordBehind(filing.recordError);
    }
    if (const QString earlier = FlushMessage(scan.earlier, false); !earlier.isEmpty()) parts << earlier;
    return Join(parts);
}

QString ReportDetails(const ScanReport& scan) {
    QStringList parts;
    if (!scan.filing.path.isEmpty()) parts << KeptIn(scan.filing.path);
    // A rename that failed is told here when the main text has nothing to say of it (the report waits).
    if (!scan.filing.moveError.isEmpty() && scan.report.fate != ReportFate::Delivered)
        parts << scan.filing.moveError;
    if (!scan.report.failures.isEmpty())
        parts << FailedCalls(scan.report.failures) << TlsReasons(scan.report.failures);
    if (const QString earlier = FlushDetails(scan.earlier); !earlier.isEmpty()) parts << earlier;
    return Join(parts);
}
