// The reference service itself: its description, its resources, its storage and its administration.
#include "tests/service/ReferenceService.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
};

Answer Fetch(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
             const QByteArray& hostHeader = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (!hostHeader.isEmpty()) request.setRawHeader("Host", hostHeader);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, verb, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

QByteArray LoginRequest(const QString& user, const QString& code, qint64 probe) {
    auto esc = [](const QString& s) { return s.toHtmlEscaped().toUtf8(); };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope "
           "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><e:Body><m:login xmlns:m=\"urn:any\">"
           "<username xsi:type=\"xsd:string\">" +
           esc(user) + "</username><password>" + esc(code) + "</password><probe_id>" +
           QByteArray::number(probe) + "</probe_id></m:login></e:Body></e:Envelope>";
}

} // namespace

class TestReferenceService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void descriptionNamesTheRequestedHost();
    void descriptionIgnoresAHostileHostHeader();
    void onlyTheEndpointExists();
    void loginIsDecidedByAccountCodeAndProbe();
    void inputIsStoredAsDataNotAsSql();
    void adminRejectsUnknownModesAndOperations();
    void listensOnLoopbackOnly();
    void scriptStartsGivesADemoAccountAndStops();

private:
    std::unique_ptr<ReferenceService> service_;
};

void TestReferenceService::initTestCase() {
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
}

void TestReferenceService::init() {
    service_->clearFailure();
    service_->clearReceived();
}

void TestReferenceService::descriptionNamesTheRequestedHost() {
    const Answer a = Fetch("GET", QUrl(service_->endpointUrl() + u"?wsdl"_s));
    QCOMPARE(a.status, 200);
    const QByteArray ns = "http://" + service_->host().toLatin1() + "/webservice.php";
    QVERIFY(a.body.contains("targetNamespace=\"" + ns + '"'));
    QVERIFY(a.body.contains("<soap:address location=\"" + ns + "\"/>"));
    QVERIFY(a.body.contains("soapAction=\"" + ns + "#getCityzip\""));
    QVERIFY(!a.body.contains("@HOST@"));
}

void TestReferenceService::descriptionIgnoresAHostileHostHeader() {
    const Answer a = Fetch("GET", QUrl(service_->endpointUrl() + u"?wsdl"_s), {},
                           "evil\"><x:inject xmlns:x=\"urn:x\"/><a b=\"");
    QCOMPARE(a.status, 200);
    QVERIFY(!a.body.contains("inject"));
    QVERIFY(a.body.contains("http://127.0.0.1:" + QByteArray::number(service_->port()) + "/webservice.php"));
}

void TestReferenceService::onlyTheEndpointExists() {
    const QString base = u"http://"_s + service_->host();
    QCOMPARE(Fetch("GET", QUrl(base + u"/Store.php"_s)).status, 404);
    QCOMPARE(Fetch("GET", QUrl(base + u"/service.sqlite"_s)).status, 404);
    QCOMPARE(Fetch("DELETE", QUrl(service_->endpointUrl())).status, 405);
}

void TestReferenceService::loginIsDecidedByAccountCodeAndProbe() {
    const auto account = service_->addAccount(u"carol"_s, 1001);
    const QUrl url(service_->endpointUrl());
    QVERIFY(
        Fetch("POST", url, LoginRequest(u"carol"_s, account.code, 1001)).body.contains(">passed</return>"));
    QVERIFY(
        Fetch("POST", url, LoginRequest(u"carol"_s, account.code, 1002)).body.contains(">failed</return>"));
    QVERIFY(
        Fetch("POST", url, LoginRequest(u"Carol"_s, account.code, 1001)).body.contains(">failed</return>"));
    service_->markCodeUsed(u"carol"_s, account.code);
    QVERIFY(
        Fetch("POST", url, LoginRequest(u"carol"_s, account.code, 1001)).body.contains(">failed</return>"));
    const QJsonArray calls = service_->receivedCalls();
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[1][u"arguments"_s].toArray(), (QJsonArray{u"carol"_s, account.code, 1002}));
}

void TestReferenceService::inputIsStoredAsDataNotAsSql() {
    const QString user = u"x'); DELETE FROM accounts; --"_s;
    const auto account = service_->addAccount(user, 2002, {{u"email"_s, u"a' OR '1'='1"_s}});
    const QUrl url(service_->endpointUrl());
    QVERIFY(Fetch("POST", url, LoginRequest(user, account.code, 2002)).body.contains(">passed</return>"));
    QVERIFY(
        Fetch("POST", url, LoginRequest(u"carol' --"_s, u"' OR 1=1 --"_s, 1001)).body.contains(">failed<"));
    QCOMPARE(service_->admin({u"account"_s, user}).object()[u"email"_s].toString(), u"a' OR '1'='1"_s);
}

void TestReferenceService::adminRejectsUnknownModesAndOperations() {
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, service_->setFailure(u"explode"_s));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, service_->setFailure(u"fault"_s, u"getCityZip"_s));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, service_->issueCode(u"nobody at all"_s));
    service_->setFailure(u"delay"_s, u"login"_s, u"5"_s);
    const QJsonObject failure =
        service_->admin({u"fail"_s, u"reply"_s, u"--value="_s}).object()[u"failure"_s].toObject();
    QCOMPARE(failure[u"mode"_s].toString(), u"reply"_s);
    QVERIFY(failure[u"operation"_s].isNull());
    QCOMPARE(failure[u"value"_s].toString(), QString());
}

void TestReferenceService::listensOnLoopbackOnly() {
    QHostAddress outside;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) {
            outside = a;
            break;
        }
    }
    if (outside.isNull()) QSKIP("this machine has no address besides loopback");
    QTcpSocket socket;
    socket.connectToHost(outside, service_->port());
    QVERIFY(!socket.waitForConnected(1000));
}

void TestReferenceService::scriptStartsGivesADemoAccountAndStops() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto run = [&](const QStringList& args, QByteArray* out) {
        QProcess p;
        p.start(u"bash"_s,
                QStringList{QStringLiteral(KPW_SERVICE_SCRIPT)} + args + QStringList{u"--dir"_s, dir.path()});
        p.waitForFinished(30000);
        *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QByteArray out;
    QCOMPARE(run({u"start"_s, u"--demo"_s}, &out), 0);
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray& line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0) values.insert(line.left(eq), line.mid(eq + 1));
    }
    const quint16 port = values.value("port").toUShort();
    QVERIFY2(port != 0, out.constData());
    QCOMPARE(values.value("url"), "http://127.0.0.1:" + values.value("port") + "/webservice.php");
    const Answer a =
        Fetch("POST", QUrl(QString::fromLatin1(values.value("url"))),
              LoginRequest(QString::fromUtf8(values.value("user")), QString::fromUtf8(values.value("code")),
                           values.value("serial").toLongLong()));
    QVERIFY2(a.body.contains(">passed</return>"), a.body.constData());

    QCOMPARE(run({u"stop"_s}, &out), 0);
    QCOMPARE(run({u"status"_s}, &out), 1);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(500));
}

QTEST_GUILESS_MAIN(TestReferenceService)
#include "tst_ReferenceService.moc"
