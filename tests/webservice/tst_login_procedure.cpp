// The login procedure against the reference service: who is admitted, what goes on the wire, what does not.
#include "common/DeploymentSettings.h"
#include "tests/service/CloseAfterReadServer.h"
#include "tests/service/ReferenceService.h"
#include "webservice/CalibrationService.h"
#include "webservice/LoginCheck.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(LoginOutcome)

namespace {

// Codes in the table that stand for a code the test makes first.
const QString FreshCode = u"<fresh code>"_s;
const QString UsedCode = u"<used code>"_s;

const QString Alice = u"alice"_s;
const qint64 AliceProbe = 12345;
const QString Bob = u"bob"_s;
const qint64 BobProbe = 42;

const char* Name(LoginOutcome o) {
    switch (o) {
    case LoginOutcome::Admitted:
        return "Admitted";
    case LoginOutcome::Refused:
        return "Refused";
    case LoginOutcome::CredentialsMissing:
        return "CredentialsMissing";
    case LoginOutcome::Unreachable:
        return "Unreachable";
    case LoginOutcome::TimedOut:
        return "TimedOut";
    case LoginOutcome::ServiceFailed:
        return "ServiceFailed";
    case LoginOutcome::UnreadableReply:
        return "UnreadableReply";
    case LoginOutcome::IdentityUnverified:
        return "IdentityUnverified";
    }
    return "?";
}

} // namespace

namespace QTest {
template <> char* toString(const LoginOutcome& t) {
    return qstrdup(Name(t));
}
} // namespace QTest

class TestLoginProcedure : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loginOutcome_data();
    void loginOutcome();
    void refusalsAreUnlimitedAndLeaveTheCodeUsable();
    void everyAttemptReplacesTheProxy();
    void unreachableServiceFailsWithinTheTimeOut();
    void slowServiceFailsWithinTheTimeOut();
    void connectionClosedAfterTheRequestIsOneFailedAttempt();

private:
    std::unique_ptr<ReferenceService> service_;
};

void TestLoginProcedure::initTestCase() {
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    service_->addAccount(Alice, AliceProbe);
    service_->addAccount(Bob, BobProbe);
    service_->addAccount(u"tavu"_s, 777);
    service_->addAccount(u"Ørjan Ærø"_s, 31337);
}

void TestLoginProcedure::init() {
    SetDeployment(service_->deployment(2000, 5000));
    service_->clearFailure();
    service_->clearReceived();
}

void TestLoginProcedure::cleanupTestCase() {
    service_.reset();
}

void TestLoginProcedure::loginOutcome_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("guest");       // the deployment's guest credential
    QTest::addColumn<QString>("forcedReply"); // null: the service answers for itself
    QTest::addColumn<QString>("failure");     // a failure mode of the service, or empty
    QTest::addColumn<LoginOutcome>("expected");
    QTest::addColumn<QJsonValue>("probeIdSent"); // null: no request at all

    const QString tavu = u"tavu"_s;
    const QString none;
    const auto A = LoginOutcome::Admitted;
    const auto R = LoginOutcome::Refused;
    const auto F = LoginOutcome::CredentialsMissing;
    const auto S = LoginOutcome::ServiceFailed;
    const auto U = LoginOutcome::UnreadableReply;
    const QJsonValue nothing;

    QTest::newRow("known user, fresh code, own probe")
        << Alice << FreshCode << u"12345"_s << tavu << none << none << A << QJsonValue(12345);
    QTest::newRow("non-ASCII user name")
        << u"Ørjan Ærø"_s << FreshCode << u"31337"_s << tavu << none << none << A << QJsonValue(31337);
    QTest::newRow("wrong code") << Alice << u"WRONG"_s << u"12345"_s << tavu << none << none << R
                                << QJsonValue(12345);
    QTest::newRow("used code") << Alice << UsedCode << u"12345"_s << tavu << none << none << R
                               << QJsonValue(12345);
    QTest::newRow("another user's probe")
        << Alice << FreshCode << u"42"_s << tavu << none << none << R << QJsonValue(42);
    QTest::newRow("unknown user") << u"mallory"_s << u"X"_s << u"12345"_s << tavu << none << none << R
                                  << QJsonValue(12345);
    QTest::newRow("serial 00042 goes as 42")
        << Bob << FreshCode << u"00042"_s << tavu << none << none << A << QJsonValue(42);
    QTest::newRow("negative serial keeps its sign")
        << Bob << FreshCode << u"-42"_s << tavu << none << none << R << QJsonValue(-42);
    QTest::newRow("empty serial") << Alice << FreshCode << QString() << tavu << none << none << F << nothing;
    QTest::newRow("non-numeric serial")
        << Alice << FreshCode << u"12a45"_s << tavu << none << none << F << nothing;
    QTest::newRow("hexadecimal serial")
        << Alice << FreshCode << u"0x3039"_s << tavu << none << none << F << nothing;
    QTest::newRow("serial beyond 32 bits")
        << Alice << FreshCode << u"4294979641"_s << tavu << none << none << F << nothing;
    QTest::newRow("guest in both fields, empty serial")
        << tavu << tavu << QString() << tavu << none << none << A << nothing;
    QTest::newRow("guest admitted even when the service is down")
        << tavu << tavu << u"1"_s << tavu << none << u"http500"_s << A << nothing;
    QTest::newRow("guest user with another code goes to the service")
        << tavu << FreshCode << u"777"_s << tavu << none << none << A << QJsonValue(777);
    QTest::newRow("guest user with a wrong code is refused by the service")
        << tavu << u"nope"_s << u"777"_s << tavu << none << none << R << QJsonValue(777);
    QTest::newRow("guest in other letter case is not the guest")
        << u"TAVU"_s << u"TAVU"_s << u"777"_s << tavu << none << none << R << QJsonValue(777);
    QTest::newRow("guest with a trailing space is not the guest")
        << u"tavu "_s << tavu << u"777"_s << tavu << none << none << R << QJsonValue(777);
    QTest::newRow("guest disabled: its credential goes to the service")
        << tavu << tavu << u"777"_s << QString() << none << none << R << QJsonValue(777);
    QTest::newRow("guest disabled: empty fields are no guest")
        << QString() << QString() << QString() << QString() << none << none << F << nothing;
    QTest::newRow("other guest credential")
        << u"visitor"_s << u"visitor"_s << QString() << u"visitor"_s << none << none << A << nothing;
    QTest::newRow("reply \"Passed\"")
        << Alice << FreshCode << u"12345"_s << tavu << u"Passed"_s << none << R << QJsonValue(12345);
    QTest::newRow("reply \"passed \"")
        << Alice << FreshCode << u"12345"_s << tavu << u"passed "_s << none << R << QJsonValue(12345);
    QTest::newRow("reply \" passed\"")
        << Alice << FreshCode << u"12345"_s << tavu << u" passed"_s << none << R << QJsonValue(12345);
    QTest::newRow("empty reply") << Alice << FreshCode << u"12345"_s << tavu << u""_s << none << R
                                 << QJsonValue(12345);
    QTest::newRow("\"passed\" for an unknown user")
        << u"mallory"_s << u"X"_s << u"1"_s << tavu << u"passed"_s << none << A << QJsonValue(1);
    QTest::newRow("SOAP fault") << Alice << FreshCode << u"12345"_s << tavu << none << u"fault"_s << S
                                << QJsonValue(12345);
    QTest::newRow("HTTP 500") << Alice << FreshCode << u"12345"_s << tavu << none << u"http500"_s << S
                              << QJsonValue(12345);
    QTest::newRow("malformed reply") << Alice << FreshCode << u"12345"_s << tavu << none << u"malformed"_s
                                     << U << QJsonValue(12345);
    QTest::newRow("truncated reply") << Alice << FreshCode << u"12345"_s << tavu << none << u"truncated"_s
                                     << U << QJsonValue(12345);
    QTest::newRow("oversized reply") << Alice << FreshCode << u"12345"_s << tavu << none << u"oversized"_s
                                     << U << QJsonValue(12345);
}

void TestLoginProcedure::loginOutcome() {
    QFETCH(QString, user);
    QFETCH(QString, code);
    QFETCH(QString, serial);
    QFETCH(QString, guest);
    QFETCH(QString, forcedReply);
    QFETCH(QString, failure);
    QFETCH(LoginOutcome, expected);
    QFETCH(QJsonValue, probeIdSent);

    DeploymentSettings settings = service_->deployment(2000, 5000);
    settings.guestCredential = guest;
    SetDeployment(settings);
    if (code == FreshCode || code == UsedCode) {
        code = service_->issueCode(user);
        if (QTest::currentDataTag() == QByteArrayLiteral("used code")) service_->markCodeUsed(user, code);
    }
    if (!forcedReply.isNull()) service_->setFailure(u"reply"_s, u"login"_s, forcedReply);
    if (!failure.isEmpty()) service_->setFailure(failure, u"login"_s);

    QCOMPARE(RunLoginProcedure(user, code, serial).outcome, expected);

    const QJsonArray calls = service_->receivedCalls();
    if (probeIdSent.isNull()) {
        QCOMPARE(calls.size(), 0);
        return;
    }
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0][u"operation"_s].toString(), u"login"_s);
    QCOMPARE(calls[0][u"arguments"_s].toArray(), (QJsonArray{user, code, probeIdSent}));
}

void TestLoginProcedure::refusalsAreUnlimitedAndLeaveTheCodeUsable() {
    const QString code = service_->issueCode(Alice);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(RunLoginProcedure(Alice, code, u"42"_s).outcome, LoginOutcome::Refused);
    QCOMPARE(RunLoginProcedure(Alice, code, u"12345"_s).outcome, LoginOutcome::Admitted);
    QCOMPARE(service_->receivedCalls().size(), 6);
}

void TestLoginProcedure::everyAttemptReplacesTheProxy() {
    const LoginResult first = RunLoginProcedure(u"tavu"_s, u"tavu"_s, QString());
    QCOMPARE(first.outcome, LoginOutcome::Admitted);
    QVERIFY(first.proxy);
    const LoginResult second = RunLoginProcedure(u"tavu"_s, u"tavu"_s, QString());
    QCOMPARE(second.outcome, LoginOutcome::Admitted);
    QVERIFY(second.proxy);
    QVERIFY(second.proxy != first.proxy);
    const LoginResult missing = RunLoginProcedure(Alice, u"x"_s, QString());
    QCOMPARE(missing.outcome, LoginOutcome::CredentialsMissing);
    QVERIFY(missing.proxy);
}

void TestLoginProcedure::unreachableServiceFailsWithinTheTimeOut() {
    QTcpServer free;
    QVERIFY(free.listen(QHostAddress::LocalHost, 0));
    DeploymentSettings s = service_->deployment(500, 1000);
    s.serviceHost = u"127.0.0.1:%1"_s.arg(free.serverPort());
    free.close();
    SetDeployment(s);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(RunLoginProcedure(Alice, u"x"_s, u"12345"_s).outcome, LoginOutcome::Unreachable);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestLoginProcedure::slowServiceFailsWithinTheTimeOut() {
    SetDeployment(service_->deployment(2000, 300));
    service_->setFailure(u"delay"_s, u"login"_s, u"1500"_s);
    const QString code = service_->issueCode(Alice);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(RunLoginProcedure(Alice, code, u"12345"_s).outcome, LoginOutcome::TimedOut);
    QVERIFY2(clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(1500); // the single-threaded service is still sleeping on the late reply
}

// The operator is told the service could not be reached; the login went out once.
void TestLoginProcedure::connectionClosedAfterTheRequestIsOneFailedAttempt() {
    CloseAfterReadServer server;
    QVERIFY(server.isListening());
    DeploymentSettings s = service_->deployment(2000, 5000);
    s.serviceHost = server.host();
    SetDeployment(s);
    QCOMPARE(RunLoginProcedure(Alice, u"x"_s, u"12345"_s).outcome, LoginOutcome::Unreachable);
    QCOMPARE(server.soapActions().size(), 1);
}

QTEST_GUILESS_MAIN(TestLoginProcedure)
#include "tst_login_procedure.moc"
