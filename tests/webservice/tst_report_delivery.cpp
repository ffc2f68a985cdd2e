// A calibration report against the reference service: which calls go out when one fails, what is owed
// afterwards, and the owed reports sent again in order, each once.
#include "common/DeploymentSettings.h"
#include "tests/service/CloseAfterReadServer.h"
#include "tests/service/HoldingPeer.h"
#include "tests/service/ReferenceService.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportFile.h"
#include "webservice/ReportOutbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

Q_DECLARE_METATYPE(NS_webservice::ReportFate)
Q_DECLARE_METATYPE(NS_webservice::RequestFate)
Q_DECLARE_METATYPE(NS_webservice::ServiceErrorKind)
Q_DECLARE_METATYPE(HoldingPeer::Hold)

namespace {

const QStringList AllCalls{u"setUsedcode"_s, u"getAddress"_s, u"getCityzip"_s,  u"getCountry"_s,
                           u"getFacility"_s, u"getEmail"_s,   u"setUsedcode"_s, u"calibration"_s};
const QString DeadEndpoint = u"http://127.0.0.1:1/webservice.php"_s; // nothing listens: refused at once

QStringList Operations(const QJsonArray& calls) {
    QStringList names;
    for (const auto& call : calls)
        names << call[u"operation"_s].toString();
    return names;
}

QList<qint64> FirstVolumes(const QJsonArray& calibrations) {
    QList<qint64> firsts;
    for (const auto& c : calibrations)
        firsts << c[u"result0"_s].toInteger();
    return firsts;
}

QStringList FailedOperations(const QList<FailedCall>& failures) {
    QStringList names;
    for (const FailedCall& f : failures)
        names << f.operation;
    return names;
}

// Stands for the program being killed: nothing below catches it, so the outbox stays as it was then.
struct Killed {};

// A port that looks at the outbox each time a call goes out, answers every call, and is "killed" at one
// call when asked.
class WatchingPort : public CalibrationSoftwareWSPortType {
public:
    struct Seen {
        QString operation;
        QStringList waiting; // file names in the outbox when the call went out
        QStringList sending;
        CalibrationReport report; // what the one file held
    };
    WatchingPort(QString folder, int killAt = -1)
        : folder_(std::move(folder))
        , killAt_(killAt) {}
    QList<Seen> seen;

    QString login(const QString&, const QString&, qint64) override { return out(u"login"_s); }
    QString calibration(const QString&, qint64, qint64, qint64, qint64, qint64, qint64, qint64) override {
        return out(u"calibration"_s);
    }
    QString setUsedcode(const QString&, const QString&) override { return out(u"setUsedcode"_s); }
    QString getAddress(const QString&) override { return out(u"getAddress"_s); }
    QString getCityzip(const QString&) override { return out(u"getCityzip"_s); }
    QString getFacility(const QString&) override { return out(u"getFacility"_s); }
    QString getCountry(const QString&) override { return out(u"getCountry"_s); }
    QString getEmail(const QString&) override { return out(u"getEmail"_s); }
    QString getFirmware(const QString&) override { return out(u"getFirmware"_s); }

private:
    QString out(const QString& operation) {
        Seen s{operation, {}, {}, {}};
        const QDir dir(folder_);
        s.waiting = dir.entryList({u"*.json"_s}, QDir::Files);
        s.sending = dir.entryList({u"*.sending"_s}, QDir::Files);
        const QStringList all = s.waiting + s.sending;
        if (all.size() == 1) {
            QFile file(dir.filePath(all.first()));
            if (file.open(QIODevice::ReadOnly))
                s.report = ReportFile::Read(file.readAll()).value_or(s.report);
        }
        seen.append(s);
        if (seen.size() - 1 == killAt_) throw Killed{};
        return operation;
    }
    QString folder_;
    int killAt_;
};

} // namespace

class TestReportDelivery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void failedCustomerQueryLeavesOnlyItsFieldEmpty_data();
    void failedCustomerQueryLeavesOnlyItsFieldEmpty();
    void failedReportIsFiledByWhatTheServiceCanHaveStored_data();
    void failedReportIsFiledByWhatTheServiceCanHaveStored();
    void failedCallTellsWhetherTheRequestWentOut();

    void owedReportsGoInTheirOrderEachOnce();
    void owedReportsWaitWhileTheServiceIsDown();
    void reportTheServiceMayHaveIsSetAsideNotSentAgain();
    void refusedReportIsSetAsideAndTheNextOneFollows();
    void scanReportWaitsBehindTheOwedOnes();
    void reportIsOnDiskBeforeEachCallGoesOut();
    void killedWhileACallIsOutLeavesExactlyWhatIsOwed_data();
    void killedWhileACallIsOutLeavesExactlyWhatIsOwed();
    void killedConsoleLeavesOneCalibrationOrNoneSetAside_data();
    void killedConsoleLeavesOneCalibrationOrNoneSetAside();
    void silentServiceCostsOneTimeOutPerReport_data();
    void silentServiceCostsOneTimeOutPerReport();

private:
    CalibrationReport report(qint64 first, bool passed) const;
    PortTypeReference proxy(const QString& address = QString()) const {
        return CreateServiceProxy(false, address, nullptr);
    }

    std::unique_ptr<ReferenceService> service_;
    ReferenceService::Account account_;
    std::unique_ptr<QTemporaryDir> data_;
};

void TestReportDelivery::initTestCase() {
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
}

void TestReportDelivery::init() {
    // Short time-outs: every slow case below waits for one of them.
    SetDeployment(service_->deployment(1000, 1500));
    service_->clearFailure();
    account_ = service_->addAccount(u"clinic-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()), 24680,
                                    {{u"address"_s, u"1 Rue des Lilas"_s},
                                     {u"cityzip"_s, u"69000 Lyon"_s},
                                     {u"country"_s, u"France"_s},
                                     {u"facility"_s, u"Hôpital Nord"_s},
                                     {u"email"_s, u"cal@nord.example"_s}});
    // As in the program, a report follows a login with the probe.
    QCOMPARE(proxy()->login(account_.userName, account_.code, account_.serial), u"passed"_s);
    service_->clearReceived();
    data_ = std::make_unique<QTemporaryDir>();
}

void TestReportDelivery::cleanupTestCase() {
    service_.reset();
}

CalibrationReport TestReportDelivery::report(qint64 first, bool passed) const {
    CalibrationReport r;
    r.userName = account_.userName;
    r.probeSerial = account_.serial;
    r.volumes = {first, 50, 100, 250, 500, 1000};
    r.measuredAt = QDateTime::currentDateTimeUtc();
    r.setUsedcodeOwed = passed;
    if (passed) r.code = account_.code;
    return r;
}

void TestReportDelivery::failedCustomerQueryLeavesOnlyItsFieldEmpty_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("field"); // address, city and zip, country, facility, email
    QTest::addRow("getAddress") << u"getAddress"_s << 0;
    QTest::addRow("getCityzip") << u"getCityzip"_s << 1;
    QTest::addRow("getCountry") << u"getCountry"_s << 2;
    QTest::addRow("getFacility") << u"getFacility"_s << 3;
    QTest::addRow("getEmail") << u"getEmail"_s << 4;
}

void TestReportDelivery::failedCustomerQueryLeavesOnlyItsFieldEmpty() {
    QFETCH(QString, operation);
    QFETCH(int, field);
    service_->setFailure(u"http500"_s, operation);
    const PortTypeReference port = proxy();
    const ReportOutcome outcome = SendCalibrationReport(port.get(), report(25, true));

    QCOMPARE(Operations(service_->receivedCalls()), AllCalls);
    QCOMPARE(service_->receivedCalibrations().size(), 1);
    QCOMPARE(outcome.fate, ReportFate::Delivered);
    QCOMPARE(FailedOperations(outcome.failures), QStringList{operation});
    QCOMPARE(outcome.failures.first().kind, ServiceErrorKind::Http);
    const QStringList fields{outcome.customer.address, outcome.customer.cityZip, outcome.customer.country,
                             outcome.customer.facility, outcome.customer.email};
    const QStringList expected{u"1 Rue des Lilas"_s, u"69000 Lyon"_s, u"France"_s, u"Hôpital Nord"_s,
                               u"cal@nord.example"_s};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(fields[i], i == field ? QString() : expected[i]);
    QVERIFY(!outcome.remaining.setUsedcodeOwed && outcome.remaining.code.isEmpty());
}

void TestReportDelivery::failedReportIsFiledByWhatTheServiceCanHaveStored_data() {
    QTest::addColumn<QString>("mode"); // "down": the proxy aims where nothing listens
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("value");
    QTest::addColumn<ReportFate>("fate");
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<int>("stored");           // calibrations the service holds in the end
    QTest::addColumn<bool>("setUsedcodeOwed"); // and with it the code
    QTest::addColumn<int>("waiting");          // in the outbox
    QTest::addColumn<int>("aside");            // copies set aside

    QTest::addRow("service down for the whole report")
        << u"down"_s << QString() << QString() << ReportFate::Owed << QStringList() << 0 << true << 1 << 0;
    QTest::addRow("setUsedcode slower than the time-out")
        << u"delay"_s << u"setUsedcode"_s << u"2500"_s << ReportFate::Owed << AllCalls.mid(0, 1) << 0 << true
        << 1 << 0;
    QTest::addRow("getCityzip slower than the time-out: nothing more is asked")
        << u"delay"_s << u"getCityzip"_s << u"2500"_s << ReportFate::Owed << AllCalls.mid(0, 3) << 0 << true
        << 1 << 0;
    QTest::addRow("setUsedcode refused") << u"fault"_s << u"setUsedcode"_s << QString() << ReportFate::Owed
                                         << AllCalls.mid(0, 1) << 0 << false << 1 << 0;
    QTest::addRow("calibration slower than the time-out, stored anyway")
        << u"delay"_s << u"calibration"_s << u"2500"_s << ReportFate::Unconfirmed << AllCalls << 1 << false
        << 0 << 1;
    QTest::addRow("calibration answered HTTP 500 after storing")
        << u"http500"_s << u"calibration"_s << QString() << ReportFate::Unconfirmed << AllCalls << 1 << false
        << 0 << 1;
    QTest::addRow("calibration reply cut short")
        << u"truncated"_s << u"calibration"_s << QString() << ReportFate::Unconfirmed << AllCalls << 1
        << false << 0 << 1;
    QTest::addRow("calibration refused") << u"fault"_s << u"calibration"_s << QString() << ReportFate::Refused
                                         << AllCalls << 0 << false << 0 << 1;
}

void TestReportDelivery::failedReportIsFiledByWhatTheServiceCanHaveStored() {
    QFETCH(QString, mode);
    QFETCH(QString, operation);
    QFETCH(QString, value);
    QFETCH(ReportFate, fate);
    QFETCH(QStringList, received);
    QFETCH(int, stored);
    QFETCH(bool, setUsedcodeOwed);
    QFETCH(int, waiting);
    QFETCH(int, aside);
    if (mode != u"down"_s) service_->setFailure(mode, operation, value);
    const PortTypeReference port = proxy(mode == u"down"_s ? DeadEndpoint : QString());
    const ReportOutcome outcome = SendCalibrationReport(port.get(), report(25, true));

    QCOMPARE(outcome.fate, fate);
    QCOMPARE(outcome.failures.last().operation, received.isEmpty() ? u"setUsedcode"_s : received.last());
    QCOMPARE(outcome.remaining.setUsedcodeOwed, setUsedcodeOwed);
    QCOMPARE(outcome.remaining.code.isEmpty(), !setUsedcodeOwed);
    QCOMPARE(outcome.remaining.volumes, report(25, true).volumes);
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    const Filing filing = FileReport(outbox, outcome);
    QVERIFY(filing.kept);
    QCOMPARE(outbox.waitingCount(), waiting);
    QCOMPARE(QDir(outbox.setAsideFolder()).entryList(QDir::Files).size(), aside);
    QCOMPARE(filing.path.isEmpty(), aside == 0);

    // A slow call's late answer is in before the service is asked what it holds.
    service_->clearFailure();
    QVERIFY(QTest::qWaitFor([&] { return service_->receivedCalls().size() >= received.size(); }, 5000));
    QCOMPARE(Operations(service_->receivedCalls()), received);
    QCOMPARE(service_->receivedCalibrations().size(), stored);
}

void TestReportDelivery::failedCallTellsWhetherTheRequestWentOut() {
    // Refused before anything was written.
    try {
        proxy(DeadEndpoint)->getEmail(account_.userName);
        QFAIL("a dead endpoint answered");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceErrorKind::Transport);
        QCOMPARE(e.requestFate(), RequestFate::NotSent);
    }
    // Read by a server that never answers: it may have acted on it.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QByteArray seen;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = silent.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, this, [&seen, socket] { seen += socket->readAll(); });
    });
    try {
        proxy(u"http://127.0.0.1:%1/webservice.php"_s.arg(silent.serverPort()))->getEmail(account_.userName);
        QFAIL("a silent server answered");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceErrorKind::Timeout);
        QCOMPARE(e.requestFate(), RequestFate::MaybeReceived);
    }
    QVERIFY(seen.startsWith("POST "));
}

void TestReportDelivery::owedReportsGoInTheirOrderEachOnce() {
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    for (qint64 first : {21, 22, 23})
        QVERIFY(!outbox.add(report(first, first == 21)).isEmpty());
    const PortTypeReference port = proxy();
    const FlushOutcome flush = SendOwedReports(port.get(), outbox);

    QCOMPARE(flush.sent, 3);
    QCOMPARE(flush.waiting, 0);
    QVERIFY(flush.failures.isEmpty() && flush.outboxError.isEmpty());
    QCOMPARE(Operations(service_->receivedCalls()),
             (QStringList{u"setUsedcode"_s, u"calibration"_s, u"calibration"_s, u"calibration"_s}));
    QCOMPARE(service_->receivedCalls().first()[u"arguments"_s].toArray(),
             (QJsonArray{account_.userName, account_.code}));
    QCOMPARE(FirstVolumes(service_->receivedCalibrations()), (QList<qint64>{21, 22, 23}));
    QVERIFY(QDir(outbox.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Nothing is left to send twice.
    QCOMPARE(SendOwedReports(port.get(), outbox).sent, 0);
    QCOMPARE(service_->receivedCalibrations().size(), 3);
}

void TestReportDelivery::owedReportsWaitWhileTheServiceIsDown() {
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    for (qint64 first : {21, 22})
        outbox.add(report(first, true));
    const QStringList before = QDir(outbox.folder()).entryList(QDir::Files);
    const PortTypeReference port = proxy(DeadEndpoint);
    const FlushOutcome flush = SendOwedReports(port.get(), outbox);

    QCOMPARE(flush.sent, 0);
    QCOMPARE(flush.waiting, 2);
    QCOMPARE(FailedOperations(flush.failures), QStringList{u"setUsedcode"_s}); // the first stops the rest
    QCOMPARE(QDir(outbox.folder()).entryList(QDir::Files), before);
    QVERIFY(outbox.scan().waiting.first().report.setUsedcodeOwed);

    // Up again: both go, in order.
    QCOMPARE(SendOwedReports(proxy().get(), outbox).sent, 2);
    QCOMPARE(FirstVolumes(service_->receivedCalibrations()), (QList<qint64>{21, 22}));
}

void TestReportDelivery::reportTheServiceMayHaveIsSetAsideNotSentAgain() {
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    for (qint64 first : {21, 22})
        outbox.add(report(first, false));
    service_->setFailure(u"http500"_s, u"calibration"_s);
    const FlushOutcome flush = SendOwedReports(proxy().get(), outbox);
    QCOMPARE(flush.sent, 0);
    QCOMPARE(flush.unconfirmed.size(), 1);
    QVERIFY(flush.unconfirmed.first().path.startsWith(outbox.setAsideFolder()));
    QCOMPARE(flush.unconfirmed.first().cause.kind, ServiceErrorKind::Http);
    QCOMPARE(flush.waiting, 1);

    service_->clearFailure();
    QCOMPARE(SendOwedReports(proxy().get(), outbox).sent, 1);
    // The first arrived once (with the HTTP 500), the second once.
    QCOMPARE(FirstVolumes(service_->receivedCalibrations()), (QList<qint64>{21, 22}));
}

void TestReportDelivery::refusedReportIsSetAsideAndTheNextOneFollows() {
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    CalibrationReport stranger = report(21, false); // a user the service does not know: a fault
    stranger.userName = u"nobody-%1"_s.arg(QDateTime::currentMSecsSinceEpoch());
    outbox.add(stranger);
    outbox.add(report(22, false));
    const FlushOutcome flush = SendOwedReports(proxy().get(), outbox);
    QCOMPARE(flush.refused.size(), 1);
    QCOMPARE(flush.sent, 1);
    QCOMPARE(flush.waiting, 0);
    QCOMPARE(flush.failures.first().kind, ServiceErrorKind::Fault);
    QCOMPARE(Operations(service_->receivedCalls()), (QStringList{u"calibration"_s, u"calibration"_s}));
    QCOMPARE(FirstVolumes(service_->receivedCalibrations()), QList<qint64>{22});
    const QStringList aside = QDir(outbox.setAsideFolder()).entryList(QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY(flush.refused.first().path.endsWith(aside.first()));
}

void TestReportDelivery::scanReportWaitsBehindTheOwedOnes() {
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    outbox.add(report(21, false));
    // Still down: the new one queues behind, and a service that said nothing is asked nothing more.
    const ScanReport down = ReportAfterScan(proxy(DeadEndpoint).get(), outbox, report(30, true));
    QCOMPARE(down.earlier.waiting, 1);
    QVERIFY(down.earlier.silent && down.report.silent);
    QCOMPARE(down.report.fate, ReportFate::Owed);
    QCOMPARE(FailedOperations(down.earlier.failures), QStringList{u"calibration"_s});
    QVERIFY(down.report.failures.isEmpty());
    QVERIFY(down.filing.kept);
    QCOMPARE(outbox.waitingCount(), 2);

    // Answering with an error is no silence: the new one's customer queries go all the same.
    service_->setFailure(u"http500"_s, u"setUsedcode"_s);
    const ScanReport answered = ReportAfterScan(proxy().get(), outbox, report(32, false));
    QVERIFY(!answered.earlier.silent && !answered.report.silent);
    QCOMPARE(answered.earlier.sent, 1);
    QCOMPARE(answered.earlier.waiting, 1);
    QCOMPARE(answered.report.fate, ReportFate::Owed);
    QVERIFY(answered.report.failures.isEmpty());
    QCOMPARE(answered.report.customer.facility, u"Hôpital Nord"_s);
    QCOMPARE(outbox.waitingCount(), 2);
    service_->clearFailure();
    service_->clearReceived();

    // Up again: the owed ones first, in order, then the new one with its full report.
    const ScanReport up = ReportAfterScan(proxy().get(), outbox, report(40, false));
    QCOMPARE(up.earlier.sent, 2);
    QCOMPARE(up.report.fate, ReportFate::Delivered);
    QCOMPARE(up.report.customer.facility, u"Hôpital Nord"_s);
    QCOMPARE(FirstVolumes(service_->receivedCalibrations()), (QList<qint64>{30, 32, 40}));
    QCOMPARE(Operations(service_->receivedCalls()).mid(0, 3),
             (QStringList{u"setUsedcode"_s, u"calibration"_s, u"calibration"_s}));
    QCOMPARE(outbox.waitingCount(), 0);
}

void TestReportDelivery::reportIsOnDiskBeforeEachCallGoesOut() {
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    WatchingPort port(outbox.folder());
    CalibrationReport made = report(25, true);
    made.runId = QUuid::createUuid();
    QList<CustomerDetails> hooked;
    const ScanReport result = ReportAfterScan(&port, outbox, made, {[&](const CustomerDetails& customer) {
        hooked.append(customer);
        // Before the second setUsedcode.
        QCOMPARE(port.seen.size(), 6);
    }});
    QCOMPARE(result.report.fate, ReportFate::Delivered);
    QCOMPARE(hooked.size(), 1);
    QCOMPARE(hooked.first().facility, u"getFacility"_s);

    QStringList operations;
    for (const WatchingPort::Seen& s : std::as_const(port.seen))
        operations << s.operation;
    QCOMPARE(operations, AllCalls);
    for (qsizetype i = 0; i < port.seen.size(); ++i) {
        const WatchingPort::Seen& s = port.seen.at(i);
        const bool last = s.operation == u"calibration"_s;
        // One file, waiting until calibration goes out, then marked as on the wire.
        QCOMPARE(s.waiting.size(), last ? 0 : 1);
        QCOMPARE(s.sending.size(), last ? 1 : 0);
        QCOMPARE(s.report.runId, made.runId);
        QCOMPARE(s.report.answered, AllCalls.mid(0, i));
        QCOMPARE(s.report.setUsedcodeOwed, i < 7);
        QCOMPARE(s.report.code.isEmpty(), i == 7);
    }
    QCOMPARE(outbox.waitingCount(), 0);
    QCOMPARE(outbox.stateOfRun(made.runId), ReportOutbox::RunState::Delivered);
    const QList<ReportOutbox::RunRecord> runs = outbox.runs();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().report.answered, AllCalls);
}

void TestReportDelivery::killedWhileACallIsOutLeavesExactlyWhatIsOwed_data() {
    QTest::addColumn<int>("call");
    for (int i = 0; i < AllCalls.size(); ++i)
        QTest::addRow("%d: %s", i + 1, qPrintable(AllCalls.at(i))) << i;
}

void TestReportDelivery::killedWhileACallIsOutLeavesExactlyWhatIsOwed() {
    QFETCH(int, call);
    const bool calibrationOut = AllCalls.at(call) == u"calibration"_s;
    {
        ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
        WatchingPort port(outbox.folder(), call);
        QVERIFY_THROWS_EXCEPTION(Killed, ReportAfterScan(&port, outbox, report(25, true)));
    }
    // The next start, after the login: what is owed goes, what was on the wire is set aside, never sent.
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    const FlushOutcome flush = SendOwedReports(proxy().get(), outbox);
    QVERIFY(flush.failures.isEmpty());
    QCOMPARE(flush.sent, calibrationOut ? 0 : 1);
    QCOMPARE(flush.interruptedReports.size(), calibrationOut ? 1 : 0);
    if (calibrationOut) {
        QCOMPARE(flush.interruptedReports.first().report.volumes, report(25, true).volumes);
        QVERIFY(flush.interruptedReports.first().path.startsWith(outbox.setAsideFolder()));
    }
    // Whatever the service was sure to be owed, it got once: a code still owed is marked first.
    QCOMPARE(Operations(service_->receivedCalls()),
             calibrationOut ? QStringList() : (QStringList{u"setUsedcode"_s, u"calibration"_s}));
    QCOMPARE(service_->receivedCalibrations().size(), calibrationOut ? 0 : 1);
    QCOMPARE(SendOwedReports(proxy().get(), outbox).sent, 0);
}

void TestReportDelivery::killedConsoleLeavesOneCalibrationOrNoneSetAside_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<HoldingPeer::Hold>("hold");
    for (int i = 0; i < AllCalls.size(); ++i)
        QTest::addRow("%d: %s on the wire", i + 1, qPrintable(AllCalls.at(i)))
            << i << HoldingPeer::Hold::Request;
    QTest::addRow("8: calibration stored, its answer on the wire") << 7 << HoldingPeer::Hold::Reply;
}

void TestReportDelivery::killedConsoleLeavesOneCalibrationOrNoneSetAside() {
    QFETCH(int, call);
    QFETCH(HoldingPeer::Hold, hold);
    HoldingPeer peer(service_->port(), call, hold);
    QVERIFY(peer.isListening());
    QProcess console;
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(KPW_REPORT_CHILD),
                  {data_->path(), service_->host(), peer.endpointUrl(), account_.userName, account_.code,
                   QString::number(account_.serial)});
    QVERIFY(console.waitForStarted());
    QVERIFY(
        QTest::qWaitFor([&] { return peer.holding() || console.state() == QProcess::NotRunning; }, 20000));
    QVERIFY2(peer.holding(), "the report ended before its call went out");
    console.kill(); // SIGKILL: nothing of the program runs any more
    QVERIFY(console.waitForFinished());
    QCOMPARE(peer.soapActions().size(), call + 1);

    // The next start and login (with a new code: the old one may be spent).
    const QString code = service_->issueCode(account_.userName);
    QCOMPARE(proxy()->login(account_.userName, code, account_.serial), u"passed"_s);
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    const FlushOutcome flush = SendOwedReports(proxy().get(), outbox);
    const QJsonArray stored = service_->receivedCalibrations();
    const bool calibrationOut = AllCalls.at(call) == u"calibration"_s;
    // Exactly one calibration, or none and the run set aside with the operator told; never two.
    QCOMPARE(stored.size(), calibrationOut && hold == HoldingPeer::Hold::Request ? 0 : 1);
    QCOMPARE(flush.interruptedReports.size(), calibrationOut ? 1 : 0);
    QCOMPARE(flush.sent, calibrationOut ? 0 : 1);
    if (calibrationOut) {
        const InterruptedReport& told = flush.interruptedReports.first();
        QCOMPARE(told.report.probeSerial, account_.serial);
        QCOMPARE(told.report.volumes, report(25, true).volumes);
        QVERIFY(told.report.measuredAt.isValid());
        QVERIFY(told.path.startsWith(outbox.setAsideFolder()));
    }
    for (const auto& c : stored)
        QVERIFY(!c[u"duplicate"_s].toBool());
    QCOMPARE(outbox.waitingCount(), 0);
}

void TestReportDelivery::silentServiceCostsOneTimeOutPerReport_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<ServiceErrorKind>("kind");
    QTest::addRow("accepts and never answers") << u"silent"_s << ServiceErrorKind::Timeout;
    QTest::addRow("closes after reading") << u"closes"_s << ServiceErrorKind::Transport;
    QTest::addRow("refuses the connection") << u"refuses"_s << ServiceErrorKind::Transport;
}

void TestReportDelivery::silentServiceCostsOneTimeOutPerReport() {
    QFETCH(QString, peer);
    QFETCH(ServiceErrorKind, kind);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] { held.append(silent.nextPendingConnection()); });
    CloseAfterReadServer closes;
    QString endpoint = DeadEndpoint;
    if (peer == u"silent"_s) endpoint = u"http://127.0.0.1:%1/webservice.php"_s.arg(silent.serverPort());
    if (peer == u"closes"_s) endpoint = u"http://%1/webservice.php"_s.arg(closes.host());
    const PortTypeReference port = proxy(endpoint);

    // A report of its own: the first call goes unanswered, nothing more is tried.
    const ReportOutcome alone = SendCalibrationReport(port.get(), report(25, true));
    QCOMPARE(FailedOperations(alone.failures), QStringList{u"setUsedcode"_s});
    QCOMPARE(alone.failures.first().kind, kind);
    QVERIFY(alone.silent);
    QCOMPARE(alone.fate, ReportFate::Owed);
    QVERIFY(alone.remaining.setUsedcodeOwed);

    // Behind two owed reports: one call in all, everything owed.
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_->path());
    outbox.add(report(21, true));
    outbox.add(report(22, false));
    QElapsedTimer clock;
    clock.start();
    const ScanReport behind = ReportAfterScan(port.get(), outbox, report(30, true));
    const qint64 took = clock.elapsed();
    QCOMPARE(FailedOperations(behind.earlier.failures), QStringList{u"setUsedcode"_s});
    QVERIFY(behind.earlier.silent && behind.report.silent);
    QVERIFY(behind.report.failures.isEmpty());
    QCOMPARE(outbox.waitingCount(), 3);
    if (peer == u"closes"_s) QCOMPARE(closes.soapActions().size(), 2);
    qInfo("a report behind two owed ones against a peer that %s: %lld ms (transfer time-out %d ms)",
          QTest::currentDataTag(), took, Deployment().transferTimeoutMs);
    qDeleteAll(held);
}

QTEST_GUILESS_MAIN(TestReportDelivery)
#include "tst_report_delivery.moc"
