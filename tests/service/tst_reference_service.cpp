// The reference service itself: its description, its resources, its storage and its administration.
#include "tests/service/ReferenceService.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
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

// An RPC request whose parts are given as written: name, xsi:type (empty: none) and text.
struct Part {
    QByteArray name;
    QByteArray type;
    QByteArray text;
};

QByteArray Request(const QByteArray& operation, const QList<Part>& parts) {
    QByteArray body;
    for (const Part& p : parts) {
        const QByteArray type = p.type.isEmpty() ? QByteArray() : " xsi:type=\"" + p.type + '"';
        body += '<' + p.name + type + '>' + p.text + "</" + p.name + '>';
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope "
           "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><e:Body><m:" +
           operation + " xmlns:m=\"urn:any\">" + body + "</m:" + operation + "></e:Body></e:Envelope>";
}

QByteArray CalibrationRequest(const QString& user, qint64 probe, const QList<qint64>& results) {
    QList<Part> parts{{"username", "xsd:string", user.toHtmlEscaped().toUtf8()},
                      {"probeID", "xsd:long", QByteArray::number(probe)}};
    for (int i = 0; i < results.size(); ++i)
        parts.append({"result" + QByteArray::number(i), "xsd:long", QByteArray::number(results[i])});
    return Request("calibration", parts);
}

QByteArray FaultString(const QByteArray& reply) {
    const qsizetype start = reply.indexOf("<faultstring>");
    const qsizetype end = reply.indexOf("</faultstring>");
    return start < 0 || end < start ? QByteArray() : reply.mid(start + 13, end - start - 13);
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

    void descriptionNamesTheServiceAddress();
    void descriptionIgnoresAHostileHostHeader();
    void oneDescriptionWhateverTheHostHeader();
    void onlyTheEndpointExists();
    void loginIsDecidedByAccountCodeAndProbe();
    void inputIsStoredAsDataNotAsSql();
    void requestsAboveOneMebibyteAreRefusedUnstored_data();
    void requestsAboveOneMebibyteAreRefusedUnstored();
    void longPartsAcceptOnlyIntegers_data();
    void longPartsAcceptOnlyIntegers();
    void calibrationNeedsAUserWhoLoggedInWithTheProbe_data();
    void calibrationNeedsAUserWhoLoggedInWithTheProbe();
    void callLogCutsLongArguments();
    void repeatedCalibrationIsMarkedAsDuplicate();
    void adminRejectsUnknownModesAndOperations();
    void listensOnLoopbackOnly();
    void scriptStartsGivesADemoAccountKeepsRequestsAndStops();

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

void TestReferenceService::descriptionNamesTheServiceAddress() {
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

// Every Host header gets the same description, and the service keeps one description file for its
// SOAP server however many hosts were named.
void TestReferenceService::oneDescriptionWhateverTheHostHeader() {
    const QUrl url(service_->endpointUrl());
    const QByteArray expected = Fetch("GET", QUrl(service_->endpointUrl() + u"?wsdl"_s)).body;
    QVERIFY(expected.contains("location=\"" + url.toString().toLatin1() + '"'));
    for (int i = 0; i < 20; ++i) {
        const QByteArray host = "host-" + QByteArray::number(i) + ".example:" + QByteArray::number(1000 + i);
        QCOMPARE(Fetch("GET", QUrl(service_->endpointUrl() + u"?wsdl"_s), {}, host).body, expected);
        QVERIFY(Fetch("POST", url, LoginRequest(u"nobody"_s, u"x"_s, i), host).body.contains(">failed<"));
    }
    const QStringList descriptions =
        QDir(service_->databaseFolder()).entryList({u"*.wsdl"_s, u"*.tmp"_s}, QDir::Files);
    QCOMPARE(descriptions, QStringList{u"description.wsdl"_s});
    QCOMPARE(service_->receivedCalls().size(), 20);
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

void TestReferenceService::requestsAboveOneMebibyteAreRefusedUnstored_data() {
    QTest::addColumn<qint64>("overLimit"); // bytes beyond 1 MiB
    QTest::addColumn<int>("status");
    QTest::addRow("exactly 1 MiB is answered") << qint64(0) << 200;
    QTest::addRow("one byte more") << qint64(1) << 413;
    QTest::addRow("64 MiB") << qint64(63) * 1024 * 1024 << 413;
}

void TestReferenceService::requestsAboveOneMebibyteAreRefusedUnstored() {
    QFETCH(qint64, overLimit);
    QFETCH(int, status);
    const QByteArray empty = Request("getEmail", {{"username", "xsd:string", ""}});
    const qint64 size = qint64{1024} * 1024 + overLimit;
    const QByteArray request =
        Request("getEmail", {{"username", "xsd:string", QByteArray(size - empty.size(), 'u')}});
    QCOMPARE(request.size(), size);

    const Answer a = Fetch("POST", QUrl(service_->endpointUrl()), request);
    QCOMPARE(a.status, status);
    const QJsonArray calls = service_->receivedCalls();
    QCOMPARE(calls.size(), status == 200 ? 1 : 0);
}

void TestReferenceService::longPartsAcceptOnlyIntegers_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("integer") << QByteArray("xsd:long") << QByteArray("4004") << true;
    QTest::addRow("signed, leading zeros, spaces")
        << QByteArray("xsd:long") << QByteArray(" +004004 ") << true;
    QTest::addRow("no xsi:type") << QByteArray() << QByteArray("4004") << true;
    QTest::addRow("smallest long") << QByteArray("xsd:long") << QByteArray("-9223372036854775808") << true;
    QTest::addRow("fraction") << QByteArray("xsd:long") << QByteArray("4004.9") << false;
    QTest::addRow("exponent") << QByteArray("xsd:long") << QByteArray("4.004e3") << false;
    QTest::addRow("trailing text") << QByteArray("xsd:long") << QByteArray("4004 ml") << false;
    QTest::addRow("empty") << QByteArray("xsd:long") << QByteArray() << false;
    QTest::addRow("beyond 64 bits") << QByteArray("xsd:long") << QByteArray("9223372036854775808") << false;
    QTest::addRow("declared a double") << QByteArray("xsd:double") << QByteArray("4004.9") << false;
    QTest::addRow("declared a string") << QByteArray("xsd:string") << QByteArray("4004") << false;
}

// Shown on a probe number and on a result: a refused part is a fault, and nothing is stored.
void TestReferenceService::longPartsAcceptOnlyIntegers() {
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    const auto account = service_->addAccount(u"dave"_s, 4004);
    const QUrl url(service_->endpointUrl());
    const QList<Part> login{{"username", "xsd:string", "dave"},
                            {"password", "xsd:string", account.code.toUtf8()},
                            {"probe_id", type, text}};
    const Answer a = Fetch("POST", url, Request("login", login));
    if (accepted) {
        QCOMPARE(a.status, 200);
        QVERIFY(a.body.contains("</return>"));
    } else {
        QCOMPARE(a.status, 500);
        QCOMPARE(FaultString(a.body), "probe_id is not an xsd:long integer");
    }

    QVERIFY(Fetch("POST", url, LoginRequest(u"dave"_s, account.code, 4004)).body.contains(">passed<"));
    QList<Part> calibration{{"username", "xsd:string", "dave"}, {"probeID", "xsd:long", "4004"}};
    for (int i = 0; i < 5; ++i)
        calibration.append({"result" + QByteArray::number(i), "xsd:long", QByteArray::number(100 + i)});
    calibration.append({"result5", type, text});
    const Answer c = Fetch("POST", url, Request("calibration", calibration));
    QCOMPARE(c.status, accepted ? 200 : 500);
    QCOMPARE(service_->receivedCalibrations().size(), accepted ? 1 : 0);
    if (!accepted) QCOMPARE(FaultString(c.body), "result5 is not an xsd:long integer");
}

void TestReferenceService::calibrationNeedsAUserWhoLoggedInWithTheProbe_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("loginProbe"); // 0: no login
    QTest::addColumn<qint64>("calibratedProbe");
    QTest::addColumn<QByteArray>("fault"); // empty: stored
    QTest::addRow("logged in with the probe") << u"erin"_s << qint64(5005) << qint64(5005) << QByteArray();
    QTest::addRow("unknown user") << u"nobody at all"_s << qint64(0) << qint64(5005)
                                  << QByteArray("unknown user");
    QTest::addRow("never logged in") << u"erin"_s << qint64(0) << qint64(5005)
                                     << QByteArray("this user never logged in with this probe");
    QTest::addRow("logged in with another probe") << u"erin"_s << qint64(5006) << qint64(5005)
                                                  << QByteArray("this user never logged in with this probe");
}

void TestReferenceService::calibrationNeedsAUserWhoLoggedInWithTheProbe() {
    QFETCH(QString, user);
    QFETCH(qint64, loginProbe);
    QFETCH(qint64, calibratedProbe);
    QFETCH(QByteArray, fault);
    // A fresh account per row: logins are remembered for good.
    const QString name = u"erin-%1"_s.arg(QString::fromUtf8(QTest::currentDataTag()));
    const auto account = service_->addAccount(name, 5005);
    service_->addProbe(name, 5006);
    const QUrl url(service_->endpointUrl());
    if (loginProbe != 0)
        QVERIFY(Fetch("POST", url, LoginRequest(name, account.code, loginProbe)).body.contains(">passed<"));
    // The code is spent before the report, as a passed calibration does; the login still counts.
    service_->markCodeUsed(name, account.code);

    const QString calibratedUser = user == u"erin"_s ? name : user;
    const Answer a =
        Fetch("POST", url, CalibrationRequest(calibratedUser, calibratedProbe, {1, 2, 3, 4, 5, 6}));
    QCOMPARE(a.status, fault.isEmpty() ? 200 : 500);
    QCOMPARE(FaultString(a.body), fault);
    QCOMPARE(service_->receivedCalibrations().size(), fault.isEmpty() ? 1 : 0);
    const QJsonArray calls = service_->receivedCalls();
    QCOMPARE(calls.last()[u"operation"_s].toString(), u"calibration"_s); // refused, but logged
}

void TestReferenceService::callLogCutsLongArguments() {
    // Two-byte characters, so a cut in the middle of one would show as invalid text.
    const QString longName = QString(5000, QChar(0xE9));
    QCOMPARE(Fetch("POST", QUrl(service_->endpointUrl()), LoginRequest(longName, u"code"_s, 7)).status, 200);
    const QJsonArray arguments = service_->receivedCalls()[0][u"arguments"_s].toArray();
    const QString logged = arguments[0].toString();
    QCOMPARE(logged, QString(128, QChar(0xE9)) + QChar(0x2026));
    QCOMPARE(arguments[1].toString(), u"code"_s); // short ones as they came
    QCOMPARE(arguments[2].toInteger(), 7);
}

void TestReferenceService::repeatedCalibrationIsMarkedAsDuplicate() {
    const auto account = service_->addAccount(u"frank"_s, 6006);
    const QUrl url(service_->endpointUrl());
    QVERIFY(Fetch("POST", url, LoginRequest(u"frank"_s, account.code, 6006)).body.contains(">passed<"));
    const QList<qint64> results{25, 50, 100, 250, 500, 1000};
    QVERIFY(Fetch("POST", url, CalibrationRequest(u"frank"_s, 6006, results)).body.contains(">stored<"));
    QVERIFY(Fetch("POST", url, CalibrationRequest(u"frank"_s, 6006, {25, 50, 100, 250, 500, 999}))
                .body.contains(">stored<"));
    QVERIFY(Fetch("POST", url, CalibrationRequest(u"frank"_s, 6006, results)).body.contains(">stored<"));
    const QJsonArray stored = service_->receivedCalibrations();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored[0][u"duplicate"_s].toBool(), false);
    QCOMPARE(stored[1][u"duplicate"_s].toBool(), false); // other values
    QCOMPARE(stored[2][u"duplicate"_s].toBool(), true);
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

void TestReferenceService::scriptStartsGivesADemoAccountKeepsRequestsAndStops() {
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
    const QString requests = dir.filePath(u"requests"_s);
    QCOMPARE(run({u"start"_s, u"--demo"_s, u"--request-log"_s, requests}, &out), 0);
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray& line : out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) values.insert(line.left(eq), line.mid(eq + 1));
    }
    const quint16 port = values.value("port").toUShort();
    QVERIFY2(port != 0, out.constData());
    QCOMPARE(values.value("url"), "http://127.0.0.1:" + values.value("port") + "/webservice.php");
    const QByteArray login =
        LoginRequest(QString::fromUtf8(values.value("user")), QString::fromUtf8(values.value("code")),
                     values.value("serial").toLongLong());
    const Answer a = Fetch("POST", QUrl(QString::fromLatin1(values.value("url"))), login);
    QVERIFY2(a.body.contains(">passed</return>"), a.body.constData());
    Fetch("GET", QUrl(QString::fromLatin1(values.value("url") + "?wsdl")));
    // Each request kept as it came, in arrival order: request line, headers, the body byte for byte.
    QCOMPARE(QDir(requests).entryList(QDir::Files), (QStringList{u"0001.http"_s, u"0002.http"_s}));
    QFile first(QDir(requests).filePath(u"0001.http"_s));
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray kept = first.readAll();
    QVERIFY2(kept.startsWith("POST /webservice.php HTTP/1.1\r\n"), kept.constData());
    QVERIFY2(kept.contains("\r\nHost: 127.0.0.1:" + values.value("port") + "\r\n"), kept.constData());
    QVERIFY2(kept.endsWith("\r\n\r\n" + login), kept.constData());
    QFile second(QDir(requests).filePath(u"0002.http"_s));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QVERIFY(second.readAll().startsWith("GET /webservice.php?wsdl HTTP/1.1\r\n"));

    QCOMPARE(run({u"stop"_s}, &out), 0);
    QCOMPARE(run({u"status"_s}, &out), 1);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(500));
}

QTEST_GUILESS_MAIN(TestReferenceService)
#include "tst_reference_service.moc"
