// The report of a calibration to the service and the outbox: failures in the middle of it, reports owed
// until the next login or Send now, foreign files in the outbox, and a probe that goes at the end of a scan.
#include "common/UserSettings.h"
#include "tests/main/CalibrationRunFixture.h"
#include "tests/main/ConsoleFixture.h"
#include "tests/service/HoldingPeer.h"
#include "tests/service/ReferenceService.h"
#include "tests/widgets/WindowChild.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportOutbox.h"
#include "widgets/KPW_Dialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

// The tests call ButtonCalibrateClick directly and check results on the next line, because the
// call returns only when the run and its report are over. What must happen meanwhile is therefore
// done from timers or from the message hook. An unreachable service is played by swapping the
// session's proxy for one on DeadEndpoint after the login; the reference service itself keeps
// running and shows by its empty log that nothing arrived.
class TestCalibrationReport : public CalibrationRunFixture {
    Q_OBJECT
private slots:
    void serviceFailingMidReportKeepsTheResults_data();
    void serviceFailingMidReportKeepsTheResults();
    void owedReportIsSentAfterTheNextLogin();
    void sendNowDeliversWhatWaits();
    void corruptOutboxFileIsSetAsideAtLogin();
    void detachAtTheEndOfTheScanKeepsTheReport();
    void reportsBoxComesAfterTheRunWithItsDetails();
    void replugWhileTheReportsBoxIsOpenReconfiguresTheProbe();
    void sendNowStaysClosedAfterAGuestsRun();
    void probeLibraryCallingBackFromItsOwnThread();
    void exitWhileTheConsoleWaitsAfterTheLogin_data();
    void exitWhileTheConsoleWaitsAfterTheLogin();
};

// The rows fall into three outcomes. A failed customer query does not stop the report, so it is
// stored and nothing waits. A failure at the first setUsedcode ends the report before the results
// are sent, so it waits in the outbox. A failure at the calibration call leaves open whether the
// results were stored, so the report is not queued again.
void TestCalibrationReport::serviceFailingMidReportKeepsTheResults_data() {
    QTest::addColumn<QString>("mode"); // "down": the service is unreachable for the whole report
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("received"); // what reached the service, in order
    QTest::addColumn<int>("stored");           // calibrations the service holds
    QTest::addColumn<int>("waiting");          // reports left in the outbox
    QTest::addColumn<QStringList>("told");     // what the operator's one message says
    // The full sequence of a live report: the five customer queries lie between two setUsedcode
    // calls, and the results go last.
    const QStringList all{u"setUsedcode"_s, u"getAddress"_s, u"getCityzip"_s,  u"getCountry"_s,
                          u"getFacility"_s, u"getEmail"_s,   u"setUsedcode"_s, u"calibration"_s};
    const QString reached = u"The calibration results reached the calibration service"_s;
    const QString kept = u"They are kept on this computer and will be sent after the next login"_s;
    const QString notAgain = u"They will not be sent again, so that they are not stored twice"_s;
    for (const QString& query :
         {u"getAddress"_s, u"getCityzip"_s, u"getCountry"_s, u"getFacility"_s, u"getEmail"_s})
        QTest::addRow("HTTP 500 on %s", qPrintable(query))
            << u"http500"_s << QString() << query << all << 1 << 0
            << QStringList{query + u" (the service answered HTTP 500)"_s, reached};
    QTest::addRow("fault on a customer query")
        << u"fault"_s << u"account archived"_s << u"getCountry"_s << all << 1 << 0
        << QStringList{u"getCountry (account archived)"_s, reached};
    // The expected text stops at the opening bracket, so the row ties the failure to its call
    // without fixing the wording of the reason.
    QTest::addRow("several megabytes") << u"oversized"_s << u"4000000"_s << u"getAddress"_s << all << 1 << 0
                                       << QStringList{u"getAddress ("_s, reached};
    QTest::addRow("truncated") << u"truncated"_s << QString() << u"getEmail"_s << all << 1 << 0
                               << QStringList{u"getEmail ("_s, reached};
    // The delay of 3000 ms exceeds the 2000 ms the test's deployment allows. The call still
    // reaches the service and is logged, so one entry is expected, but the client gives up and
    // sends nothing more.
    QTest::addRow("setUsedcode slower than the time-out")
        << u"delay"_s << u"3000"_s << u"setUsedcode"_s << all.mid(0, 1) << 0 << 1
        << QStringList{u"setUsedcode (no complete reply"_s, kept};
    QTest::addRow("service down for the whole report")
        << u"down"_s << QString() << QString() << QStringList() << 0 << 1
        << QStringList{u"setUsedcode (127.0.0.1 refused the connection)"_s, kept};
    // Here the same delay hits the last call: all eight calls are logged and one calibration is
    // stored, although the client saw only a time-out. A report left in the outbox would be stored
    // a second time after the next login, hence 0 waiting.
    QTest::addRow("calibration slower than the time-out, stored anyway")
        << u"delay"_s << u"3000"_s << u"calibration"_s << all << 1 << 0
        << QStringList{u"The calibration service did not answer in time, but it may still have stored the "
                       u"calibration results."_s,
                       notAgain};
    QTest::addRow("HTTP 500 on calibration, stored anyway")
        << u"http500"_s << QString() << u"calibration"_s << all << 1 << 0
        << QStringList{u"The calibration service answered with an error (the service answered HTTP 500), but "
                       u"it may still have stored"_s,
                       notAgain};
}

// Runs one calibration under the row's failure, then compares four places that must agree: the
// operator's message, the outbox with its label, the certificate folder and the service's own log.
void TestCalibrationReport::serviceFailingMidReportKeepsTheResults() {
    QFETCH(QString, mode);
    QFETCH(QString, value);
    QFETCH(QString, operation);
    QFETCH(QStringList, received);
    QFETCH(int, stored);
    QFETCH(int, waiting);
    QFETCH(QStringList, told);
    Console console(service_->deployment(1000, 2000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    // Drops the calls made by the login, so that the log compared at the end holds the report
    // alone.
    service_->clearReceived();
    if (mode == u"down"_s)
        console.session.setServiceProxy(NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr));
    else
        service_->setFailure(mode, operation, value);
    console.messages.clear();
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));

    QVERIFY(m.session().calibrationComplete());
    QVERIFY(m.session().calibrationPassed());
    for (int row = 1; row <= 6; ++row)
        QCOMPARE(Cell(m, row, 3), u"Passed"_s);
    // However many calls failed, the operator gets a single box.
    QCOMPARE(console.messages.size(), 1);
    // What became of the results in the box, the failed calls and paths in its details.
    const QString said = console.messages.first().text + u"\n"_s + console.messages.first().details;
    for (const QString& part : told)
        QVERIFY2(said.contains(part), qPrintable(said));
    QCOMPARE(ReportOutbox::inDataFolder(console.session.dataFolder()).waitingCount(), waiting);
    QCOMPARE(Child<QLabel>(m, "LabelReportsWaiting")->text(),
             u"Reports waiting to be sent: %1"_s.arg(waiting));
    QCOMPARE(CertificateFiles().size(), 1); // the passed calibration's certificate is still written
    // A failed customer query leaves its field empty, and only that one.
    using NS_webservice::CustomerDetails;
    // Maps each query to the member it fills, so that one loop can check all five fields.
    const QMap<QString, QString CustomerDetails::*> fields{{u"getAddress"_s, &CustomerDetails::address},
                                                           {u"getCityzip"_s, &CustomerDetails::cityZip},
                                                           {u"getCountry"_s, &CustomerDetails::country},
                                                           {u"getFacility"_s, &CustomerDetails::facility},
                                                           {u"getEmail"_s, &CustomerDetails::email}};
    // The comparison needs one failed query beside four answered ones. For getCountry, for
    // example, country must be empty and the other four filled. Rows that fail in setUsedcode, in
    // calibration or in the whole connection have no such query and are left out.
    if (mode != u"down"_s && mode != u"delay"_s && operation != u"calibration"_s) {
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QCOMPARE((m.session().customer().*it.value()).isEmpty(), it.key() == operation);
    }
    // The late answer of a slow call, before the service is asked what it holds.
    service_->clearFailure();
    // Waiting for at least the expected number lets a delayed call be logged; the exact comparison
    // that follows still catches a surplus call. With nothing expected, as in the "down" row, the
    // wait ends at once.
    QVERIFY(QTest::qWaitFor([&] { return service_->receivedCalls().size() >= received.size(); }, 5000));
    QCOMPARE(Operations(service_->receivedCalls()), received);
    QCOMPARE(service_->receivedCalibrations().size(), stored);
}

// Two consoles follow one another on the same data folder. The first leaves a report in the outbox
// and is destroyed at the end of its block, so the second can know of the report only from disk.
void TestCalibrationReport::owedReportIsSentAfterTheNextLogin() {
    QList<qint64> measured;
    {
        Console console(service_->deployment(1000, 2000));
        QVERIFY(openCalibration(console));
        service_->clearReceived();
        // Gone for the report.
        console.session.setServiceProxy(NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr));
        console.main->ButtonCalibrateClick(Child<QPushButton>(*console.main, "ButtonCalibrate"));
        QVERIFY(console.main->session().calibrationPassed());
        QCOMPARE(Child<QLabel>(*console.main, "LabelReportsWaiting")->text(),
                 u"Reports waiting to be sent: 1"_s);
        QVERIFY(service_->receivedCalls().isEmpty());
        // Copied out here because the judged record goes away with the first console's session.
        measured = ReportedVolumes(*console.main);
    }
    // The code was never marked as used, so the same login works; the required firmware is asked first, then
    // the owed report goes, before anything else the session sends.
    Console console(service_->deployment(1000, 2000));
    QVERIFY(console.logIn(account_.userName, QString::number(account_.serial), account_.code));
    // The log was empty throughout the first run, so these four calls belong to the second login.
    // An owed report takes two calls where a live one takes eight: the customer queries and the
    // second setUsedcode are not made.
    QVERIFY(QTest::qWaitFor([&] { return service_->receivedCalls().size() >= 4; }, 5000));
    QCOMPARE(Operations(service_->receivedCalls()),
             (QStringList{u"login"_s, u"getFirmware"_s, u"setUsedcode"_s, u"calibration"_s}));
    const QJsonArray calibrations = service_->receivedCalibrations();
    QCOMPARE(calibrations.size(), 1);
    // The stored volumes must equal those of the first run, which shows that they survived the way
    // through the outbox file.
    QCOMPARE(CalibrationResults(calibrations.first().toObject()), measured);
    QCOMPARE(Child<QLabel>(*console.main, "LabelReportsWaiting")->text(), u"Reports waiting to be sent: 0"_s);
    QCOMPARE(ReportOutbox::inDataFolder(console.session.dataFolder()).waitingCount(), 0);
    // Delivery after a login is silent when it succeeds.
    QVERIFY(console.messages.isEmpty());
}

// Presses Send now twice on one waiting report, first with the service unreachable and then with
// it back, and checks that the report leaves the outbox only on the second press.
void TestCalibrationReport::sendNowDeliversWhatWaits() {
    Console console(service_->deployment(1000, 2000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    // Keeps hold of the working proxy made by the login, so that the connection can be restored
    // later without logging in again.
    const NS_webservice::PortTypeReference live = console.session.serviceProxy();
    console.session.setServiceProxy(NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr));
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    // The button has to be enabled before it is clicked: the simulated mouse click below goes
    // through the widget's event handling, and a disabled button ignores it.
    QVERIFY(
        QTest::qWaitFor([&] { return Child<QPushButton>(m, "ButtonSendReportsNow")->isEnabled(); }, 3000));

    // Still down: the report stays.
    console.messages.clear();
    QTest::mouseClick(Child<QPushButton>(m, "ButtonSendReportsNow"), Qt::LeftButton);
    QCOMPARE(console.messages.size(), 1);
    QVERIFY(console.messages.first().text.contains(u"Reports waiting to be sent: 1"_s));
    QVERIFY(service_->receivedCalls().isEmpty());

    console.session.setServiceProxy(live); // back
    console.messages.clear();
    QTest::mouseClick(Child<QPushButton>(m, "ButtonSendReportsNow"), Qt::LeftButton);
    QCOMPARE(console.messages.size(), 1);
    QCOMPARE(console.messages.first().text, u"All waiting reports were sent to the calibration service."_s);
    // The failed first press left no trace in this log, so the two calls come from the second
    // press alone.
    QCOMPARE(Operations(service_->receivedCalls()), (QStringList{u"setUsedcode"_s, u"calibration"_s}));
    QCOMPARE(service_->receivedCalibrations().size(), 1);
    QCOMPARE(Child<QLabel>(m, "LabelReportsWaiting")->text(), u"Reports waiting to be sent: 0"_s);
    // The label is right immediately, but the button may follow a little later, so its state is
    // waited for.
    QVERIFY(
        QTest::qWaitFor([&] { return !Child<QPushButton>(m, "ButtonSendReportsNow")->isEnabled(); }, 3000));
}

// Plants a broken file in the outbox before the login and checks that it is moved aside with its
// bytes unchanged, named to the operator and not sent.
void TestCalibrationReport::corruptOutboxFileIsSetAsideAtLogin() {
    Console console(service_->deployment(1000, 2000));
    const ReportOutbox outbox = ReportOutbox::inDataFolder(console.session.dataFolder());
    // init() removed the outbox folder, so it has to be made before a file can be put there.
    QVERIFY(QDir().mkpath(outbox.folder()));
    // The JSON breaks off inside the volumes array, so it cannot be parsed although its first
    // fields look like a report's.
    const QByteArray garbage("{\"format\": \"calibration-report\", \"version\": 1, \"volumes\": [");
    {
        // The block closes the file, and so writes it out, before the login reads the outbox.
        QFile file(QDir(outbox.folder()).filePath(u"report-000001.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    QVERIFY(console.logIn(account_.userName, QString::number(account_.serial), account_.code));
    QCOMPARE(console.messages.size(), 1);
    // The path is put in with native separators, because the message shows it that way; with
    // forward slashes the comparison would fail on Windows.
    QVERIFY(console.messages.first().text.startsWith(
        u"These files in the outbox are not reports that can be sent; they were moved to %1 and will not be "
        u"sent: report-000001.json"_s.arg(QDir::toNativeSeparators(outbox.setAsideFolder()))));
    QFile aside(QDir(outbox.setAsideFolder()).filePath(u"report-000001.json"_s));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), garbage); // kept, not deleted
    // The login and the firmware query are the only calls, so nothing from the broken file was
    // sent.
    QCOMPARE(Operations(service_->receivedCalls()), (QStringList{u"login"_s, u"getFirmware"_s}));
    QCOMPARE(Child<QLabel>(*console.main, "LabelReportsWaiting")->text(), u"Reports waiting to be sent: 0"_s);
}

// Unplugs the probe between the end of the scan and the end of the button call, and checks that
// the report still arrives while the status tick afterwards withdraws the completed calibration.
void TestCalibrationReport::detachAtTheEndOfTheScanKeepsTheReport() {
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    // The probe goes as soon as the end-of-scan handling has finished.
    QTimer watcher;
    // Runs inside the event processing of the button call below. It polls every millisecond for
    // the completed state, detaches once and stops itself, so that it does not detach again.
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (m.session().calibrationComplete()) {
            Simulator::Attach(false);
            watcher.stop();
        }
    });
    watcher.start(1);
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    QCOMPARE(service_->receivedCalibrations().size(), 1); // what was measured reached the service
    QCOMPARE(Cell(m, 1, 3), u"Passed"_s);                 // and stays in the table
    // The run re-arms every button at its end; the next tick takes the certificate button back.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return Child<QLabel>(m, "LabelProbeAttached")->text() == u"Probe not attached"_s &&
                   !Child<QPushButton>(m, "ButtonViewCalibrationCertificate")->isEnabled();
        },
        3000));
    // The completed state is dropped once the detached probe has been noticed, which is why the
    // report and the table are checked before this wait.
    QVERIFY(!m.session().calibrationComplete());
}

// Records the state of the console at the moment the box appears, since after the button call has
// returned it could no longer be told whether the run had finished before the box or after it.
void TestCalibrationReport::reportsBoxComesAfterTheRunWithItsDetails() {
    Console console(service_->deployment(1000, 2000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    console.session.setServiceProxy(NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr));
    // The flags start as false and the label as empty, so the checks below also fail if the hook
    // was not called.
    struct Seen {
        bool tableShown = false;
        QString label;
        bool tickRunning = false;
        bool exitEnabled = false;
        bool certificateSaved = false;
    } seen;
    // Replaces the hook set by the console's constructor, so it has to append to console.messages
    // itself for the count below to work.
    Dialogs::SetMessageHook([&](const Dialogs::Message& message) {
        console.messages.append(message);
        // The values are assigned by position and must keep the order of the members of Seen.
        seen = {Child<QTableWidget>(m, "StringGridCalibrationResults")->isVisible(),
                Child<QLabel>(m, "LabelCalibrate")->text(),
                Child<QTimer>(m, "TimerUpdateTimeAndDate")->isActive(),
                Child<QPushButton>(m, "ButtonExit")->isEnabled(), !CertificateFiles().isEmpty()};
    });
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));

    QCOMPARE(console.messages.size(), 1);
    // The run is over and shows its table; the status tick runs; the certificate was saved before.
    QVERIFY(seen.tableShown);
    QCOMPARE(seen.label, u"Finished. Simulated probe: not a calibration"_s);
    QVERIFY(seen.tickRunning);
    QVERIFY(seen.exitEnabled);
    QVERIFY(seen.certificateSaved);
    const Dialogs::Message& told = console.messages.first();
    QVERIFY2(told.text.startsWith(u"The calibration results did not reach the calibration service."_s),
             qPrintable(told.text));
    // The message proper says what became of the results; the names of the failed calls belong in
    // the details only.
    QVERIFY(!told.text.contains(u"setUsedcode"_s));
    QVERIFY2(told.details.contains(u"setUsedcode (127.0.0.1 refused the connection)"_s),
             qPrintable(told.details));
}

// Keeps the message hook busy, as an open box would be, while the probe is unplugged and plugged
// in again. The status tick must go on working during that time and configure the returning probe.
void TestCalibrationReport::replugWhileTheReportsBoxIsOpenReconfiguresTheProbe() {
    Console console(service_->deployment(1000, 2000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    console.session.setServiceProxy(NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr));
    QStringList configured;
    bool unplugSeen = false;
    // The operator leaves the box open, unplugs the probe and plugs it in again meanwhile.
    Dialogs::SetMessageHook([&](const Dialogs::Message& message) {
        // Clearing the call log before the detach keeps the calls of the finished run out of the
        // list compared below.
        console.messages.append(message);
        Simulator::ClearCallLog();
        Simulator::Attach(false);
        // qWaitFor processes events while it waits, so the console's timers run on inside the
        // hook. The detach must be noticed before the probe is attached again, or the change could
        // pass between two ticks unseen.
        unplugSeen = QTest::qWaitFor(
            [&] { return Child<QLabel>(m, "LabelProbeAttached")->text() == u"Probe not attached"_s; }, 3000);
        Simulator::Attach(true);
        // SetOverlayActive is the last of the four expected calls, so its appearance means the
        // list can be read in full. On a time-out configured stays empty and the comparison below
        // fails.
        if (QTest::qWaitFor([&] { return Simulator::CallLog().contains(u"SetOverlayActive 0"_s); }, 3000))
            configured = Simulator::CallLog();
    });
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));

    QCOMPARE(console.messages.size(), 1);
    QVERIFY(unplugSeen);
    QCOMPARE(configured, (QStringList{u"SetRotationPositions 24"_s, u"SetPhantomCorrection 1"_s,
                                      u"SetScanDepth 16"_s, u"SetOverlayActive 0"_s}));
    // The plugged-in probe starts from the test cases again: no run on an unconfigured probe.
    QVERIFY(QTest::qWaitFor([&] { return PanelEnabled(Child<QFrame>(m, "PanelTestCases")); }, 3000));
    // Calibrate stays disabled although the run just finished, because the replugged probe has put
    // the operator back at an earlier step.
    QVERIFY(!Child<QPushButton>(m, "ButtonCalibrate")->isEnabled());
}

// Puts a report of the clinic account into the outbox, then runs a calibration as "tavu". The end
// of a run enables the buttons again, and Send now must be left out of that because the waiting
// report belongs to another user.
void TestCalibrationReport::sendNowStaysClosedAfterAGuestsRun() {
    Console console(service_->deployment(1000, 2000));
    TFormMain& m = *console.main;
    // Another user's report waits.
    ReportOutbox outbox = ReportOutbox::inDataFolder(console.session.dataFolder());
    // Only the owner and the time are filled in; the test needs a report that waits, not its
    // volumes.
    CalibrationReport owed;
    owed.userName = account_.userName;
    owed.probeSerial = account_.serial;
    owed.measuredAt = QDateTime::currentDateTimeUtc();
    QVERIFY(!outbox.add(owed).isEmpty());
    QVERIFY(openCalibration(console, u"tavu"_s));
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    // Right as the run ends, before any tick: all buttons are back but Send now.
    QVERIFY(Child<QPushButton>(m, "ButtonExit")->isEnabled());
    QVERIFY(!Child<QPushButton>(m, "ButtonSendReportsNow")->isEnabled());
    // Gives the status tick time to run, so that a tick enabling the button would be caught as
    // well.
    QTest::qWait(300);
    QVERIFY(!Child<QPushButton>(m, "ButtonSendReportsNow")->isEnabled());
    // Still 1: the other user's report was not sent, and the guest's run left none of its own.
    QCOMPARE(outbox.waitingCount(), 1);
}

// Expects the same results, single report, certificate and silence as from an ordinary passed run
// when the "own-thread" scenario is loaded.
void TestCalibrationReport::probeLibraryCallingBackFromItsOwnThread() {
    // Takes the place of the "pass" scenario loaded by init(), and is loaded before the console
    // exists so that it applies from the first contact with the probe. The next init() loads
    // "pass" again.
    Simulator::Scenario("own-thread");
    Console console(service_->deployment(1000, 2000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    QVERIFY(m.session().calibrationPassed());
    for (int row = 1; row <= 6; ++row)
        QCOMPARE(Cell(m, row, 3), u"Passed"_s);
    QCOMPARE(service_->receivedCalibrations().size(), 1);
    QCOMPARE(CertificateFiles().size(), 1);
    QVERIFY(console.messages.isEmpty());
}

// The login is call 0, so 1 holds getFirmware and 2 holds the first owed report. The call that is
// held was asked too, so each list has one entry more than its number: held 2 gives login,
// getFirmware and calibration.
void TestCalibrationReport::exitWhileTheConsoleWaitsAfterTheLogin_data() {
    QTest::addColumn<int>("held"); // the call the service never answers, counted from the login's 0
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("waiting");   // the console's waiting line meanwhile
    QTest::addColumn<QStringList>("asked"); // what the service was asked, in order
    QTest::addRow("the required firmware, English")
        << 1 << u"English"_s << u"Asking the calibration service for the required firmware version\u2026"_s
        << QStringList{u"login"_s, u"getFirmware"_s};
    QTest::addRow("the required firmware, French")
        << 1 << u"French"_s << u"Demande de la version de programme requise au service de calibration\u2026"_s
        << QStringList{u"login"_s, u"getFirmware"_s};
    // The firmware first, then the reports owed: the first of them waits.
    QTest::addRow("the owed reports, English") << 2 << u"English"_s << u"Sending 2 waiting reports\u2026"_s
                                               << QStringList{u"login"_s, u"getFirmware"_s, u"calibration"_s};
    QTest::addRow("the owed reports, French") << 2 << u"French"_s << u"Envoi de 2 rapports en attente\u2026"_s
                                              << QStringList{u"login"_s, u"getFirmware"_s, u"calibration"_s};
}

// Presses Exit while a call after the login hangs, and checks that the window closes without
// waiting for the time-out and that no owed report is lost. The order matters: the reports must be
// in the outbox and the timer started before the login begins.
void TestCalibrationReport::exitWhileTheConsoleWaitsAfterTheLogin() {
    QFETCH(int, held);
    QFETCH(QString, language);
    QFETCH(QString, waiting);
    QFETCH(QStringList, asked);
    // Two failed runs owed from an earlier session: one call each, no code.
    ReportOutbox outbox = ReportOutbox::inDataFolder(GetDataFolder(true));
    // Two reports, because the expected waiting line names that number. Without a calibration code
    // a report needs no setUsedcode, so the held call number 2 is already a calibration.
    for (int i = 0; i < 2; ++i) {
        CalibrationReport report;
        report.runId = QUuid::createUuid();
        report.userName = account_.userName;
        report.probeSerial = int(account_.serial);
        report.measuredAt = QDateTime::currentDateTimeUtc();
        QVERIFY(!outbox.add(report).isEmpty());
    }
    QCOMPARE(outbox.waitingCount(), 2);
    HoldingPeer peer(service_->port(), held, HoldingPeer::Hold::Request);
    QVERIFY(peer.isListening());
    // A silent service: the held call would wait 20 s for its time-out.
    DeploymentSettings settings = service_->deployment(2000, 20000);
    // authority() gives host and port without scheme or path, the form serviceHost takes.
    settings.serviceHost = QUrl(peer.endpointUrl()).authority();
    Console console(settings);
    console.session.setLanguage(language);
    // Set up after the console, so it runs before the console is destroyed, and also when a failed
    // check returns early. The next console therefore starts in English.
    const auto english = qScopeGuard([&console] { console.session.setLanguage(u"English"_s); });
    TFormMain& m = *console.main;
    QElapsedTimer clock;
    clock.start();
    bool sawWaiting = false;
    QTimer exitWhileWaiting;
    // Fires from the event loop while the console is waiting. Until the peer holds the call it
    // does nothing; then it stops the timer, so that the state is read and Exit is clicked only
    // once.
    connect(&exitWhileWaiting, &QTimer::timeout, this, [&] {
        if (!peer.holding()) return;
        exitWhileWaiting.stop();
        // Labelled, and the wait shown, well before the time-out.
        sawWaiting = Child<QLabel>(m, "LabelWaiting")->text() == waiting &&
                     !Child<QPushButton>(m, "ButtonExit")->text().isEmpty() &&
                     Child<QPushButton>(m, "ButtonExit")->isEnabled() && clock.elapsed() < 20000;
        QTest::mouseClick(Child<QPushButton>(m, "ButtonExit"), Qt::LeftButton);
    });
    exitWhileWaiting.start(20);
    // The result is not used: logIn gives true only when the status timer runs, and an exit during
    // the wait is expected to leave it stopped. Its own wait ends after 15 s, within the 20 s
    // limit checked below.
    console.logIn(account_.userName, QString::number(account_.serial), account_.code);
    QVERIFY(QTest::qWaitFor([&] { return !m.isVisible(); }, 30000));
    QVERIFY2(sawWaiting, qPrintable(Child<QLabel>(m, "LabelWaiting")->text()));
    QVERIFY(clock.elapsed() < 20000); // the wait ended with Exit, not with its time-out
    QVERIFY(!Child<QTimer>(m, "TimerUpdateTimeAndDate")->isActive());
    // Nothing said on the way out; both reports still owed, the held one too.
    QVERIFY(console.messages.isEmpty());
    // Counts through a newly made outbox object, so the number comes from the folder the console
    // left behind.
    QCOMPARE(ReportOutbox::inDataFolder(GetDataFolder(false)).waitingCount(), 2);
    QStringList actions;
    // Reduces each action header to the bare operation name: quotes are removed, then the part
    // after the last '#' and after the last '/' is kept. "urn:x#login" in quotes becomes login,
    // and a name without either separator stays whole.
    for (const QByteArray& action : peer.soapActions())
        actions.append(QString::fromLatin1(action).remove(u'"').section(u'#', -1).section(u'/', -1));
    QCOMPARE(actions, asked);
}

QTEST_MAIN(TestCalibrationReport)
#include "tst_calibration_report.moc"
