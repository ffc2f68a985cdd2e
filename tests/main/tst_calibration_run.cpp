// A calibration run from the Calibrate button to the results, the certificate and the panels: the outcomes
// of passed, failed and interrupted runs, and one outcome per run whatever else happens meanwhile.
#include "app/ConsoleLock.h"
#include "calibration/ScanFrames.h"
#include "common/LanguageTable.h"
#include "common/UserSettings.h"
#include "main/ConsoleUtilities.h"
#include "main/ResultsGrid.h"
#include "run/Waits.h"
#include "tests/certificate/PopplerReadBack.h"
#include "tests/main/CalibrationRunFixture.h"
#include "tests/main/ConsoleFixture.h"
#include "tests/widgets/WindowChild.h"
#include "widgets/StateProgressBar.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

// The tests share service_ and account_ from the fixture and follow one pattern: choose the
// simulator's scenario where it matters, build a Console, open the calibration, press Calibrate,
// then compare the window, the session state, the calls the service received and the certificate
// files. Where calls are compared, the service's list is cleared after openCalibration, so that it
// holds the run's own calls. The checks follow the click without a wait, so the Calibrate handler
// must return only once the run has ended.
class TestCalibrationRun : public CalibrationRunFixture {
    Q_OBJECT
private slots:
    void passedRunReportsAndSavesTheCertificate();
    void failedSliceIsReportedWithoutUsingTheCode_data();
    void failedSliceIsReportedWithoutUsingTheCode();
    void volumesOutOfOrderFailTheRun();
    void guestRunSendsNothingAndOpensAllPanels();
    void detachDuringCountdownStopsSilently();
    void detachDuringScanStopsSilently();
    void unusableFramesAreNotStored_data();
    void unusableFramesAreNotStored();
    void oneRunOneOutcome_data();
    void oneRunOneOutcome();
    void screenshots();
};

void TestCalibrationRun::passedRunReportsAndSavesTheCertificate() {
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    QTest::mouseClick(Child<QPushButton>(m, "ButtonCalibrate"), Qt::LeftButton);

    for (int row = 1; row <= 6; ++row) {
        QCOMPARE(Cell(m, row, 3), u"Passed"_s);
        QCOMPARE(Cell(m, row, 2).toLongLong(), ReportedVolumes(m)[row - 1]);
    }
    QVERIFY(m.session().calibrationPassed());
    QVERIFY(m.session().calibrationComplete());
    QVERIFY(!Child<QPushButton>(m, "ButtonCalibrate")->isEnabled());
    QVERIFY(!Child<QPushButton>(m, "ButtonExecuteTestCases")->isEnabled());
    QVERIFY(Child<QPushButton>(m, "ButtonExit")->isEnabled());
    // The report went out: nothing waits to be sent.
    QVERIFY(!Child<QPushButton>(m, "ButtonSendReportsNow")->isEnabled());
    QVERIFY(Child<QTableWidget>(m, "StringGridCalibrationResults")->isVisible());
    // The simulator's run says that it is none.
    QCOMPARE(Child<QLabel>(m, "LabelCalibrate")->text(), u"Finished. Simulated probe: not a calibration"_s);
    QCOMPARE(Child<StateProgressBar>(m, "ProgressBarCalibrateProgress")->value(), 24);

    const QJsonArray calls = service_->receivedCalls();
    QCOMPARE(Operations(calls),
             (QStringList{u"setUsedcode"_s, u"getAddress"_s, u"getCityzip"_s, u"getCountry"_s,
                          u"getFacility"_s, u"getEmail"_s, u"setUsedcode"_s, u"calibration"_s}));
    const QJsonArray calibrations = service_->receivedCalibrations();
    QCOMPARE(calibrations.size(), 1);
    QCOMPARE(CalibrationResults(calibrations.first().toObject()), ReportedVolumes(m));
    QCOMPARE(calibrations.first().toObject().value(u"probe_id"_s).toVariant().toLongLong(), account_.serial);
    QCOMPARE(m.session().customer().facility, u"Hôpital Nord"_s);
    QCOMPARE(m.session().customer().cityZip, u"69000 Lyon"_s);
    QCOMPARE(m.session().customer().email, u"cal@nord.example"_s);
    QVERIFY(m.session().record());
    for (const SliceRecord& slice : m.session().record()->slices)
        QCOMPARE(slice.markedPicture.size(), QSize(600, 480));

    QCOMPARE(CertificateFiles().size(), 1);
    QVERIFY(CertificateFiles().first().startsWith(u"Certificate_SN=12345_TIME="_s));
    QVERIFY(m.session().certificateSaved());
    QVERIFY(console.messages.isEmpty());

    // Exit afterwards writes nothing more.
    m.ButtonExitClick(Child<QPushButton>(m, "ButtonExit"));
    QCOMPARE(CertificateFiles().size(), 1);
}

// Each row makes slice 3 fail in another way and gives both faces of the result: the text in the
// grid and the number sent to the service. Air is shown as "Air detected" and sent as 9999, a
// volume out of range is sent as 9000.
void TestCalibrationRun::failedSliceIsReportedWithoutUsingTheCode_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("slice");
    QTest::addColumn<QString>("measured");
    QTest::addColumn<qint64>("reported");
    QTest::addRow("air") << u"air"_s << 3 << u"Air detected"_s << qint64(9999);
    QTest::addRow("out of range") << u"out-of-range"_s << 3 << u"Out of range"_s << qint64(9000);
}

void TestCalibrationRun::failedSliceIsReportedWithoutUsingTheCode() {
    QFETCH(QString, scenario);
    QFETCH(int, slice);
    QFETCH(QString, measured);
    QFETCH(qint64, reported);
    Simulator::Scenario(scenario.toLatin1().constData());
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));

    QCOMPARE(Cell(m, slice, 2), measured);
    QCOMPARE(Cell(m, slice, 3), u"Failed"_s);
    QVERIFY(!m.session().calibrationPassed());
    QVERIFY(m.session().calibrationComplete());
    QVERIFY(Child<QPushButton>(m, "ButtonCalibrate")->isEnabled()); // a new run can start at once
    QVERIFY(!Operations(service_->receivedCalls()).contains(u"setUsedcode"_s));
    const QJsonArray calibrations = service_->receivedCalibrations();
    QCOMPARE(calibrations.size(), 1);
    const QList<qint64> sent = CalibrationResults(calibrations.first().toObject());
    QCOMPARE(sent, ReportedVolumes(m));
    if (reported >= 0) QCOMPARE(sent[slice - 1], reported);
    QVERIFY(CertificateFiles().isEmpty()); // a failed run is saved only by Exit
    m.ButtonExitClick(Child<QPushButton>(m, "ButtonExit"));
    QCOMPARE(CertificateFiles().size(), 1);
}

void TestCalibrationRun::volumesOutOfOrderFailTheRun() {
    Simulator::Scenario("out-of-order");
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    for (int row = 1; row <= 6; ++row)
        QCOMPARE(Cell(m, row, 3), u"Passed"_s);
    QVERIFY(ReportedVolumes(m)[0] >= ReportedVolumes(m)[1]); // measured as they are, not exchanged
    QVERIFY(!m.session().calibrationPassed());
    QVERIFY(!Operations(service_->receivedCalls()).contains(u"setUsedcode"_s));
    QVERIFY(CertificateFiles().isEmpty());
    QVERIFY(Child<QPushButton>(m, "ButtonCalibrate")->isEnabled());
}

void TestCalibrationRun::guestRunSendsNothingAndOpensAllPanels() {
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console, u"tavu"_s));
    service_->clearReceived();
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    QVERIFY(m.session().calibrationComplete());
    QVERIFY(m.session().calibrationPassed());
    QVERIFY(service_->receivedCalls().isEmpty());
    QVERIFY(m.session().customer().facility.isEmpty());
    QVERIFY(PanelEnabled(Child<QFrame>(m, "PanelTestCases")) &&
            PanelEnabled(Child<QFrame>(m, "PanelFirmware")) &&
            PanelEnabled(Child<QFrame>(m, "PanelCalibrate")));
    QCOMPARE(CertificateFiles().size(), 1);
}

void TestCalibrationRun::detachDuringCountdownStopsSilently() {
    // The scenario's probe goes 1.2 s into the countdown as the operator sees it.
    SetWaitDivisor(1);
    Simulator::Scenario("detach-countdown");
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    const qsizetype before = console.messages.size();
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    QCOMPARE(Child<StateProgressBar>(m, "ProgressBarCalibrateProgress")->state(),
             StateProgressBar::State::Paused);
    QVERIFY(!Simulator::CallLog().contains(u"Scan"_s));
    // Every button stays disabled; the next tick resets the labels.
    QVERIFY(!Child<QPushButton>(m, "ButtonExit")->isEnabled() &&
            !Child<QPushButton>(m, "ButtonCalibrate")->isEnabled() &&
            !Child<QPushButton>(m, "ButtonViewCalibrationCertificate")->isEnabled());
    QVERIFY(QTest::qWaitFor(
        [&] { return Child<QLabel>(m, "LabelCalibrate")->text() == u"Calibration Progress"_s; }, 3000));
    QVERIFY(!Child<QPushButton>(m, "ButtonExit")->isEnabled());
    QCOMPARE(console.messages.size(), before);
    QVERIFY(!m.session().calibrationComplete());
}

void TestCalibrationRun::detachDuringScanStopsSilently() {
    Simulator::Scenario("detach-scan");
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    QVERIFY(Simulator::CallLog().contains(u"Scan"_s));
    QVERIFY(!m.session().calibrationComplete());
    QVERIFY(!Child<QPushButton>(m, "ButtonExit")->isEnabled());
    QTest::qWait(300);
    QVERIFY(service_->receivedCalls().isEmpty());
    QVERIFY(CertificateFiles().isEmpty());
}

// lostFrames counts from 1, like the bar. In the first row two frames carry the numbers 0 and 25,
// just outside 1 to 24, and so frames 8 and 12 are lost.
void TestCalibrationRun::unusableFramesAreNotStored_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QList<int>>("lostFrames");
    QTest::addRow("frame numbers 0 and 25") << u"frame-number"_s << QList<int>{8, 12};
    QTest::addRow("no pixel memory") << u"no-pixels"_s << QList<int>{9};
    QTest::addRow("oversize frame") << u"oversize"_s << QList<int>{5};
    QTest::addRow("one frame missing") << u"missing-frame"_s << QList<int>{7};
}

void TestCalibrationRun::unusableFramesAreNotStored() {
    QFETCH(QString, scenario);
    QFETCH(QList<int>, lostFrames);
    Simulator::Scenario(scenario.toLatin1().constData());
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    QList<int> positions;
    connect(Child<StateProgressBar>(m, "ProgressBarCalibrateProgress"), &QProgressBar::valueChanged, this,
            [&positions](int v) { positions.append(v); });
    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    positions = positions.mid(positions.lastIndexOf(0)); // the scan's part, after the countdown
    // A scan short of usable frames is not judged: the operator is told how many arrived.
    QVERIFY(!m.session().calibrationComplete());
    QCOMPARE(Child<QLabel>(m, "LabelCalibrate")->text(),
             u"Scan incomplete: %1 of 24 frames arrived"_s.arg(24 - lostFrames.size()));
    QCOMPARE(ScanFrames::FrameStore.frameStride, 600);
    QCOMPARE(ScanFrames::FrameStore.frameHeight, 480);
    for (int frame = 1; frame <= 24; ++frame) {
        const uint8_t* bytes = ScanFrames::FrameStore.frames[frame - 1];
        const bool zero = std::all_of(bytes, bytes + ScanFrames::SlotBytes, [](uint8_t b) { return b == 0; });
        QCOMPARE(zero, lostFrames.contains(frame));
        if (lostFrames.contains(frame))
            QVERIFY(!positions.contains(frame)); // the bar never stood on a lost frame
    }
}

namespace {

// What else happens during the run, besides the scenario's probe.
enum Disturbance {
    Nothing,
    // getAddress answers after 3 s; meanwhile the probe goes (0.8 s into the end-of-scan handling) and,
    // with the re-plug, comes back (1.6 s in): both inside the handling, which lasts at least those 3 s.
    SlowReportUnplugReplug,
    SlowReportUnplugged,
    EarlierFailedRun, // a run with results in the grid comes first
    // Shift + left press on the version label during the countdown, and a click that reaches the Calibrate
    // handler while the run waits for the scan.
    HiddenStartsDuringRun,
    ClosedDuringRun,
    SecondConsole,
};

// Keeps the order and the repeats of the log, so a second scan shows up as a second Scan entry.
// Entries are compared whole: "ScanComplete delivered" does not match Scan.
QStringList NamesIn(const QStringList& log, const QStringList& names) {
    QStringList found;
    for (const QString& line : log)
        if (names.contains(line)) found.append(line);
    return found;
}

} // namespace

void TestCalibrationRun::oneRunOneOutcome_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("disturbance");
    QTest::addColumn<int>("scanEndTimeoutMs"); // 0: the deployment's default
    QTest::addColumn<bool>("guest");
    QTest::addColumn<QStringList>("serviceLog"); // what the service logged, in order
    QTest::addColumn<int>("calibrationsStored");
    QTest::addColumn<QString>("operatorSaw"); // the calibration label, or the message of a second console
    QTest::addColumn<bool>("resultsShown");
    QTest::addColumn<QString>("certificate"); // its test result; empty: none written, not even by Exit
    QTest::addColumn<bool>("calibrateOpen");

    const QStringList report{u"setUsedcode"_s, u"getAddress"_s, u"getCityzip"_s,  u"getCountry"_s,
                             u"getFacility"_s, u"getEmail"_s,   u"setUsedcode"_s, u"calibration"_s};
    const QStringList none;
    const QString finished = u"Finished. Simulated probe: not a calibration"_s;
    const QString unfinished = u"Scan did not finish, please try again"_s;
    // The code is spent together with the stored calibration, and the certificate says what the grid says.
    QTest::addRow("status tick during a slow report, probe unplugged and plugged in again")
        << u"pass"_s << int(SlowReportUnplugReplug) << 0 << false << report << 1 << finished << true
        << u"Passed"_s << false;
    // The detach is handled after the report by the normal tick: the console resets. The certificate of
    // what was measured and reported was saved during the report, once the customer details were in.
    QTest::addRow("status tick during a slow report, probe unplugged for good")
        << u"pass"_s << int(SlowReportUnplugged) << 0 << false << report << 1 << u"Calibration Progress"_s
        << false << u"Passed"_s << false;
    QTest::addRow("no end of scan, after a failed run")
        << u"no-end"_s << int(EarlierFailedRun) << 1000 << false << none << 0 << unfinished << false
        << QString() << true;
    QTest::addRow("six frames missing")
        << u"six-missing"_s << int(Nothing) << 0 << false << none << 0
        << u"Scan incomplete: 18 of 24 frames arrived"_s << false << QString() << true;
    QTest::addRow("one frame of another size")
        << u"other-size"_s << int(Nothing) << 0 << false << none << 0
        << u"Scan incomplete: 23 of 24 frames arrived"_s << false << QString() << true;
    // The end comes 2.5 s after the last frame: after a time-out of 0.8 s it is ignored (the call log shows
    // it was delivered), within the default time-out it is this run's end.
    QTest::addRow("end of scan after the time-out") << u"late-end"_s << int(Nothing) << 800 << false << none
                                                    << 0 << unfinished << false << QString() << true;
    QTest::addRow("end of scan late but within the time-out")
        << u"late-end"_s << int(Nothing) << 0 << false << report << 1 << finished << true << u"Passed"_s
        << false;
    QTest::addRow("hidden start and a click during a guest run")
        << u"pass"_s << int(HiddenStartsDuringRun) << 0 << true << none << 0 << finished << true
        << u"Passed"_s << true;
    // The library still says "attached" after StopCore: the run must end by itself.
    QTest::addRow("window closed during the run")
        << u"attached-after-stop"_s << int(ClosedDuringRun) << 0 << false << none << 0
        << u"Calibration in progress, please wait"_s << false << QString() << false;
    QTest::addRow("second console on the workstation")
        << u"pass"_s << int(SecondConsole) << 0 << false << none << 0
        << u"Tessaron Online Calibration is already running on this workstation (process @PID@)."_s << false
        << QString() << true;
}

void TestCalibrationRun::oneRunOneOutcome() {
    QFETCH(QString, scenario);
    QFETCH(int, disturbance);
    QFETCH(int, scanEndTimeoutMs);
    QFETCH(bool, guest);
    QFETCH(QStringList, serviceLog);
    QFETCH(int, calibrationsStored);
    QFETCH(QString, operatorSaw);
    QFETCH(bool, resultsShown);
    QFETCH(QString, certificate);
    QFETCH(bool, calibrateOpen);

    DeploymentSettings settings = service_->deployment(2000, 5000);
    if (scanEndTimeoutMs > 0) settings.scanEndTimeoutMs = scanEndTimeoutMs;
    QTemporaryDir dataFolder;
    ConsoleLock firstConsole;
    if (disturbance == SecondConsole) QVERIFY(firstConsole.claim(dataFolder.path()));
    Console console(settings);
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console, guest ? u"tavu"_s : u"clinic"_s));

    if (disturbance == EarlierFailedRun) {
        Simulator::Scenario("air");
        m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
        QVERIFY(Child<QTableWidget>(m, "StringGridCalibrationResults")->isVisible());
        QCOMPARE(Cell(m, 3, 2), u"Air detected"_s);
    }
    Simulator::Scenario(scenario.toLatin1().constData());
    QVERIFY(console.waitAttached());
    service_->clearReceived();
    Simulator::ClearCallLog();
    console.messages.clear();

    // No status tick may come in inside the end-of-scan handling (each that comes in ends by showing the
    // firmware line).
    int ticksInsideTheHandling = 0;
    connect(&m.consoleRun(), &ConsoleRun::lineShown, this, [&](ConsoleLine line) {
        if (line == ConsoleLine::FirmwareVersion && m.run().handlingEndOfScan()) ++ticksInsideTheHandling;
    });
    QTimer during;
    bool disturbed = false;
    int hiddenPresses = 0;
    if (disturbance == SlowReportUnplugReplug || disturbance == SlowReportUnplugged)
        service_->setFailure(u"delay"_s, u"getAddress"_s, u"3000"_s);
    connect(&during, &QTimer::timeout, this, [&] {
        switch (disturbance) {
        case SlowReportUnplugReplug:
        case SlowReportUnplugged:
            if (!disturbed && m.run().handlingEndOfScan()) {
                disturbed = true;
                QTimer::singleShot(800, this, [] { Simulator::Attach(false); });
                if (disturbance == SlowReportUnplugReplug)
                    QTimer::singleShot(1600, this, [] { Simulator::Attach(true); });
            }
            break;
        case HiddenStartsDuringRun:
            // Once while the run prepares the scan, once while it waits for it.
            if ((hiddenPresses == 0 && m.run().phase() == CalibrationRun::Phase::Preparing) ||
                (hiddenPresses == 1 && m.run().phase() == CalibrationRun::Phase::Scanning)) {
                ++hiddenPresses;
                if (hiddenPresses == 1)
                    QTest::mousePress(Child<QLabel>(m, "LabelSoftwareVersion"), Qt::LeftButton,
                                      Qt::ShiftModifier);
                else
                    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
            }
            break;
        case ClosedDuringRun:
            if (!disturbed && Simulator::CallLog().contains(u"PreScan"_s)) {
                disturbed = true;
                m.close();
            }
            break;
        default:
            break;
        }
    });
    during.start(10);

    if (disturbance == SecondConsole) {
        ConsoleLock secondConsole;
        QVERIFY(!secondConsole.claim(dataFolder.path()));
        QCOMPARE(console.messages.size(), 1);
        // The console holding the lock is this process.
        const QString held =
            operatorSaw.replace(u"@PID@"_s, QString::number(QCoreApplication::applicationPid()));
        QVERIFY2(console.messages.first().text.startsWith(held), qPrintable(console.messages.first().text));
        QVERIFY(service_->receivedCalls().isEmpty());
        QVERIFY(!Simulator::CallLog().contains(u"Restart"_s));
        return;
    }

    m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
    during.stop();
    if (disturbance == SlowReportUnplugged)
        QVERIFY(QTest::qWaitFor(
            [&] { return Child<QLabel>(m, "LabelProbeAttached")->text() == u"Probe not attached"_s; }, 3000));
    if (disturbance == SlowReportUnplugReplug) QVERIFY(disturbed);
    if (disturbance == HiddenStartsDuringRun) QCOMPARE(hiddenPresses, 2);
    if (scenario == u"late-end"_s && scanEndTimeoutMs > 0) {
        // The late end reaches the console after its run has ended, and changes nothing.
        QVERIFY(QTest::qWaitFor([] { return Simulator::CallLog().contains(u"ScanComplete delivered"_s); },
                                10000));
        QTest::qWait(200);
    }

    const QStringList log = Simulator::CallLog();
    QCOMPARE(ticksInsideTheHandling, 0);
    QCOMPARE(Operations(service_->receivedCalls()), serviceLog);
    QCOMPARE(service_->receivedCalibrations().size(), calibrationsStored);
    QCOMPARE(Child<QLabel>(m, "LabelCalibrate")->text(), operatorSaw);
    QCOMPARE(Child<QTableWidget>(m, "StringGridCalibrationResults")->isVisible(), resultsShown);
    QCOMPARE(Child<QPushButton>(m, "ButtonCalibrate")->isEnabled(), calibrateOpen);
    QVERIFY(!m.run().active());
    // One run: the library was asked for one scan.
    if (disturbance == ClosedDuringRun) {
        const QStringList afterClose = log.mid(log.indexOf(u"StopCore"_s));
        QVERIFY(log.contains(u"StopCore"_s));
        QVERIFY(!afterClose.contains(u"Scan"_s)); // it did not go on to scan a probe it no longer drives
        QVERIFY(!m.run().active());
    } else {
        QCOMPARE(NamesIn(log, {u"Restart"_s, u"PreScan"_s, u"Scan"_s}),
                 (QStringList{u"Restart"_s, u"PreScan"_s, u"Scan"_s}));
    }
    if (resultsShown) {
        for (int row = 1; row <= 6; ++row)
            QCOMPARE(Cell(m, row, 3), certificate);
    }

    if (m.isVisible()) m.ButtonExitClick(Child<QPushButton>(m, "ButtonExit"));
    const QStringList files = CertificateFiles();
    if (certificate.isEmpty()) {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u' ')));
        return;
    }
    QCOMPARE(files.size(), 1);
    const QString pdf = QDir(u"TessaronCalibrationCertificates"_s).filePath(files.first());
    QVERIFY(Poppler::RawText(pdf).contains(u"Test result: "_s + certificate));
    QCOMPARE(Poppler::PageCount(pdf), certificate == u"Passed"_s ? 1 : 2);
}

// Runs the console once for each of the two languages and two scenarios, four windows in all, the
// way an operator goes. The checks run in any case; the pictures are written only if
// KPW_SCREENSHOT_DIR names a folder.
void TestCalibrationRun::screenshots() {
    const QString folder = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    for (const QString& language : {u"English"_s, u"French"_s}) {
        // The login window reads the operator's language from the settings file.
        WriteLanguageSetting(GetDataFolder(true), language);
        for (const char* scenario : {"pass", "air"}) {
            Simulator::Scenario(scenario);
            // A passed run uses up its code, so each console logs in with a fresh one.
            account_.code = service_->issueCode(account_.userName);
            Console console(service_->deployment(2000, 5000));
            TFormMain& m = *console.main;
            // The operator's way to the results: the test cases and the firmware check first.
            QVERIFY(console.logIn(account_.userName, QString::number(account_.serial), account_.code));
            QVERIFY(console.waitAttached());
            QCOMPARE(CurrentLanguage, language);
            m.ButtonExecuteTestCasesClick(Child<QPushButton>(m, "ButtonExecuteTestCases"));
            m.ButtonUpgradeFirmwareClick(Child<QPushButton>(m, "ButtonUpgradeFirmware"));
            QVERIFY(Child<QPushButton>(m, "ButtonCalibrate")->isEnabled());
            m.ButtonCalibrateClick(Child<QPushButton>(m, "ButtonCalibrate"));
            const QImage shot = m.grab().toImage();
            QCOMPARE(shot.size(), QSize(1018, 695));
            const QString outcome = QLatin1StringView(scenario) == "pass"_L1 ? u"passed"_s : u"failed"_s;
            const QString name = language == u"English"_s ? u"console-after-%1-run.png"_s.arg(outcome)
                                                          : u"console-french-after-%1-run.png"_s.arg(outcome);
            if (!folder.isEmpty()) QVERIFY(shot.save(QDir(folder).filePath(name)));
        }
    }
    // The language is kept in this file; left behind, French would greet the next console that
    // reads it.
    QFile::remove(GetDataFolder(false) + u"KPW.INI"_s);
}

QTEST_MAIN(TestCalibrationRun)
#include "tst_calibration_run.moc"
