// Events of a recorded run that the history cannot take (here: another connection holds it locked): each is
// told, waits, and is written in its order as soon as the history takes a write again; a certificate whose
// digest could not be read is recorded as unknown, never empty, and its digest follows once it can be read.
#include "history/FileDigest.h"
#include "session/ConsoleSession.h"
#include "session/HistoryEvents.h"
#include "tests/history/HistoryFixtures.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

NS_webservice::CustomerDetails Customer() {
    return {u"1 Rue des Lilas"_s, u"69000 Lyon"_s, u"France"_s, u"Hôpital Nord"_s, u"cal@nord.example"_s};
}

QList<RunEventKind> Kinds(const std::vector<RunEvent>& events) {
    QList<RunEventKind> kinds;
    for (const RunEvent& e : events)
        kinds << e.kind;
    return kinds;
}

// Another console's write in progress: every write of ours fails once the busy time-out has passed.
class Lock {
public:
    explicit Lock(const QString& folder)
        : other_(folder, 50) {
        QVERIFY(other_.open().problem == HistoryProblem::None);
        query_ = QSqlQuery(other_.database());
        QVERIFY(query_.exec(u"BEGIN EXCLUSIVE"_s));
    }
    ~Lock() { release(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void release() {
        if (query_.isActive() || other_.database().isOpen()) query_.exec(u"ROLLBACK"_s);
        query_ = QSqlQuery();
    }

private:
    HistoryDatabase other_;
    QSqlQuery query_;
};

} // namespace

Q_DECLARE_METATYPE(RunEventKind)

class TestHistoryBacklog : public QObject {
    Q_OBJECT
private slots:
    void eventsTheHistoryRefusesWaitAndGoInOrder();
    void unreadableCertificateIsRecordedAsUnknownThenByItsDigest();
    void runTheHistoryDoesNotHoldTakesNoEvents();
    void sessionTellsOnceWhileTheHistoryStaysBehind();
};

void TestHistoryBacklog::eventsTheHistoryRefusesWaitAndGoInOrder() {
    QTemporaryDir folder;
    HistoryDatabase history(folder.path(), 50);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    const StoredRun run = SampleRun();
    QVERIFY(history.recordRun(run));
    const QString certificate = folder.filePath(u"certificate.pdf"_s);
    QFile file(certificate);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 the certificate");
    file.close();

    HistoryBacklog backlog;
    {
        Lock lock(folder.path());
        QVERIFY(!backlog.noteCustomerDetails(history, run.runId, Customer()));
        QVERIFY(!backlog.noteCertificateSaved(history, run.runId, certificate));
        QVERIFY(!backlog.noteReportState(history, run.runId, ReportOutbox::RunState::Delivered));
        QVERIFY(!backlog.lastError().isEmpty());
        QVERIFY(!backlog.empty());
        QVERIFY(!backlog.flush(history)); // still locked: nothing is lost, nothing goes in
        QCOMPARE(history.events(run.runId).size(), size_t(0));
    }
    // Free again: everything that waited, in the order it happened.
    QVERIFY(backlog.flush(history));
    QVERIFY(backlog.empty());
    const std::vector<RunEvent> events = history.events(run.runId);
    QCOMPARE(Kinds(events),
             (QList<RunEventKind>{RunEventKind::CustomerDetails, RunEventKind::CertificateSaved,
                                  RunEventKind::ReportDelivered}));
    QCOMPARE(events[0].details.value(u"facility"_s).toString(), u"Hôpital Nord"_s);
    QCOMPARE(events[1].details.value(u"sha256"_s).toString().toLatin1(), Sha256OfFile(certificate));
    QCOMPARE(history.reportState(run.runId), ReportState::Delivered);
}

void TestHistoryBacklog::unreadableCertificateIsRecordedAsUnknownThenByItsDigest() {
    QTemporaryDir folder;
    HistoryDatabase history(folder.path(), 50);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    const StoredRun run = SampleRun();
    QVERIFY(history.recordRun(run));
    // Not there to be read when it is noted (read back failed).
    const QString certificate = folder.filePath(u"certificate.pdf"_s);
    HistoryBacklog backlog;
    QVERIFY(!backlog.noteCertificateSaved(history, run.runId, certificate));
    std::vector<RunEvent> events = history.events(run.runId);
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].details.value(u"sha256"_s).toString(), QString::fromLatin1(UnknownDigest));
    QCOMPARE(events[0].details.value(u"path"_s).toString(), certificate);

    // Readable now: the next write opportunity computes the digest and records it.
    QFile file(certificate);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 the certificate");
    file.close();
    QVERIFY(backlog.flush(history));
    events = history.events(run.runId);
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events[1].kind, RunEventKind::CertificateSaved);
    QCOMPARE(events[1].details.value(u"path"_s).toString(), certificate);
    QCOMPARE(events[1].details.value(u"sha256"_s).toString().toLatin1(), Sha256OfFile(certificate));
    for (const RunEvent& e : events)
        QVERIFY(!e.details.value(u"sha256"_s).toString().isEmpty());
}

void TestHistoryBacklog::runTheHistoryDoesNotHoldTakesNoEvents() {
    QTemporaryDir folder;
    HistoryDatabase history(folder.path(), 50);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    HistoryBacklog backlog;
    // Its record failed: nothing waits for it forever.
    const QUuid unknown = QUuid::createUuid();
    QVERIFY(backlog.noteCustomerDetails(history, unknown, Customer()));
    QVERIFY(backlog.noteReportState(history, unknown, ReportOutbox::RunState::Delivered));
    QVERIFY(backlog.empty());
}

void TestHistoryBacklog::sessionTellsOnceWhileTheHistoryStaysBehind() {
    QTemporaryDir folder;
    ConsoleSession session(folder.path());
    QVERIFY(session.openHistory().isEmpty());
    const StoredRun run = SampleRun();
    QVERIFY(session.history().recordRun(run));
    {
        Lock lock(folder.path());
        const QString told = session.customerDetailsAnswered(run.runId, Customer());
        QVERIFY2(told.startsWith(u"The calibration history could not record what happened to a run ("_s),
                 qPrintable(told));
        QVERIFY(told.endsWith(u"It is recorded as soon as the history can be written."_s));
        // Once while the history stays behind.
        QVERIFY(session.reportStateKnown(run.runId, ReportOutbox::RunState::Delivered).isEmpty());
    }
    QVERIFY(session.reportStateKnown(run.runId, ReportOutbox::RunState::Delivered).isEmpty());
    QCOMPARE(Kinds(session.history().events(run.runId)),
             (QList<RunEventKind>{RunEventKind::CustomerDetails, RunEventKind::ReportDelivered}));
}

QTEST_GUILESS_MAIN(TestHistoryBacklog)
#include "tst_history_backlog.moc"
