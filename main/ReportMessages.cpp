/*
 * Turns the outcomes of report delivery into the text the console shows: one text for the message
 * box and one for its details. Small helpers each word one paragraph, the message and details
 * functions collect the paragraphs that apply in a QStringList, and Join puts blank lines between
 * them. ReportMessage and ReportDetails append the flush texts for the reports sent earlier in the
 * same outcome. The functions only read what they are given, and an empty result is meaningful:
 * the console opens no box for an empty message.
 */
#include "main/ReportMessages.h"

#include "common/LanguageTable.h"
#include "webservice/ReportDelivery.h"

#include <QDir>
#include <QStringList>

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

// Every kind of failure other than a timeout gets the wording about an incomplete answer, so pass
// only causes that leave it open whether the results were stored.
QString MayHaveStored(const FailedCall& cause) {
    return cause.kind == ServiceErrorKind::Timeout
               ? TranslateText(
                     u"The calibration service did not answer in time, but it may still have stored the "
                     u"calibration results."_s)
               : TranslateText(
                     u"The calibration service's answer was incomplete, but it may still have stored the "
                     u"calibration results."_s);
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
    // The order of the blocks below is the order of the paragraphs. The last two blocks also test
    // whether parts is still empty, so a new paragraph belongs before them.
    QStringList parts;
    const QString aside = QDir::toNativeSeparators(flush.setAsideFolder);
    if (!flush.setAside.isEmpty())
        parts << TranslateText(
                     u"These files in the outbox are not reports that can be sent; they were moved to %1 "
                     u"and will not be sent: %2"_s)
                     .arg(aside, flush.setAside.join(u", "_s));
    for (const InterruptedReport& r : flush.interruptedReports)
        parts << Interrupted(r.report);
    // What was on the wire but can no longer be read is named by its file.
    if (flush.interrupted.size() > flush.interruptedReports.size())
        parts
            << TranslateText(
                   u"These reports were being sent when the program stopped, and the calibration service may "
                   u"have stored them; they were moved to %1 and will not be sent again: %2"_s)
                   .arg(aside, flush.interrupted.join(u", "_s));
    // One paragraph for each unconfirmed report, since the causes can differ; refused reports
    // share a single paragraph however many there are, and FlushDetails gives the path of each.
    for (const SetAsideReport& r : flush.unconfirmed)
        parts << MayHaveStored(r.cause) + u' ' + NotSentAgain();
    if (!flush.refused.isEmpty()) parts << Refused();
    if (!flush.outboxError.isEmpty())
        parts << TranslateText(u"The outbox could not be changed (%1); nothing more was sent."_s)
                     .arg(flush.outboxError);
    // Without a request from the operator, a bare count is no reason to open a box: two reports
    // waiting with no failure and no other paragraph yield an empty message. With a failed call
    // the count appears, and the call itself is in the details.
    if (flush.waiting > 0 && (askedByOperator || !parts.isEmpty() || !flush.failures.isEmpty()))
        parts << TranslateText(u"Reports waiting to be sent: %1"_s).arg(flush.waiting);
    // Reaching this with no paragraph means nothing is waiting, because a request with waiting
    // reports has already added the count. The sent count then tells a finished delivery from an
    // outbox that had nothing to send.
    if (askedByOperator && parts.isEmpty())
        parts << (flush.sent > 0
                      ? TranslateText(u"All waiting reports were sent to the calibration service."_s)
                      : TranslateText(u"No reports are waiting to be sent."_s));
    return Join(parts);
}

// The console passes these details along only with a message that is not empty, so nothing here
// opens a box by itself.
QString FlushDetails(const FlushOutcome& flush) {
    QStringList parts;
    for (const InterruptedReport& r : flush.interruptedReports)
        parts << KeptIn(r.path);
    for (const SetAsideReport& r : flush.unconfirmed)
        parts << KeptIn(r.path);
    for (const SetAsideReport& r : flush.refused)
        parts << KeptIn(r.path);
    if (!flush.failures.isEmpty()) parts << FailedCalls(flush.failures);
    return Join(parts);
}

QString ReportMessage(const ScanReport& scan) {
    QStringList parts;
    const ReportOutcome& report = scan.report;
    // The fate picks what is said about this scan's results, and filing.kept whether a copy can be
    // promised. No branch adds text for a delivery without failures, so the message stays empty
    // unless earlier reports have something to tell.
    switch (report.fate) {
    case ReportFate::Delivered:
        if (!report.failures.isEmpty())
            parts << TranslateText(
                u"The calibration results reached the calibration service; the certificate shows only the "
                u"customer details that could be obtained."_s);
        break;
    case ReportFate::Owed:
        parts << (scan.filing.kept
                      ? TranslateText(
                            u"The calibration results did not reach the calibration service. They are "
                            u"kept on this computer and will be sent after the next login, or with "
                            u"Send now."_s)
                      : NotKept(scan.filing.error));
        break;
    case ReportFate::Unconfirmed:
        // The last failure is taken as the cause of the doubt, so an Unconfirmed outcome has to
        // carry at least one.
        parts << MayHaveStored(report.failures.last()) + u' ' +
                     (scan.filing.kept ? NotSentAgain() : NotKept(scan.filing.error));
        break;
    case ReportFate::Refused:
        parts << (scan.filing.kept ? Refused() : NotKept(scan.filing.error));
        break;
    }
    // False, because the operator did not ask for these reports to be sent: the flush speaks up
    // only if something happened to them.
    if (const QString earlier = FlushMessage(scan.earlier, false); !earlier.isEmpty()) parts << earlier;
    return Join(parts);
}

QString ReportDetails(const ScanReport& scan) {
    QStringList parts;
    if (!scan.filing.path.isEmpty()) parts << KeptIn(scan.filing.path);
    if (!scan.report.failures.isEmpty()) parts << FailedCalls(scan.report.failures);
    if (const QString earlier = FlushDetails(scan.earlier); !earlier.isEmpty()) parts << earlier;
    return Join(parts);
}
