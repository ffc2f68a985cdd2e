/*
 * Copies the SQLite histories of made-up consoles to a real PostgreSQL server and compares what
 * arrives with what was recorded. makeConsole() fills a data folder with a predictable set of
 * rows, PrepareServerTables() readies the server for that console, and CopyToServer() then sends
 * what the server does not have yet. The order matters: the tables are prepared before the first
 * copy. Counts are read through serverCount(), which opens a fresh connection each time and so
 * sees committed rows only. Connections to the server carry names that begin with "server-", by
 * which cleanup() finds and removes them.
 */
#include "common/LanguageTable.h"
#include "history/HistoryDatabase.h"
#include "history/ServerConnection.h"
#include "history/ServerCopy.h"
#include "tests/history/HistoryFixtures.h"
#include "tests/pgserver/PostgresTestServer.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// The local history copied to a real PostgreSQL server, console by console.
class TestHistoryServerCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each data row too, so every refused statement below gets a fresh server.
    void init();
    void cleanup();
    void aConsoleKeepsItsIdentity();
    void twoConsolesCopyIntoOneServerAtOnce();
    void rowsThatCannotReachTheServerWaitAndGoOnce();
    void theServerRefusesToChangeTheHistory_data();
    void theServerRefusesToChangeTheHistory();

private:
    // Movable but not copyable, because it owns the open history. The folder is kept as well, so
    // that another thread can open the same file for itself.
    struct Console {
        QString folder;
        std::unique_ptr<HistoryDatabase> history;
        ConsoleIdentity identity;
    };
    Console makeConsole(const QString& name, int runs);
    ServerLogin login() const;
    bool openServer(const QString& name, QString& error) const;
    // Expects a query that gives a number in the first column of its first row; anything else ends
    // the run.
    int serverCount(const QString& sql) const;

    QTemporaryDir dir_;
    std::unique_ptr<PostgresTestServer> server_;
    QString passwordFile_;
};

void TestHistoryServerCopy::initTestCase() {
    if (const QString why = PostgresTestServer::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
    QVERIFY(dir_.isValid());
    // The consoles' threads below open connections of their own.
    QVERIFY(LoadServerDriver());
}

// Each test has a server of its own, so that none sees another's rows.
void TestHistoryServerCopy::init() {
    server_ = std::make_unique<PostgresTestServer>();
    QString error;
    QVERIFY2(server_->create(&error), qPrintable(error));
    // The folder is shared by all the tests, so the file's name carries the port of the server it
    // belongs to.
    passwordFile_ = dir_.filePath(u"pgpass-%1.conf"_s.arg(server_->port()));
    QFile file(passwordFile_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(server_->passwordLine().toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

void TestHistoryServerCopy::cleanup() {
    // connectionNames() returns a list of its own, so removing connections inside the loop does
    // not disturb it. A test that stopped halfway leaves its connections behind, and they are
    // cleared here before the server goes.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(u"server-"_s)) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    server_.reset();
}

ServerLogin TestHistoryServerCopy::login() const {
    ServerLogin login;
    login.host = u"127.0.0.1"_s;
    login.port = server_->port();
    login.database = PostgresTestServer::Database();
    login.user = PostgresTestServer::User();
    login.passwordFile = passwordFile_;
    login.tls = u"require"_s;
    login.connectTimeoutMs = 3000;
    return login;
}

bool TestHistoryServerCopy::openServer(const QString& name, QString& error) const {
    // Lets a name be used again, as serverCount() does on each call. No handle or query on the old
    // connection may still be alive at this point.
    if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
    return OpenServerConnection(login(), name, error);
}

int TestHistoryServerCopy::serverCount(const QString& sql) const {
    QString error;
    // Returning a number such as 0 on failure could pass for a real count, so the run ends here
    // with the reason.
    if (!openServer(u"server-count"_s, error)) qFatal("%s", qPrintable(error));
    QSqlQuery query(QSqlDatabase::database(u"server-count"_s, false));
    if (!query.exec(sql) || !query.next())
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return query.value(0).toInt();
}

// A console's data folder with runs recorded, each with an event and the failed ones with their pictures.
TestHistoryServerCopy::Console TestHistoryServerCopy::makeConsole(const QString& name, int runs) {
    Console console;
    // Named after the server's port as well, since the folder outlives each server and data rows
    // use the same console name.
    console.folder = dir_.filePath(name + QString::number(server_->port()));
    QDir().mkpath(console.folder);
    // The folder has to exist by now, and the history is opened before anything is recorded in it.
    console.history = std::make_unique<HistoryDatabase>(console.folder);
    if (console.history->open().problem != HistoryProblem::None) qFatal("the history did not open");
    QString error;
    console.identity = ConsoleIdentity::OfDataFolder(console.folder, error);
    if (console.identity.consoleId.isEmpty()) qFatal("%s", qPrintable(error));
    // Runs fall on successive days from 1 May 2026 at 09:00 UTC and alternate between P0 and P1.
    for (int i = 0; i < runs; ++i) {
        StoredRun run =
            SampleRun(u"P%1"_s.arg(i % 2), QDateTime(QDate(2026, 5, 1).addDays(i), QTime(9, 0), Qt::UTC));
        // Every third run fails: 7 runs fail at i = 2 and 5, 5 runs at i = 2, and 2 runs not at
        // all. The number of pictures is therefore runs / 3, rounded down, which the tests count
        // on.
        if (i % 3 == 2) {
            run.outcome = RunOutcome::Failed;
            // The length is given because the bytes hold a zero, at which a plain C string would
            // end. The 14 bytes match the hexadecimal value the server is asked for later, so a
            // copy that cuts or re-encodes them is noticed.
            run.picturesPng[0] = QByteArray("\x89PNG picture\0\xff", 14);
        }
        if (!console.history->recordRun(run)) qFatal("%s", qPrintable(console.history->lastError()));
        // Recorded after its run, whose id it carries. Each run gets one event, failed or not.
        console.history->addEvent(CustomerDetailsEvent(run.runId, run.startedUtc,
                                                       {.address = u"1 Road"_s,
                                                        .cityZip = u"75011 Paris"_s,
                                                        .country = u"France"_s,
                                                        .facility = u"Clinic"_s,
                                                        .email = u"a@b.example"_s}));
    }
    return console;
}

void TestHistoryServerCopy::aConsoleKeepsItsIdentity() {
    QString error;
    const ConsoleIdentity first = ConsoleIdentity::OfDataFolder(dir_.path(), error);
    QVERIFY2(!first.consoleId.isEmpty(), qPrintable(error));
    // Asked twice for one folder, the identity must be the same, or a restarted console would look
    // like a new one to the server.
    QCOMPARE(ConsoleIdentity::OfDataFolder(dir_.path(), error).consoleId, first.consoleId);
    QVERIFY(!first.workstation.isEmpty());
    QTemporaryDir other;
    QVERIFY(ConsoleIdentity::OfDataFolder(other.path(), error).consoleId != first.consoleId);
    // A folder that does not exist gives an empty id and a reason, which is how makeConsole()
    // tells a failure.
    const ConsoleIdentity none = ConsoleIdentity::OfDataFolder(dir_.filePath(u"no/such/folder"_s), error);
    QVERIFY(none.consoleId.isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestHistoryServerCopy::twoConsolesCopyIntoOneServerAtOnce() {
    Console a = makeConsole(u"a"_s, 7);
    Console b = makeConsole(u"b"_s, 5);
    // Each console copies in a thread of its own, with connections of its own, at the same moment.
    struct Outcome {
        bool prepared = false;
        ServerCopyResult first;
        ServerCopyResult again;
        QString error;
    };
    Outcome outcomes[2];
    const ServerLogin serverLogin = login();
    // The thread keeps references to the login and to its own outcome, which both live in the test
    // until the threads have been waited for. Folder and identity are copied, and the two threads
    // share no outcome.
    auto copier = [&serverLogin](const QString& folder, const ConsoleIdentity& identity, Outcome& outcome) {
        return QThread::create([&serverLogin, folder, identity, &outcome] {
            // Connection names are shared by the whole process, so the console's id keeps the two
            // threads' connections apart.
            const QString name = u"server-"_s + identity.consoleId;
            {
                QSqlDatabase local =
                    QSqlDatabase::addDatabase(u"QSQLITE"_s, u"local-"_s + identity.consoleId);
                local.setDatabaseName(QDir(folder).filePath(HistoryDatabase::FileName()));
                // Read-only, because the test's thread still has the same history open: the copy
                // can write nothing into it through this connection. A locked file is waited for
                // up to 5 seconds.
                local.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"_s);
                if (local.open() && OpenServerConnection(serverLogin, name, outcome.error)) {
                    const QSqlDatabase server = QSqlDatabase::database(name, false);
                    outcome.prepared = PrepareServerTables(local, server, identity, outcome.error);
                    outcome.first = CopyToServer(local, server, identity);
                    // Nothing was recorded in between, so this second copy must find nothing to
                    // send.
                    outcome.again = CopyToServer(local, server, identity);
                    QSqlDatabase::database(name, false).close();
                }
                local.close();
            }
            // Removed in the thread that made them, and after the block above has ended, so that
            // no handle is left on either connection.
            QSqlDatabase::removeDatabase(u"local-"_s + identity.consoleId);
            QSqlDatabase::removeDatabase(name);
        });
    };
    // Creating a thread does not start it. Both are made first and then started one right after
    // the other, so that their preparing and copying can overlap.
    std::unique_ptr<QThread> threads[2] = {
        std::unique_ptr<QThread>(copier(a.folder, a.identity, outcomes[0])),
        std::unique_ptr<QThread>(copier(b.folder, b.identity, outcomes[1]))};
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        QVERIFY(t->wait(60000));

    const int runs[2] = {7, 5};
    const QString ids[2] = {a.identity.consoleId, b.identity.consoleId};
    for (int i = 0; i < 2; ++i) {
        // Results are checked here and not inside the threads, where a failed check would return
        // from the thread's function and not from the test.
        QVERIFY2(outcomes[i].prepared, qPrintable(outcomes[i].error));
        QVERIFY2(outcomes[i].first.ok, qPrintable(outcomes[i].first.error));
        // Each run, its event and the pictures of its failed runs once; nothing the second time.
        const int pictures = runs[i] / 3;
        // Runs, events and pictures are counted together: 7 * 2 + 2 = 16 for the first console and
        // 5 * 2 + 1 = 11 for the second.
        QCOMPARE(outcomes[i].first.sent, runs[i] * 2 + pictures);
        QCOMPARE(outcomes[i].first.waiting, 0);
        QVERIFY(outcomes[i].again.ok);
        QCOMPARE(outcomes[i].again.sent, 0);
        QCOMPARE(serverCount(u"SELECT count(*) FROM runs WHERE console_id = '%1'"_s.arg(ids[i])), runs[i]);
        QCOMPARE(serverCount(u"SELECT count(*) FROM events WHERE console_id = '%1'"_s.arg(ids[i])), runs[i]);
        QCOMPARE(serverCount(u"SELECT count(*) FROM pictures WHERE console_id = '%1'"_s.arg(ids[i])),
                 pictures);
    }
    // Each console's chain arrives whole: every link where the console put it.
    for (Console* console : {&a, &b}) {
        // Each table is compared as a list of "sequence:link" texts in chain order, so a missing,
        // doubled, renumbered or altered link shows up as a difference.
        for (const QString& table : {u"runs"_s, u"pictures"_s, u"events"_s}) {
            QSqlQuery local(console->history->database());
            QVERIFY(local.exec(u"SELECT chain_seq, link FROM %1 ORDER BY chain_seq"_s.arg(table)));
            QStringList mine;
            while (local.next())
                mine << local.value(0).toString() + u':' + local.value(1).toString();
            QString error;
            QVERIFY2(openServer(u"server-chain"_s, error), qPrintable(error));
            QSqlQuery remote(QSqlDatabase::database(u"server-chain"_s, false));
            QVERIFY(remote.prepare(
                u"SELECT chain_seq, link FROM %1 WHERE console_id = ? ORDER BY chain_seq"_s.arg(table)));
            // The server's tables hold the rows of both consoles, so a chain can only be read back
            // for one console id.
            remote.addBindValue(console->identity.consoleId);
            QVERIFY(remote.exec());
            QStringList theirs;
            while (remote.next())
                theirs << remote.value(0).toString() + u':' + remote.value(1).toString();
            // Two empty lists would be equal and prove nothing.
            QVERIFY(!mine.isEmpty());
            QCOMPARE(theirs, mine);
        }
    }
    // 7 + 5 runs, with no run id shared between the consoles.
    QCOMPARE(serverCount(u"SELECT count(DISTINCT run_id) FROM runs"_s), 12);
    QCOMPARE(serverCount(u"SELECT count(*) FROM consoles"_s), 2);
    // A picture's bytes arrive as they were.
    QCOMPARE(
        serverCount(u"SELECT count(*) FROM pictures WHERE png = '\\x89504e47207069637475726500ff'::bytea"_s),
        7 / 3 + 5 / 3);
}

void TestHistoryServerCopy::rowsThatCannotReachTheServerWaitAndGoOnce() {
    Console a = makeConsole(u"away"_s, 2);
    QString error;
    QVERIFY2(openServer(u"server-away"_s, error), qPrintable(error));
    QSqlDatabase server = QSqlDatabase::database(u"server-away"_s, false);
    const QSqlDatabase local = a.history->database();
    QVERIFY2(PrepareServerTables(local, server, a.identity, error), qPrintable(error));
    // Two runs and their two events; neither run failed, so there are no pictures.
    QCOMPARE(CopyToServer(local, server, a.identity).sent, 4);

    // The server goes away; the console records a run meanwhile, on record locally at once.
    QVERIFY(server_->kill(&error));
    StoredRun run = SampleRun(u"P9"_s, QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC));
    // Recording must succeed with the server down. No event is added this time, so exactly one row
    // is left waiting.
    QVERIFY(a.history->recordRun(run));
    QVERIFY(a.history->run(run.runId));
    CurrentLanguage = u"English"_s;
    // Uses the connection opened before the server was killed, so the copy meets a break it was
    // not told of.
    const ServerCopyResult away = CopyToServer(local, server, a.identity);
    QVERIFY(!away.ok);
    // The opening is 47 characters long, so more than 52 means that at least six characters of
    // reason follow it.
    QVERIFY2(away.error.startsWith(u"The history could not be copied to its server: "_s) &&
                 away.error.size() > 52,
             qPrintable(away.error));

    // Back: a new connection sends what waited, once.
    QVERIFY2(server_->start(&error), qPrintable(error));
    // A new name, because the handle on the broken connection is still alive in this test and
    // openServer() would remove that connection under it.
    QVERIFY2(openServer(u"server-back"_s, error), qPrintable(error));
    const QSqlDatabase back = QSqlDatabase::database(u"server-back"_s, false);
    const ServerCopyResult sent = CopyToServer(local, back, a.identity);
    QVERIFY2(sent.ok, qPrintable(sent.error));
    // The four rows sent before the break are not sent again: the server kept them, and only the
    // new run goes.
    QCOMPARE(sent.sent, 1);
    QCOMPARE(sent.waiting, 0);
    QCOMPARE(serverCount(u"SELECT count(*) FROM runs"_s), 3);
    // The total of three could hide a doubled run beside a lost one, so the late run is also
    // counted by its own id.
    QCOMPARE(serverCount(u"SELECT count(*) FROM runs WHERE run_id = '%1'"_s.arg(
                 run.runId.toString(QUuid::WithoutBraces))),
             1);
}

void TestHistoryServerCopy::theServerRefusesToChangeTheHistory_data() {
    QTest::addColumn<QString>("statement");
    QTest::addRow("an update") << u"UPDATE runs SET outcome = 'passed'"_s;
    QTest::addRow("a delete") << u"DELETE FROM events"_s;
    // PostgreSQL fires no row-level triggers for a TRUNCATE, so a refusal that works row by row
    // would not stop this one.
    QTest::addRow("a truncate") << u"TRUNCATE pictures"_s;
    // An insert that turns into an update when the key exists, which every row here does, so it
    // must be refused like a plain update.
    QTest::addRow("a replace")
        << u"INSERT INTO runs SELECT * FROM runs ON CONFLICT (console_id, run_id) DO UPDATE "
           u"SET outcome = 'passed'"_s;
    // Each row copied onto itself repeats its console and run id, so the key alone has to stop it.
    QTest::addRow("a second row under a key") << u"INSERT INTO runs SELECT * FROM runs"_s;
}

void TestHistoryServerCopy::theServerRefusesToChangeTheHistory() {
    QFETCH(QString, statement);
    Console a = makeConsole(u"change"_s, 3);
    QString error;
    QVERIFY2(openServer(u"server-change"_s, error), qPrintable(error));
    const QSqlDatabase server = QSqlDatabase::database(u"server-change"_s, false);
    QVERIFY2(PrepareServerTables(a.history->database(), server, a.identity, error), qPrintable(error));
    QVERIFY(CopyToServer(a.history->database(), server, a.identity).ok);
    // One of the three runs failed, the one at i = 2. Had an update got through, this count would
    // drop from 1 to 0.
    const int failed = serverCount(u"SELECT count(*) FROM runs WHERE outcome = 'failed'"_s);
    QSqlQuery query(server);
    // The refusal alone is not enough: the counts that follow come through another connection and
    // show that nothing was changed before the statement failed.
    QVERIFY(!query.exec(statement));
    QCOMPARE(serverCount(u"SELECT count(*) FROM runs WHERE outcome = 'failed'"_s), failed);
    QCOMPARE(serverCount(u"SELECT count(*) FROM runs"_s), 3);
    QCOMPARE(serverCount(u"SELECT count(*) FROM events"_s), 3);
    QCOMPARE(serverCount(u"SELECT count(*) FROM pictures"_s), 1);
}

QTEST_GUILESS_MAIN(TestHistoryServerCopy)
#include "tst_history_server_copy.moc"
