// The console's run driven as the window drives it, with no window at all: the real simulator, the
// reference service for a customer, the status tick from a timer of the test. What the run would have shown
// is read from its signals.
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/UserSettings.h"
#include "history/HistoryDatabase.h"
#include "run/ConsoleRun.h"
#include "run/SimulatedRun.h"
#include "run/Waits.h"
#include "session/ConsoleSession.h"
#include "tests/certificate/PopplerReadBack.h"
#include "tests/service/ReferenceService.h"
#include "tests/simulator/SimulatorControl.h"
#include "webservice/LoginCheck.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"
#include "webservice/TlsPolicy.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using SimulatorControl::Sim;

namespace {

const QString SimulatedEnd = u"Finished. Simulated probe: not a calibration"_s;

// What a run said, in order.
struct Shown {
    QStringList calibrateLines;
    QList<ConsoleStep> steps;
    QList<ConsoleControls> controls;
    QStringList notices;
    QString certificate;
    int reportOutcomes = 0;
};

void Follow(ConsoleRun& run, Shown& shown) {
    QObject::connect(&run, &ConsoleRun::lineShown, &run, [&shown](ConsoleLine line, const QString& text) {
        if (line == ConsoleLine::Calibrate) shown.calibrateLines.append(text);
    });
    QObject::connect(&run, &ConsoleRun::controlsChanged, &run,
                     [&shown](ConsoleStep step, const ConsoleControls& controls) {
                         if (shown.steps.isEmpty() || shown.steps.last() != step) shown.steps.append(step);
                         shown.controls.append(controls);
                     });
    QObject::connect(
        &run, &ConsoleRun::notice, &run,
        [&shown](NoticeKind, const QString& text, const QString&) { shown.notices.append(text); });
    QObject::connect(&run, &ConsoleRun::certificateSavedShown, &run, [&shown](const QString& path) {
        if (!path.isEmpty()) shown.certificate = path;
    });
    QObject::connect(&run, &ConsoleRun::reportOutcome, &run,
                     [&shown](const NS_webservice::ScanReport&) { ++shown.reportOutcomes; });
}

QStringList Operations(const QJsonArray& calls) {
    QStringList names;
    for (const auto& call : calls)
        names.append(call.toObject().value(u"operation"_s).toString());
    return names;
}

QStringList CallLog() {
    return QString::fromLatin1(Sim().callLog()).split(u'\n', Qt::SkipEmptyParts);
}

void Scenario(const char* name) {
    const QByteArray path =
        SimulatorControl::ScenarioFile(QString::fromLatin1(name) + u".ini"_s).toLocal8Bit();
    QVERIFY2(Sim().loadScenario(path.constData()) == 0, Sim().lastError());
}

} // namespace

class TestConsoleRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void guestGoesThroughEveryStep();
    void customerRunIsReportedAndItsCertificateSaved_data();
    void customerRunIsReportedAndItsCertificateSaved();
    void aSimulatedRunReachesTheServiceOnlyWhereTheDeploymentLetsIt_data();
    void aSimulatedRunReachesTheServiceOnlyWhereTheDeploymentLetsIt();
    void aRunWithAnotherLibraryIsReportedAndNotMarked();
    void stopDuringTheCountdownEndsTheRunWithoutAScan();
    void detachDuringTheTestCasesStopsThem();
    void plainHttpAcrossANetworkIsOneWarningLine_data();
    void plainHttpAcrossANetworkIsOneWarningLine();

private:
    // A session logged in as the user (the guest when empty), its run following the status tick.
    void open(const QString& user);
    bool waitAttached() {
        return QTest::qWaitFor([this] { return run_->step() == ConsoleStep::TestCasesOpen; }, 5000);
    }

    std::unique_ptr<ReferenceService> service_;
    ReferenceService::Account account_;
    std::unique_ptr<QTemporaryDir> workingDir_;
    QString previousDir_;
    std::unique_ptr<ConsoleSession> session_;
    std::unique_ptr<ConsoleRun> run_;
    QTimer tick_;
    Shown shown_;
};

void TestConsoleRun::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(SimulatorControl::Load(&error), qPrintable(error));
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    previousDir_ = QDir::currentPath();
    connect(&tick_, &QTimer::timeout, this, [this] {
        if (run_) run_->tick();
    });
}

void TestConsoleRun::init() {
    SetWaitDivisor(10);
    Sim().setFrameInterval(5);
    Scenario("pass");
    Sim().setAttached(1);
    Sim().clearCallLog();
    service_->clearFailure();
    service_->clearReceived();
    account_ = service_->addAccount(u"clinic-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()), 12345,
                                    {{u"facility"_s, u"Hôpital Nord"_s},
                                     {u"address"_s, u"1 Rue des Lilas"_s},
                                     {u"cityzip"_s, u"69000 Lyon"_s},
                                     {u"country"_s, u"France"_s},
                                     {u"email"_s, u"cal@nord.example"_s}});
    SetDeployment(service_->deployment(2000, 5000));
    QDir(ReportOutbox::inDataFolder(GetDataFolder(false)).folder()).removeRecursively();
    workingDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workingDir_->path()));
    shown_ = {};
}

void TestConsoleRun::cleanup() {
    tick_.stop();
    if (run_) run_->stop();
    run_.reset();
    session_.reset();
    SetWaitDivisor(1);
    Sim().setFrameInterval(0);
    QDir::setCurrent(previousDir_);
}

void TestConsoleRun::open(const QString& user) {
    session_ = std::make_unique<ConsoleSession>(GetDataFolder(true));
    const QString guest = Deployment().guestCredential;
    const QString name = user.isEmpty() ? guest : user;
    const QString code = user.isEmpty() ? guest : account_.code;
    const QString serial = user.isEmpty() ? QString() : QString::number(account_.serial);
    LoginResult login = RunLoginProcedure(name, code, serial);
    QCOMPARE(login.outcome, LoginOutcome::Admitted);
    session_->setServiceProxy(std::move(login.proxy));
    session_->logIn(name, serial, code);
    run_ = std::make_unique<ConsoleRun>(*session_);
    Follow(*run_, shown_);
    run_->startCore();
    run_->sessionOpened();
    tick_.start(100);
}

void TestConsoleRun::guestGoesThroughEveryStep() {
    open({});
    QVERIFY(waitAttached());
    QVERIFY(run_->controls().hiddenStart);
    run_->runTestCases();
    QCOMPARE(run_->step(), ConsoleStep::FirmwareOpen);
    run_->checkFirmware();
    QCOMPARE(run_->step(), ConsoleStep::CalibrateOpen);
    shown_.steps.clear();
    service_->clearReceived();
    run_->calibrate();
    QCOMPARE(shown_.steps, (QList{ConsoleStep::Calibrating, ConsoleStep::RunEnded}));
    QVERIFY(session_->record() && session_->record()->passed());
    QVERIFY(session_->calibrationPassed());
    // The end stands before the console is armed again, saying that the simulator's run is no calibration;
    // a guest sends nothing.
    QCOMPARE(shown_.calibrateLines.last(), SimulatedEnd);
    QVERIFY(
        !shown_.calibrateLines.contains(u"Sending the results to the calibration service, please wait"_s));
    QVERIFY(service_->receivedCalls().isEmpty());
    // A guest may go through every step again, and the certificate was saved at the end.
    const ConsoleControls& after = run_->controls();
    QVERIFY(after.testCasesButton() && after.firmwareButton() && after.calibrateButton() && after.exit);
    QVERIFY(after.certificate && after.history && after.hiddenStart);
    QVERIFY2(QFileInfo::exists(shown_.certificate), qPrintable(shown_.certificate));
    QVERIFY(session_->certificateSaved());
}

void TestConsoleRun::customerRunIsReportedAndItsCertificateSaved_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QStringList>("operations");
    const QStringList customer{u"getAddress"_s, u"getCityzip"_s, u"getCountry"_s, u"getFacility"_s,
                               u"getEmail"_s};
    QTest::addRow("passed") << u"pass"_s << true
                            << QStringList{u"setUsedcode"_s} + customer +
                                   QStringList{u"setUsedcode"_s, u"calibration"_s};
    QTest::addRow("air") << u"air"_s << false << customer + QStringList{u"calibration"_s};
}

void TestConsoleRun::customerRunIsReportedAndItsCertificateSaved() {
    QFETCH(QString, scenario);
    QFETCH(bool, passed);
    QFETCH(QStringList, operations);
    open(account_.userName);
    QVERIFY(waitAttached());
    QVERIFY(!run_->controls().hiddenStart); // not a guest's
    run_->enterStep(ConsoleStep::CalibrateOpen);
    Scenario(scenario.toLatin1().constData());
    service_->clearReceived();
    run_->calibrate();

    QCOMPARE(Operations(service_->receivedCalls()), operations);
    QCOMPARE(session_->record()->passed(), passed);
    QCOMPARE(session_->calibrationPassed(), passed);
    QCOMPARE(session_->customer().facility, u"Hôpital Nord"_s);
    QCOMPARE(session_->customer().cityZip, u"69000 Lyon"_s);
    // The report, then the second of the run's end, then the console armed again.
    const qsizetype sending =
        shown_.calibrateLines.indexOf(u"Sending the results to the calibration service, please wait"_s);
    QVERIFY(sending >= 0);
    QCOMPARE(shown_.calibrateLines.last(), SimulatedEnd);
    QCOMPARE(shown_.reportOutcomes, 1);
    QCOMPARE(run_->step(), ConsoleStep::RunEnded);
    // A passed run has used its code up; a failed one may be calibrated again at once.
    QCOMPARE(run_->controls().calibrateButton(), !passed);
    QCOMPARE(session_->certificateSaved(), passed);
    QCOMPARE(shown_.certificate.isEmpty(), !passed);
    // Exit's save: a failed run's certificate is saved then.
    run_->saveCertificateOnce();
    QVERIFY(QFileInfo::exists(shown_.certificate));
}

void TestConsoleRun::aSimulatedRunReachesTheServiceOnlyWhereTheDeploymentLetsIt_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("operations");
    const QStringList customer{u"getAddress"_s, u"getCityzip"_s, u"getCountry"_s, u"getFacility"_s,
                               u"getEmail"_s};
    QTest::addRow("passed, not taken") << u"pass"_s << false << u"English"_s << QStringList();
    QTest::addRow("failed, not taken, French") << u"air"_s << false << u"French"_s << QStringList();
    QTest::addRow("passed, taken") << u"pass"_s << true << u"English"_s
                                   << QStringList{u"setUsedcode"_s} + customer +
                                          QStringList{u"setUsedcode"_s, u"calibration"_s};
}

void TestConsoleRun::aSimulatedRunReachesTheServiceOnlyWhereTheDeploymentLetsIt() {
    QFETCH(QString, scenario);
    QFETCH(bool, taken);
    QFETCH(QString, language);
    QFETCH(QStringList, operations);
    DeploymentSettings deployment = Deployment();
    deployment.acceptSimulatedRuns = taken;
    SetDeployment(deployment);
    open(account_.userName);
    QVERIFY(waitAttached());
    CurrentLanguage = language;
    run_->enterStep(ConsoleStep::CalibrateOpen);
    Scenario(scenario.toLatin1().constData());
    service_->clearReceived();
    run_->calibrate();
    const QString notReported = NotReportedMessage(*session_->record());
    CurrentLanguage = u"English"_s;

    QVERIFY(session_->record()->simulatedProbe);
    QCOMPARE(Operations(service_->receivedCalls()), operations);
    // Nothing waits to be sent either, and the history does not take the run for one whose report went out.
    QCOMPARE(ReportOutbox::inDataFolder(session_->dataFolder()).waitingCount(), 0);
    QCOMPARE(session_->history().reportState(session_->record()->runId),
             taken ? ReportState::Delivered : ReportState::NotReported);
    QCOMPARE(shown_.reportOutcomes, taken ? 1 : 0);
    const bool told = shown_.notices.contains(notReported);
    QVERIFY2(told != taken, qPrintable(shown_.notices.join(u'\n')));
    if (!taken) {
        const QString notice = shown_.notices.last();
        QVERIFY2(notice.contains(QFileInfo(QStringLiteral(KPW_SIMULATOR_PATH)).fileName()),
                 qPrintable(notice));
        QVERIFY2(notice.contains(language == u"French"_s ? u"pas été transmise"_s : u"not reported"_s),
                 qPrintable(notice));
    }
    // The end says what the run was, and a passed one's certificate is saved all the same, marked.
    QCOMPARE(shown_.calibrateLines.last(),
             language == u"French"_s ? u"Terminé. Sonde simulée : pas une calibration"_s : SimulatedEnd);
    if (scenario == u"pass"_s) {
        QVERIFY2(QFileInfo::exists(shown_.certificate), qPrintable(shown_.certificate));
        // Turned text comes back a glyph or a few per line.
        const QString text = Poppler::RawText(shown_.certificate).remove(u' ').remove(u'\n');
        QVERIFY2(text.contains(u"Simulatedprobe:notacalibration"_s), qPrintable(text));
    }
}

void TestConsoleRun::aRunWithAnotherLibraryIsReportedAndNotMarked() {
    // The simulator's own probe, but a library without its test functions: to the client, another maker's.
    qputenv("TESSARON_SIM_SCENARIO", SimulatorControl::ScenarioFile(u"pass.ini"_s).toLocal8Bit());
    QString error;
    QVERIFY2(SimulatorControl::LoadIndependent(&error), qPrintable(error));
    const auto simulatorBack = qScopeGuard([this] {
        if (run_) run_->stop();
        run_.reset();
        qunsetenv("TESSARON_SIM_SCENARIO");
        QString reason;
        if (!SimulatorControl::Load(&reason))
            qFatal("the simulator cannot be loaded again: %s", qPrintable(reason));
    });
    DeploymentSettings deployment = Deployment();
    deployment.acceptSimulatedRuns = false;
    SetDeployment(deployment);
    open(account_.userName);
    QVERIFY(waitAttached());
    run_->enterStep(ConsoleStep::CalibrateOpen);
    service_->clearReceived();
    run_->calibrate();

    const CalibrationRecord& record = *session_->record();
    QVERIFY(record.passed());
    QVERIFY(!record.simulatedProbe);
    QCOMPARE(record.probeLibraryName, QFileInfo(QStringLiteral(KPW_INDEPENDENT_PATH)).fileName());
    QCOMPARE(Operations(service_->receivedCalls()).count(u"calibration"_s), 1);
    QCOMPARE(shown_.calibrateLines.last(), u"Calibration Finished!"_s);
    QVERIFY(!shown_.notices.contains(NotReportedMessage(record)));
    QVERIFY2(QFileInfo::exists(shown_.certificate), qPrintable(shown_.certificate));
    const QString text = Poppler::RawText(shown_.certificate).remove(u' ').remove(u'\n');
    QVERIFY(text.contains(u"Testresult:Passed"_s));
    QVERIFY2(!text.contains(u"Simulated"_s), qPrintable(text));
}

void TestConsoleRun::stopDuringTheCountdownEndsTheRunWithoutAScan() {
    open({});
    QVERIFY(waitAttached());
    run_->enterStep(ConsoleStep::CalibrateOpen);
    QTimer stop;
    connect(&stop, &QTimer::timeout, this, [this, &stop] {
        if (CallLog().contains(u"PreScan"_s)) {
            stop.stop();
            run_->stop();
        }
    });
    stop.start(5);
    run_->calibrate();
    QVERIFY(!run_->calibration().active());
    QVERIFY(session_->record());
    QCOMPARE(session_->record()->outcome, RunOutcomeKind::Stopped);
    const QStringList log = CallLog();
    QVERIFY(log.contains(u"StopCore"_s));
    QVERIFY(!log.mid(log.indexOf(u"StopCore"_s)).contains(u"Scan"_s));
    // Nothing re-armed: the run left as it stood.
    QCOMPARE(run_->step(), ConsoleStep::Calibrating);
}

void TestConsoleRun::detachDuringTheTestCasesStopsThem() {
    open({});
    QVERIFY(waitAttached());
    QTimer::singleShot(100, this, [] { Sim().setAttached(0); });
    run_->runTestCases();
    QVERIFY(QTest::qWaitFor([this] { return run_->step() == ConsoleStep::NoProbe; }, 3000));
    QVERIFY(!session_->probeAttached());
    QVERIFY(!run_->controls().testCasesButton());
}

void TestConsoleRun::plainHttpAcrossANetworkIsOneWarningLine_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("warned");
    // Nothing listens at these: the firmware query fails at once, or at the short connection time-out.
    QTest::addRow("loopback address") << u"http://127.0.0.1:1/webservice.php"_s << false;
    QTest::addRow("localhost") << u"http://localhost:1/webservice.php"_s << false;
    QTest::addRow("another host") << u"http://192.0.2.10:1/webservice.php"_s << true;
    QTest::addRow("another host over TLS") << u"https://192.0.2.10:1/webservice.php"_s << false;
}

void TestConsoleRun::plainHttpAcrossANetworkIsOneWarningLine() {
    QFETCH(QString, endpoint);
    QFETCH(bool, warned);
    DeploymentSettings s = service_->deployment(300, 500);
    s.serviceEndpoint = endpoint;
    SetDeployment(s);
    QStringList warnings;
    session_ = std::make_unique<ConsoleSession>(GetDataFolder(true));
    const QString guest = Deployment().guestCredential;
    LoginResult login = RunLoginProcedure(guest, guest, {});
    QCOMPARE(login.outcome, LoginOutcome::Admitted);
    session_->setServiceProxy(std::move(login.proxy));
    session_->logIn(guest, {}, guest);
    run_ = std::make_unique<ConsoleRun>(*session_);
    Follow(*run_, shown_);
    connect(run_.get(), &ConsoleRun::lineShown, this, [&warnings](ConsoleLine line, const QString& text) {
        if (line == ConsoleLine::ServiceWarning) warnings.append(text);
    });
    run_->startCore();
    run_->sessionOpened();
    QCOMPARE(warnings, warned ? QStringList{NS_webservice::PlainHttpWarning()} : QStringList{});
    // A line, never a box: the only notice is the firmware query's failure.
    for (const QString& notice : std::as_const(shown_.notices))
        QVERIFY2(!notice.contains(u"HTTP"_s), qPrintable(notice));
    CurrentLanguage = u"French"_s;
    QVERIFY(NS_webservice::PlainHttpWarning().startsWith(
        u"Attention : le service de calibration est joint en HTTP simple"_s));
    CurrentLanguage = u"English"_s;
}

QTEST_MAIN(TestConsoleRun)
#include "tst_console_run.moc"
