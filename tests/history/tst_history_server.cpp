/*
 * Checks that a login built from deployment settings can open a PostgreSQL connection, and that a
 * failed one is explained in words. One private server is created before the first test and shared
 * by them all, so the test that kills it starts it again. Login() builds a working login against
 * that server, and each test changes just the part it is about. ConnectThroughLink() then runs the
 * attempt through a ServerLink with the event loop turning, while OpenServerConnection() opens a
 * named connection in the test's own thread where statements must be run. The current language is
 * a global that the tests set before they compare wording.
 */
#include "common/LanguageTable.h"
#include "history/ServerConnection.h"
#include "tests/pgserver/PostgresTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// The connection to a history kept on a PostgreSQL server, against a private server of the test's own.
class TestHistoryServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void theDeploymentNamesTheServerAndItsAccount();
    void theOptionsCarryNoPasswordAndEscapeEveryPath_data();
    void theOptionsCarryNoPasswordAndEscapeEveryPath();
    void aConsoleLogsInWithItsPasswordFile_data();
    void aConsoleLogsInWithItsPasswordFile();
    void aLoginThatCannotWorkIsSaidSo_data();
    void aLoginThatCannotWorkIsSaidSo();
    void aSilentServerFreezesNothingAndTimesOut();
    void aServerThatWentAwayIsSaidSoAndIsReachedAgain();

private:
    // Rewrites pgpass.conf on each call, so a test that spoils that file or its permissions does
    // not affect the next one.
    ServerLogin Login(const QString& tls = u"disable"_s) const;
    QString WritePasswordFile(const QString& name, const QString& text) const;

    QTemporaryDir dir_;
    std::unique_ptr<PostgresTestServer> server_;
    QString folder_; // the server's, for its CA files
};

namespace {

// The outcome of one ServerLink connection, waited for with the event loop running.
struct Outcome {
    // Stays false until the signal arrives, which tells an attempt still running from one that
    // failed.
    bool finished = false;
    bool ok = false;
    QString error;
};

// Turns the link's signal into a return value. When waitMs runs out, ok is still false and the
// error says so, so a caller that checks ok needs no separate case for it.
Outcome ConnectThroughLink(const ServerLogin& login, int waitMs = 30000) {
    ServerLink link(login);
    Outcome outcome;
    // Connected before the attempt starts, so that an outcome reported at once is not missed.
    QObject::connect(&link, &ServerLink::connected, [&](bool ok, const QString& error) {
        outcome = {true, ok, error};
    });
    link.connectNow();
    if (!QTest::qWaitFor([&] { return outcome.finished; }, waitMs)) outcome.error = u"no outcome in time"_s;
    return outcome;
}

} // namespace

void TestHistoryServer::initTestCase() {
    // A skip here skips every test of the class, so a computer without a usable PostgreSQL reports
    // no failures.
    if (const QString why = PostgresTestServer::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
    QVERIFY(dir_.isValid());
    server_ = std::make_unique<PostgresTestServer>();
    QString error;
    QVERIFY2(server_->create(&error), qPrintable(error));
}

void TestHistoryServer::cleanupTestCase() {
    // Also runs after a skip in initTestCase, when the pointer is still null and the reset does
    // nothing.
    server_.reset();
}

ServerLogin TestHistoryServer::Login(const QString& tls) const {
    ServerLogin login;
    login.host = u"127.0.0.1"_s;
    login.port = server_->port();
    login.database = PostgresTestServer::Database();
    login.user = PostgresTestServer::User();
    login.passwordFile = WritePasswordFile(u"pgpass.conf"_s, server_->passwordLine());
    login.tls = tls;
    login.connectTimeoutMs = 3000;
    return login;
}

// A password file readable by its owner alone, as libpq wants it.
QString TestHistoryServer::WritePasswordFile(const QString& name, const QString& text) const {
    QString path = dir_.filePath(name);
    QFile file(path);
    // QVERIFY returns without a value, so it cannot be used in a function that returns one; qFatal
    // ends the run instead.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
    file.close();
    // Set on every write, since truncating an existing file keeps the permissions it had.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

void TestHistoryServer::theDeploymentNamesTheServerAndItsAccount() {
    DeploymentSettings settings = DeploymentSettings::defaults();
    // The default settings name no server, and that gives an empty optional rather than a login
    // with empty fields.
    QVERIFY(!ServerLogin::FromDeployment(settings));
    settings.historyServer = u"postgresql://db.clinic.example:5433/calibrations"_s;
    settings.historyUser = u"console7"_s;
    settings.historyPasswordFile = u"C:\\ProgramData\\Clinic\\pgpass.conf"_s;
    settings.historyTls = u"verify-full"_s;
    settings.historyCaFile = u"C:\\ProgramData\\Clinic\\ca.pem"_s;
    settings.historyConnectTimeoutMs = 4000;
    const std::optional<ServerLogin> login = ServerLogin::FromDeployment(settings);
    QVERIFY(login);
    QCOMPARE(login->host, u"db.clinic.example"_s);
    QCOMPARE(login->port, 5433);
    QCOMPARE(login->database, u"calibrations"_s);
    QCOMPARE(login->user, u"console7"_s);
    QCOMPARE(login->caFile, settings.historyCaFile);
    QCOMPARE(login->connectTimeoutMs, 4000);
    // An IPv6 address loses its URL brackets, because the host is handed on bare, and an address
    // without a port gets PostgreSQL's usual 5432.
    settings.historyServer = u"postgresql://[::1]/calibrations"_s;
    QCOMPARE(ServerLogin::FromDeployment(settings)->host, u"::1"_s);
    QCOMPARE(ServerLogin::FromDeployment(settings)->port, 5432);
}

void TestHistoryServer::theOptionsCarryNoPasswordAndEscapeEveryPath_data() {
    QTest::addColumn<QString>("tls");
    QTest::addColumn<QString>("passwordFile");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("expected");
    // The part that every row shares, between sslmode and the file paths. With these keepalives a
    // dead peer is noticed after about 20 + 3 * 10 = 50 seconds of silence.
    const QString keep = u";application_name=kpw-history;keepalives=1;keepalives_idle=20;"
                         u"keepalives_interval=10;keepalives_count=3"_s;
    // Empty paths leave sslrootcert and passfile out altogether, so libpq falls back on its own
    // defaults.
    QTest::addRow("the system's password file")
        << u"require"_s << QString() << QString() << 5000 << u"connect_timeout=5;sslmode=require"_s + keep;
    // Milliseconds are rounded up to libpq's whole seconds: 2500 gives 3. Each backslash of the
    // path is doubled in the option, which makes four in the C++ literal.
    QTest::addRow("a Windows path with a space")
        << u"verify-full"_s << u"C:\\Program Files\\Clinic\\pg pass.conf"_s << u"C:\\ProgramData\\ca.pem"_s
        << 2500
        << u"connect_timeout=3;sslmode=verify-full"_s + keep +
               u";sslrootcert='C:\\\\ProgramData\\\\ca.pem';passfile='C:\\\\Program Files\\\\Clinic\\\\pg "
               u"pass.conf'"_s;
    // The quote gets a backslash so that it does not end the quoted value early. A time-out of 1
    // ms gives 2 seconds, the least the rows expect.
    QTest::addRow("a quote in a path")
        << u"disable"_s << u"/srv/o'brien/pgpass"_s << QString() << 1
        << u"connect_timeout=2;sslmode=disable"_s + keep + u";passfile='/srv/o\\'brien/pgpass'"_s;
}

void TestHistoryServer::theOptionsCarryNoPasswordAndEscapeEveryPath() {
    QFETCH(QString, tls);
    QFETCH(QString, passwordFile);
    QFETCH(QString, caFile);
    QFETCH(int, timeoutMs);
    QFETCH(QString, expected);
    ServerLogin login;
    login.tls = tls;
    login.passwordFile = passwordFile;
    login.caFile = caFile;
    login.connectTimeoutMs = timeoutMs;
    // The whole string is compared, so any added option, a password among them, fails the test, as
    // does a change of order.
    QCOMPARE(ServerConnectOptions(login), expected);
}

void TestHistoryServer::aConsoleLogsInWithItsPasswordFile_data() {
    QTest::addColumn<QString>("tls");
    QTest::addColumn<bool>("ownCa");
    QTest::addColumn<QString>("folderName");
    QTest::addRow("in the clear, on this computer") << u"disable"_s << false << u"plain"_s;
    QTest::addRow("encrypted") << u"require"_s << false << u"plain"_s;
    QTest::addRow("encrypted, the certificate checked") << u"verify-full"_s << true << u"plain"_s;
    // libpq reads a backslash in an option as an escape, and a space ends an unquoted value.
    QTest::addRow("files in a folder with a space, a quote and a backslash")
        << u"verify-full"_s << true << u"Clinic's \\ files"_s;
}

void TestHistoryServer::aConsoleLogsInWithItsPasswordFile() {
    QFETCH(QString, tls);
    QFETCH(bool, ownCa);
    QFETCH(QString, folderName);
#if defined(_WIN32)
    // There a backslash is the folder separator, which every path below is written with.
    folderName.remove(u'\\');
#endif
    ServerLogin login = Login(tls);
    // The folder must exist before the password file is written, since opening a QFile creates no
    // folders. mkpath also succeeds when an earlier row has made it.
    QVERIFY(QDir(dir_.path()).mkpath(folderName));
    const QString folder = dir_.filePath(folderName);
    login.passwordFile =
        QDir::toNativeSeparators(WritePasswordFile(folderName + u"/pgpass.conf"_s, server_->passwordLine()));
    if (ownCa) {
        const QString caFile = folder + u"/ca.crt"_s;
        // QFile::copy does not overwrite, so a copy already in this folder would make the next
        // line fail.
        QFile::remove(caFile);
        QVERIFY(QFile::copy(server_->caFile(), caFile));
        login.caFile = QDir::toNativeSeparators(caFile);
    }
    const Outcome outcome = ConnectThroughLink(login);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));

    // The same login in this thread, to see what the server saw.
    QString error;
    QVERIFY2(OpenServerConnection(login, u"check"_s, error), qPrintable(error));
    {
        // The query lives in a block of its own so that it is gone before removeDatabase, which
        // warns of a connection still in use otherwise. The false keeps Qt from opening the
        // connection by itself.
        QSqlQuery query(QSqlDatabase::database(u"check"_s, false));
        QVERIFY(query.exec(u"SELECT current_user, ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"_s));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), PostgresTestServer::User());
        // The server's own view of the session: encrypted for each mode in the table but disable.
        QCOMPARE(query.value(1).toBool(), tls != u"disable"_s);
    }
    QSqlDatabase::database(u"check"_s, false).close();
    QSqlDatabase::removeDatabase(u"check"_s);
}

void TestHistoryServer::aLoginThatCannotWorkIsSaidSo_data() {
    // The change names the one thing spoiled in a working login; said is a part of the message
    // that must then appear.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said");
    QTest::addRow("a wrong password") << u"password"_s << u"password authentication failed"_s;
    QTest::addRow("no password file") << u"no file"_s << u"cannot be read"_s;
#if !defined(_WIN32)
    // Left out on Windows, where libpq does not check the permissions of a password file.
    QTest::addRow("a password file others may read") << u"open file"_s << u"chmod 600"_s;
#endif
    QTest::addRow("an unknown database") << u"database"_s << u"does not exist"_s;
    QTest::addRow("a certificate from another CA") << u"other CA"_s << u"certificate verify failed"_s;
    QTest::addRow("a host name the certificate does not name")
        << u"host name"_s << u"does not match host name"_s;
    QTest::addRow("a CA file that is not there") << u"no CA"_s << u"CA file"_s;
    QTest::addRow("a port nothing listens on") << u"closed port"_s << u"Connection refused"_s;
}

void TestHistoryServer::aLoginThatCannotWorkIsSaidSo() {
    QFETCH(QString, change);
    QFETCH(QString, said);
    ServerLogin login = Login();
    // A password file line reads host:port:database:user:password. This one matches the login, so
    // the wrong password is really sent and the server itself refuses it.
    if (change == u"password"_s)
        login.passwordFile =
            WritePasswordFile(u"wrong.conf"_s, u"127.0.0.1:%1:*:kpw:not-it\n"_s.arg(login.port));
    if (change == u"no file"_s) login.passwordFile = dir_.filePath(u"missing.conf"_s);
    if (change == u"open file"_s)
        QVERIFY(QFile::setPermissions(login.passwordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup |
                                                              QFileDevice::ReadOther));
    // The star matches any database, so the password is found and accepted, and the attempt gets
    // as far as the missing database.
    if (change == u"database"_s) {
        login.database = u"kpw_nothing"_s;
        login.passwordFile = WritePasswordFile(
            u"any-database.conf"_s, u"127.0.0.1:%1:*:kpw:%2\n"_s.arg(login.port).arg(server_->password()));
    }
    // The certificate is checked before any password is asked for, so these rows need no password
    // line that fits the changed host.
    if (change == u"other CA"_s || change == u"host name"_s || change == u"no CA"_s) {
        login.tls = u"verify-full"_s;
        login.caFile = change == u"other CA"_s ? server_->otherCaFile() : server_->caFile();
        if (change == u"host name"_s) login.host = u"localhost"_s;
        if (change == u"no CA"_s) login.caFile = dir_.filePath(u"no-ca.crt"_s);
    }
    if (change == u"closed port"_s) {
        // The system picks a free port, and the probe stops listening at the end of the block,
        // which leaves a port number that nothing answers on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        login.port = probe.serverPort();
    }
    CurrentLanguage = u"English"_s;
    const Outcome outcome = ConnectThroughLink(login);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.startsWith(u"The history server "_s) && outcome.error.contains(said),
             qPrintable(outcome.error));
    CurrentLanguage = u"French"_s;
    // The attempt is made a second time because the text is put together in the language current
    // when it fails.
    QVERIFY(ConnectThroughLink(login).error.startsWith(u"Le serveur d'historique "_s));
}

// A listener that takes the connection and never answers: the console's thread keeps running, and the
// attempt ends by its time-out.
void TestHistoryServer::aSilentServerFreezesNothingAndTimesOut() {
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    ServerLogin login = Login();
    login.port = silent.serverPort();
    login.connectTimeoutMs = 2000;
    // Counts turns of the event loop during the attempt. Two seconds at 20 ms allow about 100
    // ticks; the 20 asked for below leave room for a slow computer, while a blocked thread would
    // give next to none.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer waited;
    waited.start();
    // Waits far longer than the login's 2 seconds, so that the link's own time-out ends the
    // attempt. The helper's "no outcome in time" does not contain "timeout" and would fail the
    // check below.
    const Outcome outcome = ConnectThroughLink(login, 60000);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(u"timeout"_s, Qt::CaseInsensitive), qPrintable(outcome.error));
    // The attempt lasted its time-out, and the thread that asked for it went on meanwhile.
    QVERIFY(waited.elapsed() >= 1900);
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
}

// After the server has gone the driver fails statements with no words at all; the link says what it means,
// and a new connection reaches the server once it is back.
void TestHistoryServer::aServerThatWentAwayIsSaidSoAndIsReachedAgain() {
    const ServerLogin login = Login();
    QString error;
    // Opened while the server still runs, so that the statements below meet a connection that
    // broke after it was made.
    QVERIFY2(OpenServerConnection(login, u"away"_s, error), qPrintable(error));
    QSqlDatabase db = QSqlDatabase::database(u"away"_s, false);
    QVERIFY(server_->kill(&error));
    {
        QSqlQuery query(db);
        QVERIFY(!query.exec(u"SELECT 1"_s));
        // The login test leaves French behind, and both texts checked from here on are expected in
        // English.
        CurrentLanguage = u"English"_s;
        const QString text = ServerErrorText(query.lastError());
        QVERIFY2(!text.isEmpty(), "a failure without words");
    }
    // The driver may notice the loss at the start of a transaction or only at its end; either will
    // do, but both must not succeed.
    QVERIFY(!db.transaction() || !db.commit());
    QVERIFY(!ConnectThroughLink(login).ok);
    // The same login is used again afterwards, so the server has to come back on its old port with
    // its old account.
    QVERIFY2(server_->start(&error), qPrintable(error));
    const Outcome back = ConnectThroughLink(login);
    QVERIFY2(back.ok, qPrintable(back.error));
    // Lets go of the handle first, since removeDatabase wants no copy of the connection left.
    db = QSqlDatabase();
    QSqlDatabase::database(u"away"_s, false).close();
    QSqlDatabase::removeDatabase(u"away"_s);
    // An error with no text at all still gives a sentence.
    QCOMPARE(ServerErrorText(QSqlError()), u"the connection to the history server was lost"_s);
}

QTEST_GUILESS_MAIN(TestHistoryServer)
#include "tst_history_server.moc"
