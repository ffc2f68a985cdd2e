// Every control of the console pressed in every way while each step runs, the scan included: nothing opens,
// nothing starts, and no press holds the step up (none runs the event loop the step's waits need).
#include "run/Waits.h"
#include "tests/main/ConsoleFixture.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Where the run stands while it waits.
QString PhaseOf(const TFormMain& m) {
    switch (m.step()) {
    case ConsoleStep::TestCasesRunning:
        return u"test cases"_s;
    case ConsoleStep::FirmwareRunning:
        return u"firmware check"_s;
    case ConsoleStep::Calibrating:
        switch (m.run().phase()) {
        case CalibrationRun::Phase::Preparing:
            return u"countdown"_s;
        case CalibrationRun::Phase::Scanning:
            return u"scan"_s;
        case CalibrationRun::Phase::Finishing:
            return u"calibration finished"_s;
        case CalibrationRun::Phase::Idle:
            break;
        }
        break;
    default:
        break;
    }
    return {};
}

} // namespace

class TestConsoleGate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void pressingEverythingDuringEachStepDoesNothing();

private:
    // Presses every control by mouse, key and handler; fails on anything that came in.
    void pressEverything(TFormMain& m, const QString& phase);

    int runSignals_ = 0;
    int windowsOpened_ = 0;
    QStringList refused_; // "phase: control" of every press made
};

void TestConsoleGate::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(Simulator::Load());
}

void TestConsoleGate::cleanup() {
    SetWaitDivisor(1);
    Simulator::FrameInterval(0);
}

void TestConsoleGate::pressEverything(TFormMain& m, const QString& phase) {
    const ConsoleStep step = m.step();
    const int signalsBefore = runSignals_;
    QList<QPushButton*> buttons = m.findChildren<QPushButton*>();
    // The console's own; the login dialog is its child too.
    buttons.removeIf([&m](const QPushButton* button) { return button->window() != &m; });
    QCOMPARE(buttons.size(), 7);
    for (QPushButton* button : buttons) {
        // While a step runs every button is disabled, History and Exit included.
        QVERIFY2(!button->isEnabled(), qPrintable(phase + u": "_s + button->objectName()));
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        refused_.append(phase + u": "_s + button->objectName());
    }
    QTest::mouseClick(Child<QLabel>(m, "LabelSoftwareVersion"), Qt::LeftButton, Qt::ShiftModifier);
    // The handlers themselves, as a key or a click that got past the disabled buttons would call them.
    m.ButtonHistoryClick(Child<QPushButton>(m, "ButtonHistory"));
    m.ButtonViewCalibrationCertificateClick(Child<QPushButton>(m, "ButtonViewCalibrationCertificate"));
    m.ButtonSendReportsNowClick(Child<QPushButton>(m, "ButtonSendReportsNow"));
    m.ButtonExecuteTestCasesClick(Child<QPushButton>(m, "ButtonExecuteTestCases"));
    m.ButtonUpgradeFirmwareClick(Child<QPushButton>(m, "ButtonUpgradeFirmware"));
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    m.LabelSoftwareVersionMouseDown(nullptr, Qt::LeftButton, Qt::ShiftModifier);
    m.ButtonExitClick(Child<QPushButton>(m, "ButtonExit"));
    // Nothing ran inside the presses: the step did not move on within them, nor did it change.
    QCOMPARE(runSignals_, signalsBefore);
    QCOMPARE(m.step(), step);
    QVERIFY(m.isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestConsoleGate::pressingEverythingDuringEachStepDoesNothing() {
    SetWaitDivisor(FastWaits);
    Simulator::FrameInterval(Simulator::FastFramesMs);
    Console console;
    TFormMain& m = *console.main;
    QVERIFY(console.logInAsGuest());
    QVERIFY(console.waitAttached());
    console.messages.clear();
    Simulator::ClearCallLog();
    // Every show of the run counts: a press inside which one came would have run the event loop.
    ConsoleRun& run = m.consoleRun();
    connect(&run, &ConsoleRun::lineShown, this, [this] { ++runSignals_; });
    connect(&run, &ConsoleRun::barValueShown, this, [this] { ++runSignals_; });
    connect(&run, &ConsoleRun::pictureChanged, this, [this] { ++runSignals_; });
    // A window that opened all the same is closed at once, and counted.
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, this, [this] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++windowsOpened_;
            modal->close();
        }
    });
    watchdog.start(20);

    QMap<QString, int> pressed;
    QTimer presser;
    connect(&presser, &QTimer::timeout, this, [&] {
        const QString phase = PhaseOf(m);
        if (phase.isEmpty() || pressed.value(phase) >= 2) return;
        ++pressed[phase];
        pressEverything(m, phase);
    });
    presser.start(15);

    m.ButtonExecuteTestCasesClick(Child<QPushButton>(m, "ButtonExecuteTestCases"));
    QCOMPARE(m.step(), ConsoleStep::FirmwareOpen);
    m.ButtonUpgradeFirmwareClick(Child<QPushButton>(m, "ButtonUpgradeFirmware"));
    QCOMPARE(m.step(), ConsoleStep::CalibrateOpen);
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    presser.stop();

    QCOMPARE(pressed.keys(), (QStringList{u"calibration finished"_s, u"countdown"_s, u"firmware check"_s,
                                          u"scan"_s, u"test cases"_s}));
    QCOMPARE(windowsOpened_, 0);
    QVERIFY(console.messages.isEmpty());
    // The one run went its way: one restart, one scan, its end recorded and judged.
    const QStringList log = Simulator::CallLog();
    QCOMPARE(log.count(u"Restart"_s), 1);
    QCOMPARE(log.count(u"Scan"_s), 1);
    QCOMPARE(m.step(), ConsoleStep::RunEnded);
    QVERIFY(m.session().record() && m.session().record()->passed());
    QCOMPARE(Child<QLabel>(m, "LabelCalibrate")->text(), u"Finished. Simulated probe: not a calibration"_s);
    // Between steps History opens again.
    QVERIFY(Child<QPushButton>(m, "ButtonHistory")->isEnabled());
    QVERIFY(Child<QPushButton>(m, "ButtonExit")->isEnabled());
}

QTEST_MAIN(TestConsoleGate)
#include "tst_console_gate.moc"
