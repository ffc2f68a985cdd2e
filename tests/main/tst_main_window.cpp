#include "common/LanguageTable.h"
#include "common/ProgramVersion.h"
#include "common/UserSettings.h"
#include "main/ConsoleUtilities.h"
#include "run/Waits.h"
#include "tests/main/ConsoleFixture.h"
#include "tests/widgets/WindowChild.h"
#include "webservice/ReportOutbox.h"
#include "widgets/ScreenRoom.h"
#include "widgets/StateProgressBar.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList configurationCalls{u"SetRotationPositions 24"_s, u"SetPhantomCorrection 1"_s,
                                     u"SetScanDepth 16"_s, u"SetOverlayActive 0"_s};

QStringList ConfigurationCallsIn(const QStringList& log) {
    QStringList calls;
    for (const QString& line : log) {
        if (line.startsWith(u"Set"_s)) calls.append(line);
    }
    return calls;
}

bool StepButtonsEnabled(const TFormMain& m, bool testCases, bool firmware, bool calibrate) {
    return Child<QPushButton>(m, "ButtonExecuteTestCases")->isEnabled() == testCases &&
           Child<QPushButton>(m, "ButtonUpgradeFirmware")->isEnabled() == firmware &&
           Child<QPushButton>(m, "ButtonCalibrate")->isEnabled() == calibrate;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructedBeforeLogin();
    void cancelledLoginClosesTheConsole();
    void firstTickWithoutProbe();
    void firstTickWithProbeConfiguresOnce();
    void detachResetsOnEveryTickAndReattachReconfigures();
    void certificateButtonFollowsAttachmentAndCompletion();
    void requiredFirmwareFailureStillOpensTheConsole();
    void testCaseRunStepsAndOpensFirmware();
    void detachDuringTestCasesStops();
    void detachDuringFirmwareCheckStops();
    void firmwareCheck_data();
    void firmwareCheck();
    void versionLabelStartsCalibrationOnlyForArmedGuest_data();
    void versionLabelStartsCalibrationOnlyForArmedGuest();
    void waitingReportsAreCountedButAGuestSendsNone_data();
    void waitingReportsAreCountedButAGuestSendsNone();
    void screenshots();
};

void TestMainWindow::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(Simulator::Load());
}

void TestMainWindow::init() {
    Simulator::Scenario("pass");
    Simulator::ClearCallLog();
}

void TestMainWindow::cleanup() {
    SetWaitDivisor(1);
}

void TestMainWindow::constructedBeforeLogin() {
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(!Child<QPushButton>(m, "ButtonExecuteTestCases")->isEnabled());
    QVERIFY(!Child<QPushButton>(m, "ButtonUpgradeFirmware")->isEnabled());
    QVERIFY(!Child<QPushButton>(m, "ButtonCalibrate")->isEnabled());
    QVERIFY(Child<QPushButton>(m, "ButtonExit")->isEnabled());
    QVERIFY(!Child<QPushButton>(m, "ButtonViewCalibrationCertificate")->isEnabled());
    QVERIFY(!Child<QTableWidget>(m, "StringGridCalibrationResults")->isVisibleTo(&m));
    QCOMPARE(Child<StateProgressBar>(m, "ProgressBarProbeAttached")->state(), StateProgressBar::State::Error);
    QCOMPARE(Child<StateProgressBar>(m, "ProgressBarCalibrateProgress")->maximum(), 24);
    QCOMPARE(Child<QLabel>(m, "LabelSoftwareVersion")->text(),
             u"Ver : "_s + QLatin1StringView(ProgramVersion));
    QVERIFY(Child<QPushButton>(m, "ButtonExit")->text().isEmpty()); // nothing is looked up before the login
    QCOMPARE(m.size(), QSize(1018, 695));
    // Its frame as a window manager draws it is centred on the screen; on a screen too small for it, its
    // title bar and left edge stay on the screen.
    const QRect framed = m.geometry() + WindowFrameAllowance;
    const QRect available = m.screen()->availableGeometry();
    QVERIFY(qAbs(framed.left() - available.left() - qMax(0, (available.width() - framed.width()) / 2)) <= 1);
    QVERIFY(qAbs(framed.top() - available.top() - qMax(0, (available.height() - framed.height()) / 2)) <= 1);
}

void TestMainWindow::cancelledLoginClosesTheConsole() {
    Console console;
    TFormMain::SetLoginRunner([](TFormLogin*) { return int(QDialog::Rejected); });
    console.main->show();
    QVERIFY(QTest::qWaitFor([&] { return !console.main->isVisible(); }, 5000));
    QVERIFY(!Child<QTimer>(*console.main, "TimerUpdateTimeAndDate")->isActive());
    QVERIFY(console.messages.isEmpty());
    QVERIFY(Simulator::CallLog().contains(u"StopCore"_s));
}

void TestMainWindow::firstTickWithoutProbe() {
    Simulator::Scenario("no-probe");
    Console console;
    QVERIFY(console.logInAsGuest());
    TFormMain& m = *console.main;
    QVERIFY(QTest::qWaitFor([&] { return m.session().probeSeen() == false; }, 3000));
    QVERIFY(StepButtonsEnabled(m, false, false, false));
    QVERIFY(
        !Child<LabeledEdit>(m, "LabeledEditDateAndTime")->isEnabled()); // the overview panel is disabled too
    QCOMPARE(Child<QLabel>(m, "LabelProbeAttached")->text(), u"Probe not attached"_s);
    QCOMPARE(Child<StateProgressBar>(m, "ProgressBarProbeAttached")->state(), StateProgressBar::State::Error);
    QVERIFY(ConfigurationCallsIn(Simulator::CallLog()).isEmpty());
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d$"_s)
                .match(Child<LabeledEdit>(m, "LabeledEditDateAndTime")->text())
                .hasMatch());
}

void TestMainWindow::firstTickWithProbeConfiguresOnce() {
    Console console;
    TFormMain& m = *console.main;
    QStringList labels;
    QList<StateProgressBar::State> states;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (labels.isEmpty() || labels.last() != Child<QLabel>(m, "LabelProbeAttached")->text())
            labels.append(Child<QLabel>(m, "LabelProbeAttached")->text());
        if (states.isEmpty() ||
            states.last() != Child<StateProgressBar>(m, "ProgressBarProbeAttached")->state())
            states.append(Child<StateProgressBar>(m, "ProgressBarProbeAttached")->state());
    });
    sampler.start(10);
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    QTest::qWait(300); // several more ticks with the probe still attached
    QCOMPARE(ConfigurationCallsIn(Simulator::CallLog()), configurationCalls);
    QVERIFY(labels.contains(u"Probe Found"_s));
    QCOMPARE(labels.last(), u"Probe Attached"_s);
    QVERIFY(states.contains(StateProgressBar::State::Paused));
    QCOMPARE(states.last(), StateProgressBar::State::Normal);
    QVERIFY(StepButtonsEnabled(m, true, false, false));
    QCOMPARE(Child<QLabel>(m, "LabelFirmwareVersion")->text(),
             u"Firmware version : 2.1    FPGA version : 3"_s);
    QCOMPARE(Child<LabeledEdit>(m, "LabeledEditLogInProbeSerialNumber")->text(), QString());
}

void TestMainWindow::detachResetsOnEveryTickAndReattachReconfigures() {
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    Simulator::Attach(false);
    QVERIFY(QTest::qWaitFor([&] { return m.session().probeSeen() == false; }, 3000));
    QVERIFY(StepButtonsEnabled(m, false, false, false));
    // A later tick still resets what another handler wrote meanwhile.
    Child<QLabel>(m, "LabelExecuteTestCases")->setText(u"stale"_s);
    Child<StateProgressBar>(m, "ProgressBarUpgradeFirmware")->setValue(7);
    QVERIFY(QTest::qWaitFor(
        [&] { return Child<QLabel>(m, "LabelExecuteTestCases")->text() == u"Test Cases not executed"_s; },
        3000));
    QCOMPARE(Child<StateProgressBar>(m, "ProgressBarUpgradeFirmware")->value(), 0);

    Simulator::ClearCallLog();
    Simulator::Attach(true);
    QVERIFY(console.waitAttached());
    QCOMPARE(ConfigurationCallsIn(Simulator::CallLog()), configurationCalls);
    QVERIFY(StepButtonsEnabled(m, true, false, false));
}

void TestMainWindow::certificateButtonFollowsAttachmentAndCompletion() {
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    QVERIFY(!Child<QPushButton>(m, "ButtonViewCalibrationCertificate")->isEnabled());
    RecordFailedCalibration(m.session());
    QVERIFY(QTest::qWaitFor(
        [&] { return Child<QPushButton>(m, "ButtonViewCalibrationCertificate")->isEnabled(); }, 3000));
    Simulator::Attach(false);
    QVERIFY(QTest::qWaitFor(
        [&] { return !Child<QPushButton>(m, "ButtonViewCalibrationCertificate")->isEnabled(); }, 3000));
    QVERIFY(!m.session().calibrationComplete());
    Simulator::Attach(true);
    QVERIFY(console.waitAttached());
    QTest::qWait(300);
    QVERIFY(!Child<QPushButton>(m, "ButtonViewCalibrationCertificate")->isEnabled());
}

void TestMainWindow::requiredFirmwareFailureStillOpensTheConsole() {
    Console console; // the service is unreachable
    QVERIFY(console.logInAsGuest());
    QCOMPARE(console.messages.size(), 1);
    QCOMPARE(console.messages.first().text,
             u"The required firmware version could not be obtained from the calibration service."_s);
    QVERIFY(console.main->session().requiredFirmware().isEmpty());
    QCOMPARE(Child<QPushButton>(*console.main, "ButtonExit")->text(), u"Exit"_s);
}

void TestMainWindow::testCaseRunStepsAndOpensFirmware() {
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    QList<int> positions;
    connect(Child<StateProgressBar>(m, "ProgressBarExecuteTestCases"), &QProgressBar::valueChanged, this,
            [&positions](int v) { positions.append(v); });
    QTimer::singleShot(50, this, [&] {
        QVERIFY(!Child<QPushButton>(m, "ButtonExit")->isEnabled());
        QCOMPARE(Child<QLabel>(m, "LabelExecuteTestCases")->text(), u"Test Cases in progress, please wait"_s);
    });
    m.ButtonExecuteTestCasesClick(Child<QPushButton>(m, "ButtonExecuteTestCases"));
    QCOMPARE(positions, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})); // 0 is where it already stood
    QCOMPARE(Child<QLabel>(m, "LabelExecuteTestCases")->text(), u"Test Cases Completed. Success!"_s);
    QVERIFY(StepButtonsEnabled(m, false, true, false));
    QVERIFY(!Child<QPushButton>(m, "ButtonExit")->isEnabled()); // stays as the run left it
}

void TestMainWindow::detachDuringTestCasesStops() {
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    QTimer::singleShot(500, this, [] { Simulator::Attach(false); });
    m.ButtonExecuteTestCasesClick(Child<QPushButton>(m, "ButtonExecuteTestCases"));
    // Stopped where the probe went, not at the end of the run.
    QVERIFY(Child<StateProgressBar>(m, "ProgressBarExecuteTestCases")->value() < 10);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return Child<QLabel>(m, "LabelExecuteTestCases")->text() == u"Test Cases not executed"_s &&
                   Child<StateProgressBar>(m, "ProgressBarExecuteTestCases")->value() == 0;
        },
        3000));
    QVERIFY(StepButtonsEnabled(m, false, false, false));
    QVERIFY(console.messages.size() == 1); // only the firmware-service warning of the login
}

void TestMainWindow::detachDuringFirmwareCheckStops() {
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    m.EnterStep(ConsoleStep::FirmwareOpen);
    const int before = int(console.messages.size());
    QTimer::singleShot(500, this, [] { Simulator::Attach(false); });
    m.ButtonUpgradeFirmwareClick(Child<QPushButton>(m, "ButtonUpgradeFirmware"));
    QVERIFY(Child<StateProgressBar>(m, "ProgressBarUpgradeFirmware")->value() < 10);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return Child<QLabel>(m, "LabelUpgradeFirmware")->text() == u"Firmware not checked"_s &&
                   Child<StateProgressBar>(m, "ProgressBarUpgradeFirmware")->value() == 0;
        },
        3000));
    QVERIFY(StepButtonsEnabled(m, false, false, false));
    QCOMPARE(console.messages.size(), before); // no message
}

void TestMainWindow::firmwareCheck_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QByteArray>("required");
    QTest::addColumn<QString>("outcome"); // "ok", "old", "unchecked"
    QTest::addRow("equal") << u"pass"_s << false << QByteArray("201") << u"ok"_s;
    QTest::addRow("newer") << u"pass"_s << false << QByteArray("200") << u"ok"_s;
    QTest::addRow("older") << u"pass"_s << false << QByteArray("202") << u"old"_s;
    QTest::addRow("required with a decimal") << u"pass"_s << false << QByteArray("201.5") << u"ok"_s;
    QTest::addRow("guest with 2.1") << u"pass"_s << true << QByteArray("999") << u"ok"_s;
    QTest::addRow("guest with 2.0") << u"old-firmware"_s << true << QByteArray("100") << u"old"_s;
    QTest::addRow("required without a number") << u"pass"_s << false << QByteArray("") << u"unchecked"_s;
    QTest::addRow("probe without a version")
        << u"no-firmware"_s << false << QByteArray("201") << u"unchecked"_s;
}

void TestMainWindow::firmwareCheck() {
    QFETCH(QString, scenario);
    QFETCH(bool, guest);
    QFETCH(QByteArray, required);
    QFETCH(QString, outcome);
    SetWaitDivisor(FastWaits); // the check's outcome is the subject, not its progress
    Simulator::Scenario(scenario.toLatin1().constData());
    Console console;
    TFormMain& m = *console.main;
    // A non-guest user needs the service to log in; the window's own state is what this test is about.
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    if (!guest) console.session.logIn(u"operator"_s, QString(), console.session.calibrationCode());
    m.session().requiredFirmwareAnswered(required);
    console.messages.clear();
    m.EnterStep(ConsoleStep::FirmwareOpen);

    m.ButtonUpgradeFirmwareClick(Child<QPushButton>(m, "ButtonUpgradeFirmware"));

    if (outcome == u"ok"_s) {
        QCOMPARE(Child<QLabel>(m, "LabelUpgradeFirmware")->text(), u"Firmware upgrade not required!"_s);
        QVERIFY(StepButtonsEnabled(m, false, false, true));
        QVERIFY(console.messages.isEmpty());
    } else if (outcome == u"old"_s) {
        QCOMPARE(Child<QLabel>(m, "LabelUpgradeFirmware")->text(),
                 u"Firmware to old, please upgrade firmware version"_s);
        QCOMPARE(Child<StateProgressBar>(m, "ProgressBarUpgradeFirmware")->state(),
                 StateProgressBar::State::Error);
        QVERIFY(StepButtonsEnabled(m, false, false, false));
        QVERIFY(Child<QPushButton>(m, "ButtonExit")->isEnabled());
        QCOMPARE(console.messages.size(), 1);
        QCOMPARE(console.messages.first().kind, Dialogs::Kind::Confirmation);
        QCOMPARE(console.messages.first().text, u"Please go to "_s + Deployment().tutorialsAddress +
                                                    u" to see how to upgrade the firmware version."_s);
    } else {
        QCOMPARE(Child<QLabel>(m, "LabelUpgradeFirmware")->text(), u"Firmware version cannot be checked"_s);
        QCOMPARE(Child<StateProgressBar>(m, "ProgressBarUpgradeFirmware")->state(),
                 StateProgressBar::State::Error);
        QVERIFY(StepButtonsEnabled(m, false, false, false));
        QVERIFY(Child<QPushButton>(m, "ButtonExit")->isEnabled());
    }
}

void TestMainWindow::versionLabelStartsCalibrationOnlyForArmedGuest_data() {
    QTest::addColumn<bool>("guest");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("starts");
    QTest::addRow("guest, shift + left")
        << true << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::addRow("guest, left") << true << Qt::LeftButton << Qt::KeyboardModifiers() << false;
    QTest::addRow("guest, shift + right")
        << true << Qt::RightButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::addRow("not a guest") << false << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << false;
}

void TestMainWindow::versionLabelStartsCalibrationOnlyForArmedGuest() {
    QFETCH(bool, guest);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, starts);
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    if (!guest) console.session.logIn(u"operator"_s, QString(), console.session.calibrationCode());
    Simulator::ClearCallLog();
    // The run's first call is Restart; stop the run right there by detaching.
    QTimer detach;
    detach.setSingleShot(true);
    connect(&detach, &QTimer::timeout, this, [] { Simulator::Attach(false); });
    detach.start(100);
    QTest::mousePress(Child<QLabel>(m, "LabelSoftwareVersion"), button, modifiers);
    QCOMPARE(Simulator::CallLog().contains(u"Restart"_s), starts);
    QVERIFY(!m.run().active());
}

void TestMainWindow::waitingReportsAreCountedButAGuestSendsNone_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("button");
    QTest::addRow("English") << u"English"_s << u"Reports waiting to be sent: 2"_s << u"Send now"_s;
    QTest::addRow("French") << u"French"_s << u"Rapports en attente d'envoi : 2"_s << u"Envoyer maintenant"_s;
}

void TestMainWindow::waitingReportsAreCountedButAGuestSendsNone() {
    QFETCH(QString, language);
    QFETCH(QString, count);
    QFETCH(QString, button);
    Console console;
    ReportOutbox outbox = ReportOutbox::inDataFolder(console.session.dataFolder());
    QDir(outbox.folder()).removeRecursively();
    CalibrationReport report;
    report.userName = u"clinic"_s;
    report.probeSerial = 12345;
    report.volumes = {25, 50, 100, 250, 500, 1000};
    report.measuredAt = QDateTime::currentDateTimeUtc();
    QVERIFY(!outbox.add(report).isEmpty() && !outbox.add(report).isEmpty());
    CurrentLanguage = language; // as the login window's list sets it
    QVERIFY(console.logInAsGuest());
    TFormMain& m = *console.main;
    QCOMPARE(Child<QLabel>(m, "LabelReportsWaiting")->text(), count);
    QCOMPARE(Child<QPushButton>(m, "ButtonSendReportsNow")->text(), button);
    QVERIFY(console.waitAttached());
    QVERIFY(Child<QPushButton>(m, "ButtonExit")->isEnabled());
    QVERIFY(!Child<QPushButton>(m, "ButtonSendReportsNow")->isEnabled()); // a guest session sends nothing
    QCOMPARE(outbox.waitingCount(), 2);
    QDir(outbox.folder()).removeRecursively();
}

void TestMainWindow::screenshots() {
    // KPW_SCREENSHOT_DIR (tests only) keeps the pictures for the documentation.
    const QString folder = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    SetWaitDivisor(FastWaits); // the pictures show where each step ends
    Simulator::Scenario("no-probe");
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    auto shoot = [&](const QString& name) {
        const QImage shot = m.grab().toImage();
        QCOMPARE(shot.size(), QSize(1018, 695));
        if (!folder.isEmpty()) QVERIFY(shot.save(QDir(folder).filePath(name)));
    };
    QVERIFY(QTest::qWaitFor([&] { return m.session().probeSeen() == false; }, 3000));
    shoot(u"console-no-probe.png"_s);
    Simulator::Attach(true);
    QVERIFY(console.waitAttached());
    shoot(u"console-probe-attached.png"_s);
    m.ButtonExecuteTestCasesClick(Child<QPushButton>(m, "ButtonExecuteTestCases"));
    shoot(u"console-test-cases-done.png"_s);
    m.ButtonUpgradeFirmwareClick(Child<QPushButton>(m, "ButtonUpgradeFirmware"));
    QVERIFY(Child<QPushButton>(m, "ButtonCalibrate")->isEnabled());
    shoot(u"console-firmware-checked.png"_s);
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
