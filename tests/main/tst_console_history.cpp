// The console's runs in the calibration history: every run on record whatever its end, with what became of
// its certificate and its report; a history that cannot take a run leaves the run as it was.
#include "history/FileDigest.h"
#include "history/HistoryDatabase.h"
#include "historywindow/CertificateFromRecord.h"
#include "historywindow/HistoryRunsModel.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "main/ConsoleUtilities.h"
#include "run/Waits.h"
#include "tests/certificate/PopplerReadBack.h"
#include "tests/main/CalibrationRunFixture.h"
#include "webservice/ReportOutbox.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;

class TestConsoleHistory : public CalibrationRunFixture {
    Q_OBJECT

private slots:
    void aFailedAnIncompleteAndAPassedRunAreOnRecord();
    void aHistoryChangedBehindItsBackIsToldOnce();
    void aHistoryThatCannotTakeTheRunLeavesTheRunAsItWas();
    void aKilledClientLeavesItsRunOnRecord_data();
    void aKilledClientLeavesItsRunOnRecord();
};

namespace {

QString ListCell(const HistoryRunsModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

// Each test starts without a history: the suite's data folder outlives it.
void ForgetHistory() {
    QDir folder(GetDataFolder(true));
    for (const QString& name : folder.entryList({u"history.sqlite*"_s}, QDir::Files))
        QVERIFY(folder.remove(name));
}

} // namespace

void TestConsoleHistory::aFailedAnIncompleteAndAPassedRunAreOnRecord() {
    ForgetHistory();
    Console console(service_->deployment(2000, 4000));
    QVERIFY(openCalibration(console));
    TFormMain& m = *console.main;
    for (const char* scenario : {"out-of-range", "six-missing", "pass"}) {
        Simulator::Scenario(scenario);
        m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
        // Each run is in the history by the time it has ended, whatever it was.
        QVERIFY(console.session.record());
        QVERIFY(console.session.history().run(console.session.record()->runId));
    }
    QVERIFY(m.session().calibrationPassed());
    QVERIFY2(console.messages.isEmpty(),
             qPrintable(console.messages.isEmpty() ? QString() : console.messages.first().text));

    HistoryDatabase& history = console.session.history();
    TFormHistory form(history, QDir::currentPath(), {});
    const HistoryRunsModel& model = *form.RunsModel();
    QCOMPARE(model.rowCount(), 3);
    // The suite's probe is the simulator: every run says it is no calibration.
    const QString simulated = u" — "_s + SimulatedProbeMark();
    QCOMPARE(ListCell(model, 0, HistoryRunsModel::Outcome), u"Passed"_s + simulated);
    QCOMPARE(ListCell(model, 1, HistoryRunsModel::Outcome), u"Incomplete: 18 of 24 frames"_s + simulated);
    QCOMPARE(ListCell(model, 2, HistoryRunsModel::Outcome), u"Failed"_s + simulated);
    QCOMPARE(ListCell(model, 0, HistoryRunsModel::Report), u"Delivered"_s);
    QCOMPARE(ListCell(model, 1, HistoryRunsModel::Report), u"Not reported"_s);
    QCOMPARE(ListCell(model, 2, HistoryRunsModel::Report), u"Delivered"_s);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(ListCell(model, row, HistoryRunsModel::ProbeSerial), QString::number(account_.serial));
        QCOMPARE(ListCell(model, row, HistoryRunsModel::User), account_.userName);
    }
    const QList<qint64> reported = ReportedVolumes(m);
    const std::optional<StoredRun> passed = history.run(model.runId(0));
    QVERIFY(passed);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(qint64(passed->slices[size_t(i)].reported.value_or(-1)), reported[i]);
        QCOMPARE(ListCell(model, 0, HistoryRunsModel::Slice1 + i),
                 QString::number(passed->slices[size_t(i)].measured.value_or(-1)));
    }
    // The failed run keeps its marked pictures; the passed one needs none.
    const std::optional<StoredRun> failed = history.run(model.runId(2));
    for (const QByteArray& png : failed->picturesPng)
        QVERIFY(png.startsWith("\x89PNG"));
    for (const QByteArray& png : passed->picturesPng)
        QVERIFY(png.isEmpty());

    // The passed run's trail: the customer texts, its certificate with the file's digest, its report.
    const std::vector<RunEvent> events = history.events(passed->runId);
    QStringList kinds;
    for (const RunEvent& event : events)
        kinds << EventKey(event.kind);
    QCOMPARE(kinds, (QStringList{u"customer details"_s, u"certificate saved"_s, u"report delivered"_s}));
    const QStringList certificates = CertificateFiles();
    QCOMPARE(certificates.size(), 1);
    const CertificateFile saved = FindCertificateFile(events);
    QCOMPARE(saved.state, CertificateFileState::Matches);
    QCOMPARE(QFileInfo(saved.path).fileName(), QFileInfo(certificates.first()).fileName());

    // Made again from the record alone, the certificate reads as the original but for the mark.
    QVERIFY(QFile::rename(saved.path, saved.path + u".kept"_s));
    const RecreateResult again = RecreateCertificate(history, passed->runId, QDir::currentPath(),
                                                     QDateTime::currentDateTime().addSecs(2));
    QCOMPARE(again.outcome, RecreateOutcome::Recreated);
    QStringList original = Poppler::SimplifiedLines(saved.path + u".kept"_s);
    QStringList recreated = Poppler::SimplifiedLines(again.filePath);
    const QString mark = u"Re-created on "_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    QCOMPARE(recreated.filter(mark).size(), 1);
    for (QString& line : recreated)
        line = line.remove(mark).simplified();
    recreated.removeAll(QString());
    original.removeAll(QString());
    QCOMPARE(recreated, original);
    QCOMPARE(history.events(passed->runId).back().kind, RunEventKind::CertificateRecreated);

    // The console's History button opens the window on this history.
    QTimer::singleShot(0, this, [] {
        if (QWidget* window = QApplication::activeModalWidget()) window->close();
    });
    auto* button = Child<QPushButton>(m, "ButtonHistory");
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), u"History"_s);
    QTest::mouseClick(button, Qt::LeftButton);
}

// A run's row changed in the file behind the program's back: only the walk over every link finds it, after
// the console came up; the operator is told then, once.
void TestConsoleHistory::aHistoryChangedBehindItsBackIsToldOnce() {
    ForgetHistory();
    const QString folder = GetDataFolder(true);
    const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
    {
        HistoryDatabase earlier(folder);
        QCOMPARE(earlier.open().problem, HistoryProblem::None);
        StoredRun run;
        run.runId = QUuid::createUuid();
        run.startedUtc = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        run.userName = u"Claire Dubois"_s;
        run.probeSerial = u"12345"_s;
        run.programVersion = u"2.3"_s;
        run.language = u"English"_s;
        run.outcome = RunOutcome::Failed;
        QVERIFY(earlier.recordRun(run));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("Claire Dubois");
    QVERIFY(at > 0);
    bytes[at + 2] = 'e';
    QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    const auto told = [](const Console& console) {
        return std::count_if(console.messages.begin(), console.messages.end(), [](const Dialogs::Message& m) {
            return m.text.contains(u"was changed after it was recorded"_s) &&
                   m.text.contains(u"2026-03-01"_s);
        });
    };
    {
        Console console(service_->deployment(2000, 4000));
        QVERIFY(console.logIn(account_.userName, QString::number(account_.serial), account_.code));
        QVERIFY(QTest::qWaitFor([&] { return told(console) > 0; }, 10000));
        QCOMPARE(told(console), 1);
    }
    Console again(service_->deployment(2000, 4000));
    QVERIFY(again.logIn(account_.userName, QString::number(account_.serial), account_.code));
    QTest::qWait(500);
    QCOMPARE(told(again), 0);
    QVERIFY(QTest::qWaitFor([&] { return again.session.history().checkFinished(); }, 10000));
    QCOMPARE(again.session.history().chainReport().alteredRuns.size(), size_t(1));
}

void TestConsoleHistory::aHistoryThatCannotTakeTheRunLeavesTheRunAsItWas() {
    ForgetHistory();
    // A history left by a newer program: looked at, never written.
    const QString folder = GetDataFolder(true);
    {
        HistoryDatabase newer(folder);
        QCOMPARE(newer.open().problem, HistoryProblem::None);
        QSqlQuery bump(newer.database());
        QVERIFY(bump.exec(u"PRAGMA user_version = 99"_s));
    }
    const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    Console console(service_->deployment(2000, 4000));
    QVERIFY(openCalibration(console));
    QCOMPARE(console.messages.size(), 1);
    QVERIFY2(console.messages[0].text.contains(u"newer version"_s), qPrintable(console.messages[0].text));
    service_->clearReceived();
    Simulator::Scenario("pass");
    console.main->ButtonCalibrateClick(Child<QPushButton>(*console.main, "ButtonCalibrate"));
    // Shown, reported and certified as ever; the operator learns it is not on record.
    QVERIFY(console.main->session().calibrationPassed());
    QCOMPARE(service_->receivedCalibrations().size(), 1);
    QCOMPARE(CertificateFiles().size(), 1);
    QCOMPARE(console.messages.size(), 2);
    QVERIFY2(console.messages[1].text.startsWith(u"This run was not recorded in the calibration history"_s),
             qPrintable(console.messages[1].text));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

namespace {

constexpr const char* ChildArgument = "--calibrate-until-killed";

// The child's part: one passed run whose report meets a service that never answers, until it is killed.
int CalibrateUntilKilled() {
    QStandardPaths::setTestModeEnabled(true);
    SetWaitDivisor(FastWaits);
    if (!Simulator::Load()) return 2;
    Simulator::FrameInterval(Simulator::FastFramesMs);
    const QByteArray pass = SimulatorControl::ScenarioFile(u"pass.ini"_s).toLocal8Bit();
    Simulator::Sim().loadScenario(pass.constData());
    DeploymentSettings settings = Console::testSettings();
    settings.serviceHost = qEnvironmentVariable("KPW_CHILD_SERVICE_HOST");
    settings.transferTimeoutMs = 120000;
    Console console(settings);
    if (!console.logIn(qEnvironmentVariable("KPW_CHILD_USER"), qEnvironmentVariable("KPW_CHILD_SERIAL"),
                       qEnvironmentVariable("KPW_CHILD_CODE")) ||
        !console.waitAttached())
        return 3;
    SetPanelControlsEnabled(console.main, Child<QFrame>(*console.main, "PanelCalibrate"), true);
    console.session.setServiceProxy(
        NS_webservice::CreateServiceProxy(false, qEnvironmentVariable("KPW_CHILD_SILENT_ENDPOINT"), nullptr));
    console.main->ButtonCalibrateClick(Child<QPushButton>(*console.main, "ButtonCalibrate"));
    return 4; // never reached while the service stays silent
}

} // namespace

void TestConsoleHistory::aKilledClientLeavesItsRunOnRecord_data() {
    QTest::addColumn<bool>("duringTheReport");
    QTest::addRow("right after the run ends") << false;
    QTest::addRow("during the report") << true;
}

void TestConsoleHistory::aKilledClientLeavesItsRunOnRecord() {
#ifdef Q_OS_WIN
    QSKIP("the client is killed as a Linux process; the Windows edition's history is the same code");
#endif
    QFETCH(bool, duringTheReport);
    ForgetHistory();
    // A service that takes every request and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    bool requested = false;
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection()) {
            held << socket;
            connect(socket, &QTcpSocket::readyRead, this, [&requested] { requested = true; });
        }
    });
    const DeploymentSettings deployment = service_->deployment(2000, 4000);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"KPW_CHILD_SERVICE_HOST"_s, deployment.serviceHost);
    environment.insert(u"KPW_CHILD_USER"_s, account_.userName);
    environment.insert(u"KPW_CHILD_SERIAL"_s, QString::number(account_.serial));
    environment.insert(u"KPW_CHILD_CODE"_s, account_.code);
    environment.insert(u"KPW_CHILD_SILENT_ENDPOINT"_s,
                       u"http://127.0.0.1:%1/webservice.php"_s.arg(silent.serverPort()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildArgument)});
    QVERIFY(child.waitForStarted());

    // Killed the moment the run is in the history, or once its report is on the wire.
    const QString folder = GetDataFolder(true);
    const auto recorded = [&] {
        HistoryDatabase look(folder, 200);
        if (look.open().problem != HistoryProblem::None) return false;
        QSqlQuery query(look.database());
        return query.exec(u"SELECT count(*) FROM runs"_s) && query.next() && query.value(0).toInt() > 0;
    };
    QVERIFY(QTest::qWaitFor(
        [&] { return child.state() != QProcess::Running || (duringTheReport ? requested : recorded()); },
        60000));
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished());
    qDeleteAll(held);

    // The next start finds the run, and what its report became, or that nobody can know.
    Console console(service_->deployment(2000, 4000));
    QVERIFY(console.logIn(account_.userName, QString::number(account_.serial), account_.code));
    HistoryDatabase& history = console.session.history();
    QSqlQuery query(history.database());
    QVERIFY(query.exec(u"SELECT run_id FROM runs"_s) && query.next());
    const QUuid runId = QUuid::fromString(query.value(0).toString());
    QVERIFY(!query.next());
    const std::optional<StoredRun> run = history.run(runId);
    QCOMPARE(run->outcome, RunOutcome::Passed);
    QVERIFY(run->reportOwed);
    const ReportState state = history.reportState(runId);
    QVERIFY(state != ReportState::NotReported);
    // The history says what the outbox's files say, and "uncertain" only where they say nothing sure.
    switch (ReportOutbox::inDataFolder(console.session.dataFolder()).stateOfRun(runId)) {
    case ReportOutbox::RunState::Delivered:
        QCOMPARE(state, ReportState::Delivered);
        break;
    case ReportOutbox::RunState::SetAside:
        QCOMPARE(state, ReportState::SetAside);
        break;
    case ReportOutbox::RunState::Uncertain:
        QCOMPARE(state, ReportState::Uncertain);
        QCOMPARE(history.events(runId).back().kind, RunEventKind::ReportUncertain);
        break;
    case ReportOutbox::RunState::Waiting:
        QCOMPARE(state, ReportState::Waiting);
        break;
    case ReportOutbox::RunState::OnTheWire:
    case ReportOutbox::RunState::Unknown:
        QCOMPARE(state, ReportState::Uncertain);
        break;
    }
    // Nothing of the history was lost to the kill.
    QSqlQuery check(history.database());
    QVERIFY(check.exec(u"PRAGMA quick_check"_s) && check.next());
    QCOMPARE(check.value(0).toString(), u"ok"_s);

    // Killed during its report, the passed run never had its certificate saved: the next start made it from
    // the record, told the operator so, and keeps it on record.
    if (duringTheReport) {
        const CertificateFile made = FindCertificateFile(history.events(runId));
        QCOMPARE(made.state, CertificateFileState::Matches);
        const std::vector<RunEvent> events = history.events(runId);
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const RunEvent& e) { return e.kind == RunEventKind::CertificateFromRecord; }));
        QVERIFY(std::any_of(console.messages.begin(), console.messages.end(), [&](const Dialogs::Message& m) {
            return m.text.contains(u"no certificate"_s) &&
                   m.text.contains(QDir::toNativeSeparators(made.path));
        }));
        QCOMPARE(CertificateFiles().size(), 1);
    }
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], ChildArgument) == 0) return CalibrateUntilKilled();
    TestConsoleHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_console_history.moc"
