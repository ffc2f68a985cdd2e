// The binding against the reference service: every operation on the wire, every kind of failure, the
// time-outs, the proxy's construction, and what may run while a call waits.
#include "common/DeploymentSettings.h"
#include "tests/service/CloseAfterReadServer.h"
#include "tests/service/ReferenceService.h"
#include "webservice/CalibrationService.h"
#include "webservice/HttpTransport.h"
#include "webservice/SoapPortType.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

// Runs the SOAP proxy against real local servers and checks both ends of each exchange: what the
// caller got back or caught, and what the server recorded. Most tests share one ReferenceService;
// those needing a broken peer start a small server of their own. The process-wide deployment
// settings steer it all, so SetDeployment() has to run before Proxy(), which builds its endpoint
// and time-outs from them. init() restores the settings and clears injected failures and records
// before each test function and data row, so a test may change them without undoing it. The
// account and probe logins from initTestCase() last for the whole run.
Q_DECLARE_METATYPE(NS_webservice::ServiceErrorKind)
Q_DECLARE_METATYPE(CloseAfterReadServer::Reply)

namespace {

// Holds letters beyond Latin-1 (Ł, ź) as well as the characters XML reserves, so sending this name
// tests both the encoding and the escaping of the request.
const QString User = u"Zoë Ærø-Łódź <&\">"_s;
const qint64 Serial = 54321;
// A probe number beyond 32 bits, which the calibration row sends.
const qint64 BigSerial = (qint64(1) << 32) + 17;

// Builds a fresh proxy from the deployment settings in force at this moment: no service
// description, no explicit address, and a transport the proxy creates for itself. A missing proxy
// ends the program, because callers dereference the result unchecked; tests that expect an empty
// proxy call CreateServiceProxy() directly.
QSharedPointer<SoapPortType> Proxy() {
    auto proxy = qSharedPointerDynamicCast<SoapPortType>(CreateServiceProxy(false, QString(), nullptr));
    if (!proxy) qFatal("no proxy for the reference service");
    return proxy;
}

// Gives the arguments the form in which the service reports them: strings stay strings, anything
// else becomes an integer. The qint64 goes into QJsonValue without passing through double, so even
// the largest 64-bit value compares exactly.
QJsonArray ToJson(const QList<QVariant>& args) {
    QJsonArray out;
    for (const QVariant& v : args)
        out << (v.typeId() == QMetaType::QString ? QJsonValue(v.toString()) : QJsonValue(v.toLongLong()));
    return out;
}

// Counts the events of the kinds a click or a key press delivers.
class InputRecorder : public QObject {
public:
    int input = 0;
    int other = 0;

protected:
    // Counted events stop here; all others must still reach QObject::event(), which handles
    // deferred deletes and queued calls.
    bool event(QEvent* e) override {
        if (e->isInputEvent()) {
            ++input;
            return true;
        }
        if (e->type() == QEvent::User) {
            ++other;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

// QTest runs the private slots in the order of declaration and uses a slot ending in _data to fill
// the rows for its namesake. initTestCase, init and cleanupTestCase are names it treats specially,
// so renaming one would turn it into an ordinary test.
class TestServiceCalls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void everyOperationRoundTrips_data();
    void everyOperationRoundTrips();
    void calibrationKeepsSixtyFourBitResults();

    void misbehavingServiceRaisesAnError_data();
    void misbehavingServiceRaisesAnError();
    void failureOfOneOperationLeavesTheOthers();
    void slowServiceTimesOut();
    void unreachableServiceIsATransportError();
    void connectionThatNeverOpensTimesOut();
    void httpsEndpointKeepsTheHttpNamespace();
    void connectionClosedBeforeTheReplyFailsTheCallOnce_data();
    void connectionClosedBeforeTheReplyFailsTheCallOnce();
    void charsetOfTheHttpHeaderReachesTheReader();

    void proxyPostsToTheDeploymentEndpoint();
    void proxyWithoutTimeOutSettingsKeepsTheDefaults();
    void proxyCanReadItsEndpointFromTheServiceDescription();
    void proxyWithoutServiceDescriptionIsEmpty();
    void proxyWithUnusableAddressIsEmpty();
    void proxyOwnsOnlyTheTransportItCreated();

    void callLetsTimersRunButHoldsBackInput();

private:
    // Lives from initTestCase() to cleanupTestCase(), so it is created and destroyed while the
    // application object exists.
    std::unique_ptr<ReferenceService> service_;
};

// A failed check here makes QTest skip the test functions, which could not work without the
// service, the account and the two logins.
void TestServiceCalls::initTestCase() {
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    const auto account = service_->addAccount(User, Serial,
                                              {{u"address"_s, u"Rue de l'Église 3 <b>"_s},
                                               {u"cityzip"_s, u"75011 Paris"_s},
                                               {u"facility"_s, u"Clinique Saint-Æthelred & Co"_s},
                                               {u"country"_s, u"Ísland"_s},
                                               {u"email"_s, u"zoe@clinic.example"_s}});
    // The service takes calibrations only for probes their user has logged in with.
    service_->addProbe(User, BigSerial);
    SetDeployment(service_->deployment(2000, 5000));
    // Both logins are needed later: the calibration row sends BigSerial, while
    // calibrationKeepsSixtyFourBitResults() sends Serial.
    QCOMPARE(Proxy()->login(User, account.code, Serial), u"passed"_s);
    QCOMPARE(Proxy()->login(User, account.code, BigSerial), u"passed"_s);
}

// Runs before each data row too. Clearing the records also drops the logins of initTestCase(), so
// tests can expect exactly one received call. The two numbers are the connect and transfer
// time-outs in milliseconds.
void TestServiceCalls::init() {
    SetDeployment(service_->deployment(2000, 5000));
    service_->clearFailure();
    service_->clearReceived();
}

void TestServiceCalls::cleanupTestCase() {
    service_.reset();
}

void TestServiceCalls::everyOperationRoundTrips_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<QVariant>>("args");
    QTest::addColumn<QString>("expected");

    const qint64 big = BigSerial;
    // A refusal by the service, such as a wrong code here or an unknown one in setUsedcode, is an
    // ordinary return value and not a ServiceError.
    QTest::newRow("login") << u"login"_s << QList<QVariant>{User, u"wrong"_s, Serial} << u"failed"_s;
    // BigSerial is 4294967313; cut to 32 bits it would arrive as 17. The other arguments add a
    // negative number beyond 32 bits, zero, -1 and the largest qint64.
    QTest::newRow("calibration") << u"calibration"_s
                                 << QList<QVariant>{User,       big,
                                                    big + 1,    big + 2,
                                                    -big,       qint64(0),
                                                    qint64(-1), std::numeric_limits<qint64>::max()}
                                 << u"stored"_s;
    QTest::newRow("setUsedcode") << u"setUsedcode"_s << QList<QVariant>{User, u"no such code"_s}
                                 << u"unknown code"_s;
    QTest::newRow("getAddress") << u"getAddress"_s << QList<QVariant>{User} << u"Rue de l'Église 3 <b>"_s;
    QTest::newRow("getCityzip") << u"getCityzip"_s << QList<QVariant>{User} << u"75011 Paris"_s;
    QTest::newRow("getFacility") << u"getFacility"_s << QList<QVariant>{User}
                                 << u"Clinique Saint-Æthelred & Co"_s;
    QTest::newRow("getCountry") << u"getCountry"_s << QList<QVariant>{User} << u"Ísland"_s;
    QTest::newRow("getEmail") << u"getEmail"_s << QList<QVariant>{User} << u"zoe@clinic.example"_s;
    // An unknown user gives an empty string without an error. QString compares null and empty as
    // equal, so the row accepts either.
    QTest::newRow("getEmail, unknown user") << u"getEmail"_s << QList<QVariant>{u"nobody"_s} << QString();
    QTest::newRow("getFirmware") << u"getFirmware"_s << QList<QVariant>{User} << u"201"_s;
}

void TestServiceCalls::everyOperationRoundTrips() {
    QFETCH(QString, operation);
    QFETCH(QList<QVariant>, args);
    QFETCH(QString, expected);

    // Goes through the generic call() by operation name; other tests use the typed methods such as
    // getCountry().
    QCOMPARE(Proxy()->call(operation, args), expected);
    const QJsonArray calls = service_->receivedCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0][u"operation"_s].toString(), operation);
    QCOMPARE(calls[0][u"arguments"_s].toArray(), ToJson(args));
}

void TestServiceCalls::calibrationKeepsSixtyFourBitResults() {
    // 5 * 2^33 is 42949672960, whose low 32 bits are all zero: a result cut to 32 bits would be
    // stored as 0, and base + 4 as 4.
    const qint64 base = qint64(5) << 33;
    QCOMPARE(Proxy()->calibration(User, Serial, base, base + 1, base + 2, base + 3, base + 4, -base),
             u"stored"_s);
    const QJsonArray stored = service_->receivedCalibrations();
    QCOMPARE(stored.size(), 1);
    const QJsonObject row = stored[0].toObject();
    QCOMPARE(row[u"username"_s].toString(), User);
    QCOMPARE(row[u"probe_id"_s].toInteger(), Serial);
    QCOMPARE(row[u"result0"_s].toInteger(), base);
    QCOMPARE(row[u"result4"_s].toInteger(), base + 4);
    QCOMPARE(row[u"result5"_s].toInteger(), -base);
    QVERIFY(!row[u"received_at"_s].toString().isEmpty());
}

// The meaning of value depends on the mode: the fault text for "fault", a size for the two
// oversized modes, and unused by the checks otherwise.
void TestServiceCalls::misbehavingServiceRaisesAnError_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("value");
    QTest::addColumn<ServiceErrorKind>("kind");

    QTest::newRow("SOAP fault") << u"fault"_s << u"account suspended"_s << ServiceErrorKind::Fault;
    QTest::newRow("HTTP 500 without a fault") << u"http500"_s << QString() << ServiceErrorKind::Http;
    QTest::newRow("malformed") << u"malformed"_s << QString() << ServiceErrorKind::Malformed;
    QTest::newRow("truncated") << u"truncated"_s << QString() << ServiceErrorKind::Malformed;
    QTest::newRow("reply of another operation") << u"wrongop"_s << QString() << ServiceErrorKind::Malformed;
    QTest::newRow("DTD and entity") << u"dtd"_s << QString() << ServiceErrorKind::Malformed;
    QTest::newRow("declared gzip, not decompressible")
        << u"badgzip"_s << QString() << ServiceErrorKind::Malformed;
    QTest::newRow("4 MiB, length not declared")
        << u"oversized"_s << QString::number(4 << 20) << ServiceErrorKind::Malformed;
    // The same size with and without a declared length, since the limit must hold both when the
    // header announces the size and when it only shows as the bytes arrive.
    QTest::newRow("4 MiB, length declared")
        << u"oversized-declared"_s << QString::number(4 << 20) << ServiceErrorKind::Malformed;
    // 1048577, one more than 1 MiB, so raising the limit even slightly makes this row fail.
    QTest::newRow("just above 1 MiB")
        << u"oversized"_s << QString::number((1 << 20) + 1) << ServiceErrorKind::Malformed;
}

void TestServiceCalls::misbehavingServiceRaisesAnError() {
    QFETCH(QString, mode);
    QFETCH(QString, value);
    QFETCH(ServiceErrorKind, kind);

    // The empty operation name does not restrict the failure to one operation; compare
    // failureOfOneOperationLeavesTheOthers(), which names getCountry.
    service_->setFailure(mode, QString(), value);
    try {
        const QString reply = Proxy()->getCountry(User);
        // QFAIL returns from the function, so the checks below run only after a ServiceError. The
        // reply is cut to 80 characters because in the oversized rows it could be megabytes long.
        QFAIL(qPrintable(u"got a value: "_s + reply.left(80)));
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), kind);
        if (kind == ServiceErrorKind::Fault) QCOMPARE(e.message(), value);
        // The reason is what failed, not what a reader made of the bytes.
        if (mode == u"badgzip"_s) QVERIFY2(e.message().contains(u"ecompression"_s), qPrintable(e.message()));
    }
    // The request did reach the service, and the bad reply did not make the proxy send it again.
    QCOMPARE(service_->receivedCalls().size(), 1);
}

void TestServiceCalls::failureOfOneOperationLeavesTheOthers() {
    service_->setFailure(u"http500"_s, u"getCountry"_s);
    const auto proxy = Proxy();
    QVERIFY_THROWS_EXCEPTION(ServiceError, proxy->getCountry(User));
    // Uses the same proxy object on purpose: an error must leave it usable for the next call.
    QCOMPARE(proxy->getEmail(User), u"zoe@clinic.example"_s);
}

void TestServiceCalls::slowServiceTimesOut() {
    // The transfer time-out is 300 ms against a reply held back for 1500 ms. The limit of 1400 ms
    // below leaves room for a slow machine yet still ends before the reply could arrive.
    SetDeployment(service_->deployment(2000, 300));
    service_->setFailure(u"delay"_s, u"getFirmware"_s, u"1500"_s);
    const auto proxy = Proxy();
    QElapsedTimer clock;
    clock.start();
    try {
        proxy->getFirmware(User);
        QFAIL("a reply slower than the time-out was accepted");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceErrorKind::Timeout);
    }
    // Gave up at the time-out, not when the late reply came.
    QVERIFY2(clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(1500); // let the single-threaded service finish the late reply
}

void TestServiceCalls::unreachableServiceIsATransportError() {
    // Listening on port 0 makes the system pick an unused port. Closing the listener again leaves
    // a port where a connection is refused at once, which must be reported as Transport and not as
    // Timeout.
    QTcpServer free;
    QVERIFY(free.listen(QHostAddress::LocalHost, 0));
    const quint16 port = free.serverPort();
    free.close();
    DeploymentSettings s = service_->deployment(2000, 5000);
    s.serviceHost = u"127.0.0.1:%1"_s.arg(port);
    SetDeployment(s);
    try {
        Proxy()->getFirmware(User);
        QFAIL("no error from a closed port");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceErrorKind::Transport);
    }
}

// A listener whose accept queue is full drops further connection attempts, so they hang in the handshake.
void TestServiceCalls::connectionThatNeverOpensTimesOut() {
    QTcpServer stuck;
    stuck.setListenBacklogSize(0);
    stuck.setMaxPendingConnections(0);
    QVERIFY(stuck.listen(QHostAddress::LocalHost, 0));
    stuck.pauseAccepting();
    // The sockets must stay alive until the test ends: they occupy the queue, and releasing them
    // could let the proxy's connection through.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, stuck.serverPort());
        if (!fillers.back()->waitForConnected(200)) break; // the queue is full now
    }
    // The loop stops at the first socket that cannot connect within 200 ms. If the last of the
    // four still connected, the queue never filled and the hanging handshake cannot be produced
    // here.
    if (fillers.back()->state() == QAbstractSocket::ConnectedState)
        QSKIP("this system accepts connections beyond the listen backlog");

    // Only the connect time-out is short. Ending within 4000 ms therefore shows that it stopped
    // the call, as the transfer time-out alone would take 5000 ms.
    DeploymentSettings s = service_->deployment(300, 5000);
    s.serviceHost = u"127.0.0.1:%1"_s.arg(stuck.serverPort());
    SetDeployment(s);
    QElapsedTimer clock;
    clock.start();
    try {
        Proxy()->getFirmware(User);
        QFAIL("a connection that never opened gave a value");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceErrorKind::Timeout);
    }
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
}

void TestServiceCalls::httpsEndpointKeepsTheHttpNamespace() {
    DeploymentSettings s = service_->deployment(2000, 5000);
    s.serviceEndpoint = u"https://"_s + service_->host() + u"/webservice.php"_s;
    SetDeployment(s);
    const auto proxy = Proxy();
    QCOMPARE(proxy->endpoint().scheme(), u"https"_s);
    // The namespace identifies the service inside the messages and is not an address to connect
    // to, so it keeps http when the endpoint moves to https.
    QCOMPARE(proxy->targetNamespace(), u"http://"_s + service_->host() + u"/webservice.php"_s);
    // The reference service speaks plain HTTP: no TLS session, so no value, and nothing was sent.
    try {
        proxy->getFirmware(User);
        QFAIL("a value over a failed TLS handshake");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceErrorKind::Tls);
        QCOMPARE(e.tlsProblem(), TlsProblem::NoAgreement);
        QCOMPARE(e.requestFate(), RequestFate::NotSent);
    }
    // Confirms from the service's side what NotSent claims on the caller's side.
    QCOMPARE(service_->receivedCalls().size(), 0);
}

void TestServiceCalls::connectionClosedBeforeTheReplyFailsTheCallOnce_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<QVariant>>("args");
    QTest::addColumn<CloseAfterReadServer::Reply>("reply");
    // Nine operations with two ways of closing give 18 rows. The list is kept by hand, so a new
    // operation has to be added here and in everyOperationRoundTrips_data().
    const QList<std::pair<QString, QList<QVariant>>> operations{
        {u"login"_s, {User, u"code"_s, Serial}},
        {u"calibration"_s,
         {User, Serial, qint64(25), qint64(50), qint64(100), qint64(250), qint64(500), qint64(1000)}},
        {u"setUsedcode"_s, {User, u"code"_s}},
        {u"getAddress"_s, {User}},
        {u"getCityzip"_s, {User}},
        {u"getFacility"_s, {User}},
        {u"getCountry"_s, {User}},
        {u"getEmail"_s, {User}},
        {u"getFirmware"_s, {User}},
    };
    for (const auto& [operation, args] : operations) {
        QTest::addRow("%s, closed after reading the request", qPrintable(operation))
            << operation << args << CloseAfterReadServer::Reply::None;
        QTest::addRow("%s, closed halfway through the reply", qPrintable(operation))
            << operation << args << CloseAfterReadServer::Reply::Half;
    }
}

// The service may have acted on a request whose reply never came whole: the call fails, and the request is
// not sent a second time behind the caller's back.
void TestServiceCalls::connectionClosedBeforeTheReplyFailsTheCallOnce() {
    QFETCH(QString, operation);
    QFETCH(QList<QVariant>, args);
    QFETCH(CloseAfterReadServer::Reply, reply);
    CloseAfterReadServer server(reply);
    QVERIFY(server.isListening());
    DeploymentSettings s = service_->deployment(2000, 5000);
    s.serviceHost = server.host();
    SetDeployment(s);
    // Keeps the error for after the try block, so that what the server received is checked first,
    // whether or not the call threw.
    std::optional<ServiceError> error;
    try {
        Proxy()->call(operation, args);
    } catch (const ServiceError& e) {
        error = e;
    }
    // The SOAPAction value is the namespace, a # and the operation name, and the double quotes are
    // part of it. For login it ends in /webservice.php#login followed by a quote.
    const QByteArray action =
        "\"http://" + server.host().toLatin1() + "/webservice.php#" + operation.toLatin1() + '"';
    // Comparing the whole list rejects both a request that never arrived and one that was sent
    // twice.
    QCOMPARE(server.soapActions(), QList<QByteArray>{action});
    QVERIFY2(error, "a call whose connection closed gave a value");
    QCOMPARE(error->kind(), ServiceErrorKind::Transport);
    QVERIFY2(error->message().contains(u"closed the connection"_s), qPrintable(error->message()));
}

// A reply in ISO-8859-1 that says so only in its HTTP header.
void TestServiceCalls::charsetOfTheHttpHeaderReachesTheReader() {
    // In ISO-8859-1 the Í is the single byte 0xCD, which followed by "s" is not valid UTF-8. The
    // body has no XML declaration, so a reader that ignored the header would fail on it. The
    // response namespace is not the proxy's own either, and the reply must still be accepted.
    const QByteArray body = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                            "<SOAP-ENV:Body><ns1:getCountryResponse xmlns:ns1=\"urn:x\"><return>" +
                            u"\u00cdsland"_s.toLatin1() +
                            "</return></ns1:getCountryResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    CloseAfterReadServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=ISO-8859-1\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    DeploymentSettings s = service_->deployment(2000, 5000);
    s.serviceHost = server.host();
    SetDeployment(s);
    QCOMPARE(Proxy()->getCountry(User), u"\u00cdsland"_s);
}

void TestServiceCalls::proxyPostsToTheDeploymentEndpoint() {
    const auto proxy = Proxy();
    QCOMPARE(proxy->endpoint().toString(), service_->endpointUrl());
    QCOMPARE(proxy->targetNamespace(), service_->endpointUrl());
    QCOMPARE(proxy->transport()->connectTimeoutMs(), 2000);
    QCOMPARE(proxy->transport()->transferTimeoutMs(), 5000);
}

// Zero and negative settings both count as not set: 0 gives 10000 ms for connecting, and -5 gives
// 30000 ms for the transfer.
void TestServiceCalls::proxyWithoutTimeOutSettingsKeepsTheDefaults() {
    DeploymentSettings s = service_->deployment(0, -5);
    SetDeployment(s);
    const auto proxy = Proxy();
    QCOMPARE(proxy->transport()->connectTimeoutMs(), 10000);
    QCOMPARE(proxy->transport()->transferTimeoutMs(), 30000);
    QCOMPARE(proxy->getFirmware(User), u"201"_s);
}

void TestServiceCalls::proxyCanReadItsEndpointFromTheServiceDescription() {
    const auto proxy = qSharedPointerDynamicCast<SoapPortType>(CreateServiceProxy(true, QString(), nullptr));
    QVERIFY(proxy);
    // With no address given, the description is looked for at the deployment's endpoint with ?wsdl
    // appended. The endpoint checked below is the one used for the call at the end.
    QCOMPARE(proxy->transport()->wsdlLocation(), service_->endpointUrl() + u"?wsdl"_s);
    QCOMPARE(proxy->transport()->service(), u"CalibrationSoftwareWS"_s);
    QCOMPARE(proxy->transport()->port(), u"CalibrationSoftwareWSPort"_s);
    QCOMPARE(proxy->endpoint().toString(), service_->endpointUrl());
    QCOMPARE(proxy->getFirmware(User), u"201"_s);
}

// Both a refused connection and a page of the wrong kind must give an empty pointer; an exception
// from CreateServiceProxy() would fail the test.
void TestServiceCalls::proxyWithoutServiceDescriptionIsEmpty() {
    QTcpServer free;
    QVERIFY(free.listen(QHostAddress::LocalHost, 0));
    const QString address = u"http://127.0.0.1:%1/webservice.php?wsdl"_s.arg(free.serverPort());
    free.close();
    QVERIFY(!CreateServiceProxy(true, address, nullptr));
    // A page that is not a description.
    QVERIFY(!CreateServiceProxy(true, service_->endpointUrl(), nullptr));
}

void TestServiceCalls::proxyWithUnusableAddressIsEmpty() {
    QVERIFY(!CreateServiceProxy(false, u"ftp://127.0.0.1/webservice.php"_s, nullptr));
    QVERIFY(!CreateServiceProxy(false, u"not a url"_s, nullptr));
    // Repeats the check with a transport supplied by the caller, which must not get round the
    // refusal of the address.
    HttpTransport mine;
    QVERIFY(!CreateServiceProxy(false, u"file:///etc/passwd"_s, &mine));
}

void TestServiceCalls::proxyOwnsOnlyTheTransportItCreated() {
    auto created = qSharedPointerDynamicCast<SoapPortType>(CreateServiceProxy(false, QString(), nullptr));
    // QPointer turns null when its object is destroyed. As created holds the only reference to the
    // proxy, resetting it must take the transport along.
    QPointer<HttpTransport> own = created->transport();
    QVERIFY(own);
    created.reset();
    QVERIFY(own.isNull());

    // Lives on the stack, so a proxy that deleted it would corrupt the program. The factory sets
    // its URL but leaves its 1234 ms alone instead of applying the deployment's 5000.
    HttpTransport given;
    given.setTransferTimeoutMs(1234);
    auto proxy =
        qSharedPointerDynamicCast<SoapPortType>(CreateServiceProxy(false, service_->endpointUrl(), &given));
    QCOMPARE(proxy->transport(), &given);
    QCOMPARE(given.url(), service_->endpointUrl());
    QCOMPARE(given.transferTimeoutMs(), 1234);
    QCOMPARE(proxy->getCityzip(User), u"75011 Paris"_s);
    proxy.reset();
    QCOMPARE(given.transferTimeoutMs(), 1234); // still alive
}

void TestServiceCalls::callLetsTimersRunButHoldsBackInput() {
    service_->setFailure(u"delay"_s, u"getFirmware"_s, u"400"_s);
    const auto proxy = Proxy();
    InputRecorder recorder;
    int ticks = 0;
    // Starts at -1 so that a timer that never fired cannot pass for "no input seen".
    int inputSeenDuringCall = -1;
    int otherSeenDuringCall = -1;
    // Declared after the recorder and the counters, so it is destroyed before them even when a
    // failed check leaves the function early; its handler refers to them.
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, &recorder, [&] {
        ++ticks;
        inputSeenDuringCall = recorder.input;
        otherSeenDuringCall = recorder.other;
        // This key press is posted inside the call's wait, whereas the mouse press below is
        // already queued before the call starts. Both routes must be held back.
        if (ticks == 2) { // an input event that arrives while the call is under way
            QCoreApplication::postEvent(&recorder,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        }
    });
    QCoreApplication::postEvent(&recorder,
                                new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    // The control case: an event that is not input has to be delivered during the call, or the
    // zero input count would prove nothing about input in particular.
    QCoreApplication::postEvent(&recorder, new QEvent(QEvent::User));
    timer.start();

    QCOMPARE(proxy->getFirmware(User), u"201"_s);
    timer.stop();

    // A delay of 400 ms with a 20 ms interval allows about 20 ticks; asking for 5 tolerates a busy
    // machine and still shows that the event loop kept running.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QCOMPARE(inputSeenDuringCall, 0);
    QCOMPARE(otherSeenDuringCall, 1);
    QCOMPARE(recorder.input, 0); // not even on the way out of the call
    // Held back does not mean dropped: once the event loop runs normally, the mouse press and the
    // key press both arrive.
    QTRY_COMPARE(recorder.input, 2);
}

// Supplies main() with the application object that the timers and sockets need. The moc file is
// included after it because a Q_OBJECT class declared in a .cpp file needs its meta-object code in
// the same file.
QTEST_MAIN(TestServiceCalls)
#include "tst_service_calls.moc"
