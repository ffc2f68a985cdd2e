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
    QTest::addRow("an HTTP error, its status named")
        << Report(ReportFate::Unconfirmed,
                  {Failed(u"calibration"_s, ServiceErrorKind::Http, u"the service answered HTTP 500"_s)},
                  true, Aside + u"/r.json"_s)
        << false
        << u"The calibration service answered with an error (the service answered HTTP 500), but it may "
           u"still have stored"_s
        << u"Le service de calibration a répondu par une erreur (the service answered HTTP 500)"_s
        << QStringList{u"pour ne pas être enregistrés deux fois"_s};
    QTest::addRow("an incomplete answer")
        << Report(ReportFate::Unconfirmed,
                  {Failed(u"calibration"_s, ServiceErrorKind::Transport, u"closed the connection"_s)}, true,
                  Aside + u"/r.json"_s)
        << false << u"The calibration service's answer was incomplete"_s
        << u"La réponse du service de calibration était incomplète"_s
        << QStringList{u"pour ne pas être enregistrés deux fois"_s};
    // The calls were answered, but the file that says so could not be written, before or after them.
    ScanReport unrecorded = Report(ReportFate::Delivered, {});
    unrecorded.filing.recordError = u"cannot write report-000001.json.sending: the disk is full"_s;
    QTest::addRow("delivered, its record not kept")
        << unrecorded << false
        << u"The calibration results were sent to the calibration service, but this computer could not keep "
           u"its record of it (cannot write report-000001.json.sending: the disk is full). They will not be "
           u"sent again."_s
        << u"Les résultats de calibration ont été envoyés au service de calibration, mais cet ordinateur n'a "
           u"pas pu en garder la trace"_s
        << QStringList();
    ScanReport unwritten = Report(ReportFate::Delivered, {});
    unwritten.filing.aheadError = u"cannot create report-000001.json: the disk is full"_s;
    QTest::addRow("delivered, not written ahead")
        << unwritten << false
        << u"The calibration results were sent to the calibration service, but this computer could not keep "
           u"its record of it (cannot create report-000001.json: the disk is full)."_s
        << u"Les résultats de calibration ont été envoyés"_s << QStringList();
    ScanReport keptLate = Report(ReportFate::Owed, {});
    keptLate.filing.aheadError = u"cannot create report-000001.json: the disk is full"_s;
    QTest::addRow("kept, though not written ahead")
        << keptLate << false << u"The calibration results did not reach the calibration service."_s
        << u"Les résultats de calibration ne sont pas parvenus"_s
        << QStringList{u"Cet ordinateur n'a pas pu conserver le rapport avant l'envoi de sa première requête "
                       u"(cannot create report-000001.json: the disk is full)."_s};
    ScanReport behindRecord = Report(ReportFate::Owed, {});
    behindRecord.filing.recordError = u"cannot write report-000001.json: the disk is full"_s;
    QTest::addRow("waiting, its record behind")
        << behindRecord << false << u"The calibration results did not reach the calibration service."_s
        << u"Les résultats de calibration ne sont pas parvenus"_s
        << QStringList{u"Cet ordinateur n'a pas pu garder la trace des requêtes déjà traitées"_s};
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
    stuck.earlier.outboxError = u"cannot move"_s;
    stuck.earlier.waiting = 2;
    QTest::addRow("a rename fails")
        << stuck << true
        << u"A waiting report could not be moved in the outbox (cannot move); it stays where it was and is "
           u"not sent twice, and the move is tried again at the next start. Nothing more was sent."_s
        << u"Un rapport en attente n'a pas pu être déplacé dans la boîte d'envoi (cannot move)"_s
        << QStringList{u"Rapports en attente d'envoi : 2. Ils seront envoyés après la prochaine connexion"_s};
    // A flush that failed says in its main text which call failed and how, what waits, and when it goes.
    ScanReport silent;
    silent.earlier.waiting = 2;
    silent.earlier.failures = {
        Failed(u"setUsedcode"_s, ServiceErrorKind::Timeout, u"no complete reply within 1500 ms"_s)};
    QTest::addRow("Send now against a silent service")
        << silent << true
        << u"The request setUsedcode to the calibration service failed (no complete reply within 1500 ms). "
           u"Reports waiting to be sent: 2. They will be sent after the next login, or with Send now."_s
        << u"La requête setUsedcode au service de calibration a échoué (no complete reply within 1500 ms). "
           u"Rapports en attente d'envoi : 2. Ils seront envoyés après la prochaine connexion, ou avec "
           u"Envoyer maintenant."_s
        << QStringList();
    ScanReport blocked;
    blocked.earlier.setAsideFolder = Aside;
    blocked.earlier.notFolders = {Aside};
    blocked.earlier.setAside = {u"notes.txt"_s};
    blocked.earlier.couldNotMove = {u"notes.txt"_s};
    QTest::addRow("set aside is a plain file")
        << blocked << true
        << u"%1 is not a folder, so nothing can be set aside there: move it out of the outbox. Until then, "
           u"files that cannot be sent stay in the outbox and are not sent."_s.arg(
               QDir::toNativeSeparators(Aside))
        << u"%1 n'est pas un dossier, donc rien ne peut y être mis de côté"_s.arg(
               QDir::toNativeSeparators(Aside))
        << QStringList{u"n'ont pas pu être déplacés dans %1 et restent dans la boîte d'envoi, où ils ne sont "
                       u"pas envoyés : notes.txt"_s.arg(QDir::toNativeSeparators(Aside))};
    ScanReport blockedDelivered;
    blockedDelivered.earlier.setAsideFolder = Aside;
    blockedDelivered.earlier.notFolders = {u"/d/Outbox/Delivered"_s};
    QTest::addRow("delivered is a plain file")
        << blockedDelivered << true
        << u"%1 is not a folder, so delivered reports cannot be moved there"_s.arg(
               QDir::toNativeSeparators(u"/d/Outbox/Delivered"_s))
        << u"%1 n'est pas un dossier, donc les rapports transmis"_s.arg(
               QDir::toNativeSeparators(u"/d/Outbox/Delivered"_s))
        << QStringList();
    ScanReport behind = Report(ReportFate::Owed, {});
    behind.earlier.waiting = 3;
    behind.earlier.failures = {Failed(u"calibration"_s, ServiceErrorKind::Transport, u"down"_s)};
    QTest::addRow("behind reports that still wait")
        << behind << false << u"The calibration results did not reach the calibration service."_s
        << u"Les résultats de calibration ne sont pas parvenus"_s
        << QStringList{
               u"La requête calibration au service de calibration a échoué (down). Rapports en attente "
               u"d'envoi : 3"_s};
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
