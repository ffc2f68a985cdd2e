// The console's step table: which panels and buttons each step leaves enabled, reached the ways the operator
// reaches them.
#include "run/ConsoleStep.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Replays sequences of console steps through ControlsForStep and compares the controls left at the
// end with a table of expected values. Each data row gives a path and some facts; Walk carries the
// controls from one step into the next, and the matching test compares the final result. The whole
// path matters, not just its last step: Exit after NoProbe or TestCasesOpen depends on what came
// before. The facts stay fixed along a path, so a change between steps can come only from the
// steps.
Q_DECLARE_METATYPE(QList<ConsoleStep>)

namespace {

// "110": test cases, firmware, calibrate.
QString Triple(bool a, bool b, bool c) {
    // Each bool becomes exactly one digit, so a mismatch shows at once which of the three differs.
    // The order of the arguments must match the order in the expected text.
    return QString::number(int(a)) + QString::number(int(b)) + QString::number(int(c));
}

// Starts from default-constructed controls, and returns them unchanged for an empty path. Only the
// controls after the last step are returned, so a state halfway needs a row with a shorter path.
ConsoleControls Walk(const QList<ConsoleStep>& path, const ConsoleFacts& facts) {
    ConsoleControls controls;
    for (ConsoleStep step : path)
        controls = ControlsForStep(step, controls, facts);
    return controls;
}

} // namespace

// Qt Test runs each private slot as a test, except that one ending in _data fills the table for
// the slot of the same name, which then runs once per row. The names must stay paired.
class TestConsoleStep : public QObject {
    Q_OBJECT
private slots:
    void stepsOpenPanelsAndButtons_data();
    void stepsOpenPanelsAndButtons();
    void certificateAndSendNowFollowTheFacts_data();
    void certificateAndSendNowFollowTheFacts();
    void historyAndHiddenStartFollowTheStep_data();
    void historyAndHiddenStartFollowTheStep();
};

void TestConsoleStep::stepsOpenPanelsAndButtons_data() {
    using enum ConsoleStep;
    // Every row below streams its values in the order of these columns and with the same types; a
    // new column needs a value in every row.
    QTest::addColumn<QList<ConsoleStep>>("path");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("passed"); // the run that ended
    QTest::addColumn<QString>("panels");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<bool>("exit");
    QTest::addColumn<bool>("overview");

    const QList<ConsoleStep> attached{AwaitingLogin, NoProbe, TestCasesOpen};
    // The full way to an open calibrate panel, without a run. Exit is off from TestCasesRunning to
    // the end of this path, also at the open steps in between.
    const QList<ConsoleStep> toCalibrate =
        attached + QList{TestCasesRunning, FirmwareOpen, FirmwareRunning, CalibrateOpen};
    QTest::addRow("constructed, before login")
        << QList{AwaitingLogin} << false << false << u"000"_s << u"000"_s << true << true;
    QTest::addRow("login refused") << QList{AwaitingLogin, LoginRefused} << false << false << u"000"_s
                                   << u"000"_s << true << true;
    // The facts still say a probe is attached here, so the closed panels must come from the step
    // itself. The overview panel closes as well, while Exit stays on from before.
    QTest::addRow("no probe at the first tick")
        << QList{AwaitingLogin, NoProbe} << false << false << u"000"_s << u"000"_s << true << false;
    QTest::addRow("a probe arrives") << attached << false << false << u"100"_s << u"100"_s << true << false;
    // A running step keeps its panel open and turns off only the button, so panels and buttons
    // differ: 100 against 000.
    QTest::addRow("test cases running")
        << attached + QList{TestCasesRunning} << false << false << u"100"_s << u"000"_s << false << false;
    QTest::addRow("test cases completed") << attached + QList{TestCasesRunning, FirmwareOpen} << false
                                          << false << u"010"_s << u"010"_s << false << false;
    QTest::addRow("firmware check running")
        << attached + QList{TestCasesRunning, FirmwareOpen, FirmwareRunning} << false << false << u"010"_s
        << u"000"_s << false << false;
    QTest::addRow("firmware recent enough")
        << toCalibrate << false << false << u"001"_s << u"001"_s << false << false;
    // The firmware panel stays open without its button, and Exit comes back, so the operator can
    // leave although no step is open.
    QTest::addRow("firmware too old or not checked")
        << attached + QList{TestCasesRunning, FirmwareOpen, FirmwareRunning, FirmwareNotPassed} << false
        << false << u"010"_s << u"000"_s << true << false;
    // NoProbe closes the firmware panel but keeps the Exit it finds: on here, off when the probe
    // goes during calibration.
    QTest::addRow("too old, then the probe goes")
        << attached + QList{TestCasesRunning, FirmwareOpen, FirmwareRunning, FirmwareNotPassed, NoProbe}
        << false << false << u"000"_s << u"000"_s << true << false;
    QTest::addRow("calibrating") << toCalibrate + QList{Calibrating} << false << false << u"001"_s << u"000"_s
                                 << false << false;
    // For a customer the outcome decides what reopens: nothing after a pass, the calibrate panel
    // and its button after a failure (001). For a guest all three reopen either way (111).
    QTest::addRow("run passed") << toCalibrate + QList{Calibrating, RunEnded} << false << true << u"000"_s
                                << u"000"_s << true << false;
    QTest::addRow("run failed") << toCalibrate + QList{Calibrating, RunEnded} << false << false << u"001"_s
                                << u"001"_s << true << false;
    QTest::addRow("guest, run passed") << toCalibrate + QList{Calibrating, RunEnded} << true << true
                                       << u"111"_s << u"111"_s << true << false;
    QTest::addRow("guest, run failed") << toCalibrate + QList{Calibrating, RunEnded} << true << false
                                       << u"111"_s << u"111"_s << true << false;
    // The panels are those RunEnded opened, not just the test cases one: 111 stays while the
    // buttons go to 000.
    QTest::addRow("guest, test cases again after a run")
        << toCalibrate + QList{Calibrating, RunEnded, TestCasesRunning} << true << true << u"111"_s
        << u"000"_s << false << false;
    // A probe that goes in the middle of a step leaves every button disabled, Exit too, until a step ends.
    QTest::addRow("probe gone during the countdown") << toCalibrate + QList{Calibrating, NoProbe} << false
                                                     << false << u"000"_s << u"000"_s << false << false;
    // TestCasesOpen is reached with Exit off and leaves it off, whereas in the row where a probe
    // first arrives the same step has it on.
    QTest::addRow("and back") << toCalibrate + QList{Calibrating, NoProbe, TestCasesOpen} << false << false
                              << u"100"_s << u"100"_s << false << false;
    // Goes from the test cases straight to calibrating, without the firmware steps, and still ends
    // with all three panels open after a failed run.
    QTest::addRow("guest's hidden start from the test cases")
        << attached + QList{Calibrating, RunEnded} << true << false << u"111"_s << u"111"_s << true << false;
}

void TestConsoleStep::stepsOpenPanelsAndButtons() {
    QFETCH(QList<ConsoleStep>, path);
    QFETCH(bool, guest);
    QFETCH(bool, passed);
    QFETCH(QString, panels);
    QFETCH(QString, buttons);
    QFETCH(bool, exit);
    QFETCH(bool, overview);
    ConsoleFacts facts;
    facts.probeAttached = true;
    facts.guest = guest;
    // Set for every row, though only the paths with RunEnded have a run that ended; the others
    // pass false.
    facts.lastRunPassed = passed;
    const ConsoleControls c = Walk(path, facts);
    // QCOMPARE leaves the test at the first mismatch, so a wrong panel hides the results for
    // buttons and Exit in that row.
    QCOMPARE(Triple(c.testCasesPanel, c.firmwarePanel, c.calibratePanel), panels);
    QCOMPARE(Triple(c.testCasesButton(), c.firmwareButton(), c.calibrateButton()), buttons);
    QCOMPARE(c.exit, exit);
    QCOMPARE(c.overviewPanel, overview);
}

void TestConsoleStep::certificateAndSendNowFollowTheFacts_data() {
    using enum ConsoleStep;
    QTest::addColumn<QList<ConsoleStep>>("path");
    QTest::addColumn<bool>("attached");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("certificate");
    QTest::addColumn<bool>("sendNow");
    // Ends with Exit on and no step running, so in the rows that use it only the facts tell the
    // results apart.
    const QList<ConsoleStep> ended{AwaitingLogin, NoProbe, TestCasesOpen, Calibrating, RunEnded};
    QTest::addRow("completed, attached, reports waiting")
        << ended << true << true << 2 << false << false << true << true;
    // The certificate needs the probe as well as a completed calibration, while sending needs no
    // probe: false and true.
    QTest::addRow("completed, probe gone") << ended << false << true << 2 << false << false << false << true;
    QTest::addRow("not completed") << ended << true << false << 0 << false << false << false << false;
    // A sending already under way turns off only Send Now; the certificate stays available.
    QTest::addRow("reports on the way") << ended << true << true << 2 << true << false << true << false;
    QTest::addRow("guest sends none") << ended << true << true << 2 << false << true << true << false;
    // Two reports wait and none is being sent, yet Send Now is off while the step runs. The
    // certificate is off here for want of a completed calibration too; the history table covers a
    // running step with one completed.
    QTest::addRow("during a step") << QList{AwaitingLogin, NoProbe, TestCasesOpen, TestCasesRunning} << true
                                   << false << 2 << false << false << false << false;
    // FirmwareOpen is an open step, but Exit is still off there, and Send Now stays off with it.
    QTest::addRow("between steps with Exit held")
        << QList{AwaitingLogin, NoProbe, TestCasesOpen, TestCasesRunning, FirmwareOpen} << true << false << 2
        << false << false << false << false;
}

void TestConsoleStep::certificateAndSendNowFollowTheFacts() {
    QFETCH(QList<ConsoleStep>, path);
    QFETCH(bool, attached);
    QFETCH(bool, complete);
    QFETCH(int, waiting);
    QFETCH(bool, sending);
    QFETCH(bool, guest);
    QFETCH(bool, certificate);
    QFETCH(bool, sendNow);
    ConsoleFacts facts;
    facts.probeAttached = attached;
    facts.calibrationComplete = complete;
    facts.reportsWaiting = waiting;
    facts.sendingReports = sending;
    facts.guest = guest;
    const ConsoleControls c = Walk(path, facts);
    QCOMPARE(c.certificate, certificate);
    QCOMPARE(c.sendNow, sendNow);
}

void TestConsoleStep::historyAndHiddenStartFollowTheStep_data() {
    using enum ConsoleStep;
    QTest::addColumn<QList<ConsoleStep>>("path");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("attached");
    QTest::addColumn<bool>("waiting");     // a wait of the console that is not a step's
    QTest::addColumn<QString>("controls"); // History, hidden start, certificate
    QTest::addColumn<bool>("exit");
    const QList<ConsoleStep> attached{AwaitingLogin, NoProbe, TestCasesOpen};
    const QList<ConsoleStep> ended = attached + QList{Calibrating, RunEnded};
    QTest::addRow("before login") << QList{AwaitingLogin} << true << false << false << u"100"_s << true;
    QTest::addRow("guest, probe attached") << attached << true << true << false << u"111"_s << true;
    // Compared with the attached guest, both the hidden start and the certificate go, and only
    // History is left: 111 becomes 100.
    QTest::addRow("guest, no probe") << QList{AwaitingLogin, NoProbe} << true << false << false << u"100"_s
                                     << true;
    QTest::addRow("test cases running")
        << attached + QList{TestCasesRunning} << true << true << false << u"000"_s << false;
    QTest::addRow("firmware check running")
        << attached + QList{TestCasesRunning, FirmwareOpen, FirmwareRunning} << true << true << false
        << u"000"_s << false;
    // A refused firmware check counts as the end of a step, so a guest gets back all three
    // controls and Exit.
    QTest::addRow("guest, firmware not passed")
        << attached + QList{TestCasesRunning, FirmwareOpen, FirmwareRunning, FirmwareNotPassed} << true
        << true << false << u"111"_s << true;
    QTest::addRow("calibrating") << attached + QList{Calibrating} << true << true << false << u"000"_s
                                 << false;
    QTest::addRow("guest, run ended") << ended << true << true << false << u"111"_s << true;
    // Differs from the guest's row only in the account, which takes away the hidden start and
    // nothing else: 101.
    QTest::addRow("customer, run ended") << ended << false << true << false << u"101"_s << true;
    // Sending the owed reports, asking for the firmware, "Probe Found": only Exit is left.
    QTest::addRow("a wait between steps") << ended << true << true << true << u"000"_s << true;
}

void TestConsoleStep::historyAndHiddenStartFollowTheStep() {
    QFETCH(QList<ConsoleStep>, path);
    QFETCH(bool, guest);
    QFETCH(bool, attached);
    QFETCH(bool, waiting);
    QFETCH(QString, controls);
    QFETCH(bool, exit);
    ConsoleFacts facts;
    facts.guest = guest;
    facts.probeAttached = attached;
    // True for every row, so the certificate's digit depends on the probe, the step and the wait
    // alone.
    facts.calibrationComplete = true;
    facts.reportsWaiting = 1;
    facts.waiting = waiting;
    const ConsoleControls c = Walk(path, facts);
    QCOMPARE(Triple(c.history, c.hiddenStart, c.certificate), controls);
    QCOMPARE(c.exit, exit);
    // The wait is a fact, not a step, so the path still ends in RunEnded, where a guest otherwise
    // has all three buttons on. The checks show that the wait overrides them.
    if (waiting) QVERIFY(!c.sendNow && !c.testCasesButton() && !c.firmwareButton() && !c.calibrateButton());
}

// Needs no display, as the tests call plain functions and open no widgets.
QTEST_GUILESS_MAIN(TestConsoleStep)
#include "tst_console_step.moc"
