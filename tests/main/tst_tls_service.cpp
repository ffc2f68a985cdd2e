// The calibration service behind a real TLS terminator (nginx) with certificates made by openssl, as a clinic
// meets it: which certificates are accepted, what the operator is told at login and after a report when one
// is refused, that not a byte of a request reaches the service then, and that the report waits in the outbox.
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "main/ReportMessages.h"
#include "tests/service/ReferenceService.h"
#include "tests/service/TlsTerminator.h"
#include "webservice/CalibrationService.h"
#include "webservice/LoginCheck.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"
#include "webservice/TlsPolicy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

// What the terminator presents.
enum class Peer { Good, Expired, OtherName, SelfSigned, UnknownCa, OnlyOldTls, Stalling };
// Where the client learns to trust the test CA.
enum class Trust { SystemStore, DeploymentFile, Nowhere };
// Right pins the key of the Good certificate, Wrong the key of the SelfSigned one. A right pin
// therefore fits a terminator only while it presents the Good certificate.
enum class Pin { None, Right, Wrong };

} // namespace

// QTest keeps the cells of a data table by metatype, so each type used as a column has to be known
// to the metatype system.
Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(Trust)
Q_DECLARE_METATYPE(Pin)
Q_DECLARE_METATYPE(LoginOutcome)
Q_DECLARE_METATYPE(NS_webservice::TlsProblem)

class TestTlsService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void onlyAVerifiedServiceHearsTheClient_data();
    void onlyAVerifiedServiceHearsTheClient();
    void refusedReportGoesOutAtTheNextGoodLogin();
    void refusalIsToldInFrench();
    void plainHttpIsWarnedOfOnlyAcrossANetwork_data();
    void plainHttpIsWarnedOfOnlyAcrossANetwork();

private:
    // Starts the terminator for a peer at its first use and keeps it for the tests after. Must not
    // be called with Stalling, which has no certificate in the table: the lookup would throw.
    TlsTerminator& terminator(Peer peer);
    QString endpoint(Peer peer, const QString& host);
    // Replaces the deployment settings the client works from, so it has to come before the login
    // or the proxy that is meant to use them.
    void aim(Peer peer, const QString& host, Trust trust, Pin pin);
    CalibrationReport passedReport() const;

    // Has to outlive the terminators, which are given the paths of its certificate and key files.
    std::unique_ptr<TestCertificates> certificates_;
    std::unique_ptr<ReferenceService> service_;
    // Filled on demand and shared by all rows, so a terminator's byte count runs on from row to
    // row and only a difference says anything about one row.
    std::map<Peer, std::unique_ptr<TlsTerminator>> terminators_;
    QTcpServer stalling_; // accepts and never answers the handshake
    // Made anew before each test and each data row; logins and reports both take their user, code
    // and serial from it.
    ReferenceService::Account account_;
    // A new folder for each row, so that an outbox opened in it holds no report an earlier row
    // left waiting.
    std::unique_ptr<QTemporaryDir> data_;
};

// A failed check here keeps every test from running, so the tests may take the certificates, the
// service and the stalling server as present.
void TestTlsService::initTestCase() {
    certificates_ = std::make_unique<TestCertificates>();
    QVERIFY2(certificates_->isValid(), qPrintable(certificates_->errorString()));
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    // Port 0 lets the system choose a free port; endpoint() asks the server which one it got.
    QVERIFY(stalling_.listen(QHostAddress::LocalHost, 0));
}

// Runs before every data row as well as every plain test. The tests compare what the service
// received with exact counts such as 0 and 1, so what an earlier row sent is cleared first.
void TestTlsService::init() {
    account_ = service_->addAccount(u"clinic-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()), 13579,
                                    {{u"address"_s, u"3 Quai Est"_s}, {u"email"_s, u"cal@est.example"_s}});
    service_->clearReceived();
    data_ = std::make_unique<QTemporaryDir>();
}

// QTest calls this even when a check made the test return early, so the resets stand here and not
// at the end of a test. A language left at French would break the English texts expected
// elsewhere.
void TestTlsService::cleanup() {
    CurrentLanguage = u"English"_s;
    // The variable belongs to the process and would outlast the row. The row whose CA is trusted
    // nowhere follows rows that set it, and would otherwise still find the test CA.
    qunsetenv("SSL_CERT_FILE");
}

// The terminators go first, because they forward to the service's port.
void TestTlsService::cleanupTestCase() {
    terminators_.clear();
    service_.reset();
}

TlsTerminator& TestTlsService::terminator(Peer peer) {
    auto& t = terminators_[peer];
    if (!t) {
        using Server = TestCertificates::Server;
        // OnlyOldTls presents the Good certificate, so that its refusal can come from the protocol
        // versions alone and not from the certificate.
        static const std::map<Peer, Server> servers{
            {Peer::Good, Server::Good},           {Peer::Expired, Server::Expired},
            {Peer::OtherName, Server::OtherName}, {Peer::SelfSigned, Server::SelfSigned},
            {Peer::UnknownCa, Server::UnknownCa}, {Peer::OnlyOldTls, Server::Good}};
        const Server server = servers.at(peer);
        t = std::make_unique<TlsTerminator>(
            service_->port(), certificates_->certificateFile(server), certificates_->keyFile(server),
            peer == Peer::OnlyOldTls ? TlsTerminator::Protocols::OnlyTls10And11
                                     : TlsTerminator::Protocols::Modern);
    }
    // The terminator may have failed to start; callers check isRunning() before they rely on it.
    return *t;
}

// The host is put into the URL as given, since it is what the client compares with the names in
// the certificate: the same Good terminator is reached once as localhost and once as 127.0.0.1.
QString TestTlsService::endpoint(Peer peer, const QString& host) {
    if (peer == Peer::Stalling)
        return u"https://%1:%2/webservice.php"_s.arg(host).arg(stalling_.serverPort());
    return terminator(peer).endpointUrl(host);
}

// Starts from fresh settings each time, so no CA file or pin carries over from an earlier call.
// Trust::Nowhere matches neither branch and leaves the test CA unknown to the client.
void TestTlsService::aim(Peer peer, const QString& host, Trust trust, Pin pin) {
    DeploymentSettings s = service_->deployment(1500, 5000);
    s.serviceEndpoint = endpoint(peer, host);
    s.serviceRequireTls = true;
    // OpenSSL takes its default CA file from SSL_CERT_FILE. Unlike the settings, it stays set
    // until cleanup().
    if (trust == Trust::SystemStore) qputenv("SSL_CERT_FILE", certificates_->caFile().toLocal8Bit());
    if (trust == Trust::DeploymentFile) s.serviceCaCertificates = certificates_->caFile();
    if (pin != Pin::None)
        s.servicePinnedKey = certificates_->publicKeyPin(
            pin == Pin::Right ? TestCertificates::Server::Good : TestCertificates::Server::SelfSigned);
    SetDeployment(s);
}

// Every call makes a report with a new run id, so two calls stand for two runs. The account's own
// name, serial and code tie it to the user the service knows.
CalibrationReport TestTlsService::passedReport() const {
    CalibrationReport r;
    r.runId = QUuid::createUuid();
    r.userName = account_.userName;
    r.probeSerial = account_.serial;
    r.volumes = {25, 50, 100, 250, 500, 1000};
    r.measuredAt = QDateTime::currentDateTimeUtc();
    r.setUsedcodeOwed = true;
    r.code = account_.code;
    return r;
}

// Most rows differ from the first in one thing only, so that the expected problem has a single
// possible cause.
void TestTlsService::onlyAVerifiedServiceHearsTheClient_data() {
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QString>("host");
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<Pin>("pin");
    QTest::addColumn<LoginOutcome>("login");
    QTest::addColumn<TlsProblem>("problem");
    const auto admitted = LoginOutcome::Admitted;
    const auto refused = LoginOutcome::IdentityUnverified;
    const QString name = u"localhost"_s;
    const QString ip = u"127.0.0.1"_s;
    const auto system = Trust::SystemStore;
    QTest::addRow("good certificate by name")
        << Peer::Good << name << system << Pin::None << admitted << TlsProblem::None;
    QTest::addRow("good certificate by IP")
        << Peer::Good << ip << system << Pin::None << admitted << TlsProblem::None;
    QTest::addRow("expired") << Peer::Expired << name << system << Pin::None << refused
                             << TlsProblem::Expired;
    QTest::addRow("wrong host") << Peer::OtherName << name << system << Pin::None << refused
                                << TlsProblem::OtherName;
    QTest::addRow("self-signed") << Peer::SelfSigned << name << system << Pin::None << refused
                                 << TlsProblem::Untrusted;
    QTest::addRow("unknown CA") << Peer::UnknownCa << name << system << Pin::None << refused
                                << TlsProblem::Untrusted;
    // The same server as in the first row; only the client's trust is missing. The next row
    // restores it through the deployment file and is admitted.
    QTest::addRow("good certificate, CA not trusted")
        << Peer::Good << name << Trust::Nowhere << Pin::None << refused << TlsProblem::Untrusted;
    QTest::addRow("private CA from Service/CaCertificates")
        << Peer::Good << name << Trust::DeploymentFile << Pin::None << admitted << TlsProblem::None;
    QTest::addRow("pinned key right")
        << Peer::Good << name << system << Pin::Right << admitted << TlsProblem::None;
    // The chain and the name are good here, so the pin alone must cause the refusal: a trusted
    // certificate does not make up for a wrong key.
    QTest::addRow("pinned key wrong")
        << Peer::Good << name << system << Pin::Wrong << refused << TlsProblem::WrongKey;
    QTest::addRow("TLS 1.0/1.1 only")
        << Peer::OnlyOldTls << name << system << Pin::None << refused << TlsProblem::NoAgreement;
    // The one row that fails without a TLS problem: no certificate ever arrives to be judged, so
    // the outcome is a timeout.
    QTest::addRow("handshake stalls")
        << Peer::Stalling << name << system << Pin::None << LoginOutcome::TimedOut << TlsProblem::None;
}

// Each row goes through a login and then a report against the same endpoint, and both must agree
// on the outcome.
void TestTlsService::onlyAVerifiedServiceHearsTheClient() {
    QFETCH(Peer, peer);
    QFETCH(QString, host);
    QFETCH(Trust, trust);
    QFETCH(Pin, pin);
    QFETCH(LoginOutcome, login);
    QFETCH(TlsProblem, problem);
    if (peer != Peer::Stalling)
        QVERIFY2(terminator(peer).isRunning(), qPrintable(terminator(peer).errorString()));
    aim(peer, host, trust, pin);
    // Taken before the login, so the later differences cover login and report together. If earlier
    // rows left the Good terminator at 900 bytes and it still stands at 900 after a wrong pin,
    // this row sent 0. Stalling has no terminator to ask.
    const qint64 bytesBefore = peer == Peer::Stalling ? 0 : terminator(peer).requestBytesReceived();
    const auto bytesReceived = [&] {
        return peer == Peer::Stalling ? 0 : terminator(peer).requestBytesReceived() - bytesBefore;
    };

    // At login.
    const LoginResult result =
        RunLoginProcedure(account_.userName, account_.code, QString::number(account_.serial));
    QCOMPARE(result.outcome, login);
    QCOMPARE(result.tlsProblem, problem);
    if (login == LoginOutcome::IdentityUnverified) {
        // The login window shows this text, with the TLS layer's reason behind its details button.
        QVERIFY(TlsProblemMessage(problem).startsWith(
            u"The calibration service's identity could not be verified: "_s));
        QVERIFY2(!result.details.isEmpty(), "no reason for the details");
    }
    if (login != LoginOutcome::Admitted) {
        // Counted at two places: the terminator saw no request bytes, and the service behind it no
        // call.
        QCOMPARE(bytesReceived(), 0);
        QCOMPARE(service_->receivedCalls().size(), 0);
    } else {
        // nginx logs a request just after its reply has gone.
        QVERIFY(QTest::qWaitFor([&] { return bytesReceived() > 0; }, 2000));
    }

    // During a report.
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    // A login that ends without a proxy gets a new one made here, so that the report is tried in
    // refused rows too.
    const PortTypeReference port = result.proxy ? result.proxy : CreateServiceProxy(false, {}, nullptr);
    QVERIFY(port);
    const ScanReport scan = ReportAfterScan(port.get(), outbox, passedReport());
    const QString message = ReportMessage(scan);
    const QString details = ReportDetails(scan);
    // The row's account for docs/tls.md: what reached the service, and what the report left behind.
    const auto account = qScopeGuard([&] {
        // The guard also runs when a failed check returns early, so failing rows are logged as
        // well. It is declared after the outbox and the scan it refers to, and is therefore
        // destroyed before them.
        qInfo("login %d, report %d, request bytes received %lld, reports waiting %d; %s", int(result.outcome),
              int(scan.report.fate), bytesReceived(), outbox.waitingCount(), qPrintable(result.details));
    });
    // An empty message means the operator is told of no trouble after a delivered report.
    if (login == LoginOutcome::Admitted) {
        QCOMPARE(scan.report.fate, ReportFate::Delivered);
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(outbox.waitingCount(), 0);
        QCOMPARE(service_->receivedCalibrations().size(), 1);
        return;
    }
    QCOMPARE(scan.report.fate, ReportFate::Owed);
    QCOMPARE(scan.report.failures.size(), 1); // the first call; nothing more was tried
    QCOMPARE(scan.report.failures.first().tlsProblem, problem);
    // Problem None gets this far only in the stalling row, whose failure is told apart by its kind
    // instead.
    if (problem != TlsProblem::None) {
        QVERIFY2(message.startsWith(TlsProblemSentence(problem)), qPrintable(message));
        QVERIFY2(details.contains(scan.report.failures.first().tlsReason), qPrintable(details));
    } else {
        QCOMPARE(scan.report.failures.first().kind, ServiceErrorKind::Timeout);
    }
    // Holds for refused and stalled rows alike: whatever the cause, the operator learns that the
    // results are not lost.
    QVERIFY2(message.contains(u"They are kept on this computer and will be sent after the next login"_s),
             qPrintable(message));
    QCOMPARE(outbox.waitingCount(), 1);
    QCOMPARE(bytesReceived(), 0);
    QCOMPARE(service_->receivedCalls().size(), 0);
}

// Both halves trust the CA through the deployment file, so the certificate is all that changes
// between the refusal and the good login. The outbox object is the same throughout.
void TestTlsService::refusedReportGoesOutAtTheNextGoodLogin() {
    QVERIFY2(terminator(Peer::Expired).isRunning(), qPrintable(terminator(Peer::Expired).errorString()));
    QVERIFY2(terminator(Peer::Good).isRunning(), qPrintable(terminator(Peer::Good).errorString()));
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    aim(Peer::Expired, u"localhost"_s, Trust::DeploymentFile, Pin::None);
    const ScanReport refused =
        ReportAfterScan(CreateServiceProxy(false, {}, nullptr).get(), outbox, passedReport());
    QCOMPARE(refused.report.fate, ReportFate::Owed);
    QCOMPARE(outbox.waitingCount(), 1);

    // The clinic renews the certificate: the next login sends what waited, once.
    aim(Peer::Good, u"localhost"_s, Trust::DeploymentFile, Pin::None);
    const LoginResult login =
        RunLoginProcedure(account_.userName, account_.code, QString::number(account_.serial));
    QCOMPARE(login.outcome, LoginOutcome::Admitted);
    // The login does not send the waiting report by itself in this test; this call does, over the
    // proxy the login obtained.
    const FlushOutcome flush = SendOwedReports(login.proxy.get(), outbox);
    QCOMPARE(flush.sent, 1);
    QCOMPARE(outbox.waitingCount(), 0);
    QCOMPARE(service_->receivedCalibrations().size(), 1);
}

// The CA is trusted here, which leaves the other name as the only reason for refusal and so fixes
// which French sentence must appear.
void TestTlsService::refusalIsToldInFrench() {
    QVERIFY2(terminator(Peer::OtherName).isRunning(), qPrintable(terminator(Peer::OtherName).errorString()));
    aim(Peer::OtherName, u"localhost"_s, Trust::DeploymentFile, Pin::None);
    CurrentLanguage = u"French"_s;
    const LoginResult result =
        RunLoginProcedure(account_.userName, account_.code, QString::number(account_.serial));
    QCOMPARE(result.outcome, LoginOutcome::IdentityUnverified);
    QCOMPARE(
        TlsProblemMessage(result.tlsProblem),
        u"L'identité du service de calibration n'a pas pu être vérifiée : le certificat est établi pour un "
        u"autre nom. Rien ne lui a été envoyé. Prévenez la personne qui s'occupe de l'installation de ce "
        u"programme."_s);
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    const ScanReport scan = ReportAfterScan(result.proxy.get(), outbox, passedReport());
    // Only the beginning is compared, because a report's message goes on differently from the
    // login's.
    QVERIFY2(
        ReportMessage(scan).startsWith(u"L'identité du service de calibration n'a pas pu être vérifiée"_s),
        qPrintable(ReportMessage(scan)));
    QVERIFY2(
        ReportDetails(scan).contains(u"La connexion sécurisée a été refusée pour la raison suivante : "_s),
        qPrintable(ReportDetails(scan)));
}

// A warning is due for plain http to any host that is not this computer.
void TestTlsService::plainHttpIsWarnedOfOnlyAcrossANetwork_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("warned");
    QTest::addRow("127.0.0.1") << u"http://127.0.0.1:8080/webservice.php"_s << false;
    QTest::addRow("127.1.2.3") << u"http://127.1.2.3/webservice.php"_s << false;
    QTest::addRow("::1") << u"http://[::1]:8080/webservice.php"_s << false;
    // Host names do not distinguish case, so this is still the local machine.
    QTest::addRow("localhost") << u"http://LocalHost/webservice.php"_s << false;
    QTest::addRow("a name") << u"http://calibration.harmeld.example/webservice.php"_s << true;
    // Guards against a test of the prefix alone: the host must be localhost as a whole.
    QTest::addRow("a name that starts like loopback") << u"http://localhost.clinic.example/ws.php"_s << true;
    // An address from a private range still lies across a network, so it is warned of.
    QTest::addRow("an address") << u"http://10.1.2.3:8080/webservice.php"_s << true;
    QTest::addRow("https") << u"https://calibration.harmeld.example/webservice.php"_s << false;
}

// Judges the URL alone; nothing is connected, so the hosts in the table need not exist.
void TestTlsService::plainHttpIsWarnedOfOnlyAcrossANetwork() {
    QFETCH(QString, endpoint);
    QFETCH(bool, warned);
    QCOMPARE(IsPlainHttpAcrossANetwork(QUrl(endpoint)), warned);
}

// Runs under a QCoreApplication, which gives the sockets their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestTlsService)
#include "tst_tls_service.moc"
