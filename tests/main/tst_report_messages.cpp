// What the operator is told about a report and the outbox, in both languages: what became of the results
// first, then the failed calls; every sentence found in the main table.
#include "common/LanguageTable.h"
#include "main/ReportMessages.h"
#include "webservice/ReportDelivery.h"

#include <QDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

Q_DECLARE_METATYPE(NS_webservice::ScanReport)

namespace {

FailedCall Failed(const QString& operation, ServiceErrorKind kind, const QString& message) {
    return {operation, kind, RequestFate::MaybeReceived, message};
}

ScanReport Report(ReportFate fate, QList<FailedCall> failures, bool kept = true, const QString& path = {}) {
    ScanReport r;
    r.report.fate = fate;
    r.report.failures = std::move(failures);
    r.filing.kept = kept;
    r.filing.path = path;
    if (!kept) r.filing.error = u"there is no data folder"_s;
    return r;
}

const QString Aside = u"/d/Outbox/Set aside"_s;

} // namespace

class TestReportMessages : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { CurrentLanguage = u"English"_s; }
    void messageSaysWhatBecameOfTheResults_data();
    void messageSaysWhatBecameOfTheResults();
    void deliveredReportSaysNothing();
    void hugeReasonIsCut();
};

void TestReportMessages::messageSaysWhatBecameOfTheResults_data() {
    QTest::addColumn<ScanReport>("scan");
    QTest::addColumn<bool>("flushOnly"); // the message of Send now for scan.earlier
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("french");      // how it starts
    QTest::addColumn<QStringList>("details"); // further French passages

    const FailedCall http500 =
        Failed(u"getEmail"_s, ServiceErrorKind::Http, u"the service answered HTTP 500"_s);
    const FailedCall timeout = Failed(u"calibration"_s, ServiceErrorKind::Timeout, u"no complete reply"_s);
    QTest::addRow("a customer query failed")
        << Report(ReportFate::Delivered, {http500}) << false
        << u"The calibration results reached the calibration service"_s
        << u"Les résultats de calibration sont parvenus au service de calibration"_s
        << QStringList{
               u"Ces requêtes au service de calibration ont échoué : getEmail (the service answered HTTP "
               u"500)"_s};
    QTest::addRow("kept to be sent again")
        << Report(ReportFate::Owed, {Failed(u"setUsedcode"_s, ServiceErrorKind::Transport, u"refused"_s)})
        << false << u"The calibration results did not reach the calibration service."_s
        << u"Les résultats de calibration ne sont pas parvenus"_s
        << QStringList{u"ou avec Envoyer maintenant."_s, u"ont échoué : setUsedcode (refused)"_s};
    QTest::addRow("could not be kept")
        << Report(ReportFate::Owed, {}, false) << false
        << u"The calibration results could not be kept on this computer (there is no data folder)."_s
        << u"Les résultats de calibration n'ont pas pu être conservés sur cet ordinateur (there is no data "
           u"folder)."_s
        << QStringList{u"Veuillez noter les résultats affichés."_s};
    QTest::addRow("no answer in time")
        << Report(ReportFate::Unconfirmed, {timeout}, true, Aside + u"/report-000001.json"_s) << false
        << u"The calibration service did not answer in time, but it may still have stored"_s
        << u"Le service de calibration n'a pas répondu à temps, mais il a peut-être quand même enregistré"_s
        << QStringList{u"une copie est conservée sur cet ordinateur."_s,
                       u"La copie est conservée dans %1."_s.arg(
                           QDir::toNativeSeparators(Aside + u"/report-000001.json"_s))};
    QTest::addRow("an incomplete answer")
        << Report(ReportFate::Unconfirmed, {Failed(u"calibration"_s, ServiceErrorKind::Http, u"HTTP 500"_s)},
                  true, Aside + u"/r.json"_s)
        << false << u"The calibration service's answer was incomplete"_s
        << u"La réponse du service de calibration était incomplète"_s
        << QStringList{u"pour ne pas être enregistrés deux fois"_s};
    QTest::addRow("refused") << Report(ReportFate::Refused,
                                       {Failed(u"calibration"_s, ServiceErrorKind::Fault, u"unknown user"_s)},
                                       true, Aside + u"/r.json"_s)
                             << false << u"The calibration service refused the calibration results."_s
                             << u"Le service de calibration a refusé les résultats de calibration."_s
                             << QStringList{u"calibration (unknown user)"_s};

    ScanReport sent;
    sent.earlier.sent = 2;
    QTest::addRow("Send now sent all")
        << sent << true << u"All waiting reports were sent to the calibration service."_s
        << u"Tous les rapports en attente ont été envoyés"_s << QStringList();
    QTest::addRow("Send now with nothing to send")
        << ScanReport() << true << u"No reports are waiting to be sent."_s
        << u"Aucun rapport n'est en attente d'envoi."_s << QStringList();
    ScanReport aside;
    aside.earlier.setAsideFolder = Aside;
    aside.earlier.setAside = QStringList{u"notes.txt"_s};
    aside.earlier.interrupted = QStringList{u"report-000003.json.sending"_s};
    QTest::addRow("files set aside at login")
        << aside
        << true
        // The folder as the system writes it (backslashes on Windows).
        << u"These files in the outbox are not reports that can be sent; they were moved to %1 and will not "
           u"be sent: notes.txt"_s.arg(QDir::toNativeSeparators(Aside))
        << u"Ces fichiers de la boîte d'envoi ne sont pas des rapports qui peuvent être envoyés ; ils ont "
           u"été déplacés dans %1 et ne seront pas envoyés : notes.txt"_s.arg(QDir::toNativeSeparators(Aside))
        << QStringList{u"étaient en cours d'envoi quand le programme s'est arrêté"_s,
                       u"report-000003.json.sending"_s};
    ScanReport interrupted;
    interrupted.earlier.setAsideFolder = Aside;
    interrupted.earlier.interrupted = QStringList{u"report-000004.json.sending"_s};
    CalibrationReport run;
    run.probeSerial = 24680;
    run.volumes = {25, 50, 100, 250, 500, 1000};
    run.measuredAt = QDateTime(QDate(2026, 12, 21), QTime(8, 30), Qt::LocalTime).toUTC();
    interrupted.earlier.interruptedReports = {{Aside + u"/report-000004.json.sending"_s, run}};
    QTest::addRow("a run on the wire when the program stopped, named")
        << interrupted << true
        << u"The calibration of probe 24680 measured on 2026-12-21 08:30 (volumes 25, 50, 100, 250, 500, "
           u"1000 "
           u"ml) was being sent when the program stopped"_s
        << u"La calibration de la sonde 24680 mesurée le 2026-12-21 08:30 (volumes 25, 50, 100, 250, 500, "
           u"1000 ml) était en cours d'envoi"_s
        << QStringList{u"calibrez à nouveau la sonde."_s,
                       u"La copie est conservée dans %1."_s.arg(
                           QDir::toNativeSeparators(Aside + u"/report-000004.json.sending"_s))};
    ScanReport stuck;
    stuck.earlier.outboxError = u"cannot rename"_s;
    stuck.earlier.waiting = 2;
    QTest::addRow("the outbox cannot be changed")
        << stuck << true << u"The outbox could not be changed (cannot rename); nothing more was sent."_s
        << u"La boîte d'envoi n'a pas pu être modifiée (cannot rename) ; rien de plus n'a été envoyé."_s
        << QStringList{u"Rapports en attente d'envoi : 2"_s};
    ScanReport behind = Report(ReportFate::Owed, {});
    behind.earlier.waiting = 3;
    behind.earlier.failures = {Failed(u"calibration"_s, ServiceErrorKind::Transport, u"down"_s)};
    QTest::addRow("behind reports that still wait")
        << behind << false << u"The calibration results did not reach the calibration service."_s
        << u"Les résultats de calibration ne sont pas parvenus"_s
        << QStringList{u"Rapports en attente d'envoi : 3"_s, u"calibration (down)"_s};
}

void TestReportMessages::messageSaysWhatBecameOfTheResults() {
    QFETCH(ScanReport, scan);
    QFETCH(bool, flushOnly);
    QFETCH(QString, english);
    QFETCH(QString, french);
    QFETCH(QStringList, details);
    auto message = [&] { return flushOnly ? FlushMessage(scan.earlier, true) : ReportMessage(scan); };
    // Paths and failed calls are the box's details.
    auto detailed = [&] { return flushOnly ? FlushDetails(scan.earlier) : ReportDetails(scan); };
    CurrentLanguage = u"English"_s;
    QVERIFY2(message().startsWith(english), qPrintable(message()));
    CurrentLanguage = u"French"_s;
    const QString text = message() + u"\n"_s + detailed();
    QVERIFY2(text.startsWith(french), qPrintable(text));
    for (const QString& detail : details)
        QVERIFY2(text.contains(detail), qPrintable(text));
    QVERIFY2(!message().contains(u"/d/Outbox"_s.replace(u'/', QDir::separator())) || flushOnly,
             qPrintable(message()));
}

void TestReportMessages::deliveredReportSaysNothing() {
    QVERIFY(ReportMessage(Report(ReportFate::Delivered, {})).isEmpty());
    ScanReport sent;
    sent.earlier.sent = 1;
    QVERIFY(FlushMessage(sent.earlier, false).isEmpty()); // after a login, silent when all went
}

void TestReportMessages::hugeReasonIsCut() {
    const QString fault(qsizetype{700} * 1024, u'x');
    const ScanReport refused =
        Report(ReportFate::Refused, {Failed(u"calibration"_s, ServiceErrorKind::Fault, fault)}, true,
               Aside + u"/r.json"_s);
    QVERIFY(ReportMessage(refused).startsWith(u"The calibration service refused the calibration results."_s));
    const QString details = ReportDetails(refused);
    QVERIFY(details.size() < 400); // within what a message box shows
    QVERIFY(details.endsWith(u"x…)"_s));
}

QTEST_GUILESS_MAIN(TestReportMessages)
#include "tst_report_messages.moc"
