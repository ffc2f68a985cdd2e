#include "app/ConsoleLock.h"
#include "calibration/ScanFrames.h"
#include "common/LanguageTable.h"
#include "common/UserSettings.h"
#include "main/ResultsGrid.h"
#include "tests/certificate/PopplerReadBack.h"
#include "tests/main/ConsoleFixture.h"
#include "tests/service/ReferenceService.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportOutbox.h"
#include "widgets/StateProgressBar.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DeadEndpoint = u"http://127.0.0.1:1/webservice.php"_s; // nothing listens: refused at once

QString cell(const TFormMain& m, int row, int column) {
    return ResultsGridCell(m.StringGridCalibrationResults, row, column).trimmed();
}

QStringList operations(const QJsonArray& calls) {
    QStringList names;
    for (const auto& call : calls)
        names.append(call.toObject().value(u"operation"_s).toString());
    return names;
}

QList<qint64> reportedVolumes(const TFormMain& m) {
    QList<qint64> volumes;
    for (qint64 v : m.LastReportedVolumes)
        volumes.append(v);
    return volumes;
}

QList<qint64> calibrationResults(const QJsonObject& record) {
    QList<qint64> volumes;
    for (int i = 0; i < 6; ++i)
        volumes.append(qint64(record.value(u"result%1"_s.arg(i)).toVariant().toLongLong()));
    return volumes;
}

bool panelEnabled(const QWidget* panel) {
    for (QObject* child : panel->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isEnabled()) return false;
    }
    return true;
}

} // namespace

class TestCalibrationRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passedRunReportsAndSavesTheCertificate();
    void failedSliceIsReportedWithoutUsingTheCode_data();
    void failedSliceIsReportedWithoutUsingTheCode();
    void volumesOutOfOrderFailTheRun();
    void guestRunSendsNothingAndOpensAllPanels();
    void detachDuringCountdownStopsSilently();
    void detachDuringScanStopsSilently();
    void serviceFailingMidReportKeepsTheResults_data();
    void serviceFailingMidReportKeepsTheResults();
    void owedReportIsSentAfterTheNextLogin();
    void sendNowDeliversWhatWaits();
    void corruptOutboxFileIsSetAsideAtLogin();
    void detachAtTheEndOfTheScanKeepsTheReport();
    void unusableFramesAreNotStored_data();
    void unusableFramesAreNotStored();
    void oneRunOneOutcome_data();
    void oneRunOneOutcome();
    void screenshots();

private:
    // Logs in against the service and opens the calibrate panel as the firmware check would.
    bool openCalibration(Console& console, const QString& user = u"clinic"_s);

    std::unique_ptr<ReferenceService> service_;
    ReferenceService::Account account_;
    std::unique_ptr<QTemporaryDir> workingDir_;
    QString previousDir_;
};

void TestCalibrationRun::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(Simulator::load());
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    previousDir_ = QDir::currentPath();
}

void TestCalibrationRun::init() {
    Simulator::scenario("pass");
    Simulator::clearCallLog();
    service_->clearFailure();
    service_->clearReceived();
    account_ = service_->addAccount(u"clinic-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()), 12345,
                                    {{u"facility"_s, u"Hôpital Nord"_s},
                                     {u"address"_s, u"1 Rue des Lilas"_s},
                                     {u"cityzip"_s, u"69000 Lyon"_s},
                                     {u"country"_s, u"France"_s},
                                     {u"email"_s, u"cal@nord.example"_s}});
    // Every test starts with an empty outbox (the data folder lives in the suite's home).
    QDir(ReportOutbox::InDataFolder(GetDataFolder(false)).folder()).removeRecursively();
    // Certificates go below the working directory.
    workingDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(workingDir_->path()));
}

void TestCalibrationRun::cleanup() {
    QDir::setCurrent(previousDir_);
}

bool TestCalibrationRun::openCalibration(Console& console, const QString& user) {
    const QString name = user == u"tavu"_s ? user : account_.userName;
    const QString code = user == u"tavu"_s ? user : account_.code;
    const QString serial = user == u"tavu"_s ? QString() : QString::number(account_.serial);
    if (!console.logIn(name, serial, code) || !console.waitAttached()) return false;
    SetPanelControlsEnabled(console.main.get(), console.main->PanelTestCases, false);
    SetPanelControlsEnabled(console.main.get(), console.main->PanelCalibrate, true);
    return true;
}

QStringList certificateFiles() {
    return QDir(u"TessaronCalibrationCertificates"_s).entryList(QDir::Files);
}

void TestCalibrationRun::passedRunReportsAndSavesTheCertificate() {
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    QTest::mouseClick(m.ButtonCalibrate, Qt::LeftButton);

    for (int row = 1; row <= 6; ++row) {
        QCOMPARE(cell(m, row, 3), u"Passed"_s);
        QCOMPARE(cell(m, row, 2).toLongLong(), m.LastReportedVolumes[size_t(row - 1)]);
    }
    QVERIFY(m.Session.CalibrationPassed);
    QVERIFY(m.Session.CalibrationComplete);
    QVERIFY(!m.ButtonCalibrate->isEnabled());
    QVERIFY(!m.ButtonExecuteTestCases->isEnabled());
    QVERIFY(m.ButtonExit->isEnabled());
    QVERIFY(m.StringGridCalibrationResults->isVisible());
    QCOMPARE(m.LabelCalibrate->text(), u"Calibration Finished!"_s);
    QCOMPARE(m.ProgressBarCalibrateProgress->value(), 24);

    const QJsonArray calls = service_->receivedCalls();
    QCOMPARE(operations(calls),
             (QStringList{u"setUsedcode"_s, u"getAddress"_s, u"getCityzip"_s, u"getCountry"_s,
                          u"getFacility"_s, u"getEmail"_s, u"setUsedcode"_s, u"calibration"_s}));
    const QJsonArray calibrations = service_->receivedCalibrations();
    QCOMPARE(calibrations.size(), 1);
    QCOMPARE(calibrationResults(calibrations.first().toObject()), reportedVolumes(m));
    QCOMPARE(calibrations.first().toObject().value(u"probe_id"_s).toVariant().toLongLong(), account_.serial);
    QCOMPARE(m.Session.CustomerFacility, u"Hôpital Nord"_s);
    QCOMPARE(m.Session.CustomerCityZip, u"69000 Lyon"_s);
    QCOMPARE(m.Session.CustomerEmail, u"cal@nord.example"_s);
    for (const QImage& picture : m.Session.SliceOverlayBitmaps)
        QCOMPARE(picture.size(), QSize(600, 480));

    QCOMPARE(certificateFiles().size(), 1);
    QVERIFY(certificateFiles().first().startsWith(u"Certificate_SN=12345_TIME="_s));
    QVERIFY(m.Session.CertificateSaved);
    QVERIFY(console.messages.isEmpty());

    // Exit afterwards writes nothing more.
    m.ButtonExitClick(m.ButtonExit);
    QCOMPARE(certificateFiles().size(), 1);
}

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
    Simulator::scenario(scenario.toLatin1().constData());
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    m.ButtonCalibrateClick(m.ButtonCalibrate);

    QCOMPARE(cell(m, slice, 2), measured);
    QCOMPARE(cell(m, slice, 3), u"Failed"_s);
    QVERIFY(!m.Session.CalibrationPassed);
    QVERIFY(m.Session.CalibrationComplete);
    QVERIFY(m.ButtonCalibrate->isEnabled()); // a new run can start at once
    QVERIFY(!operations(service_->receivedCalls()).contains(u"setUsedcode"_s));
    const QJsonArray calibrations = service_->receivedCalibrations();
    QCOMPARE(calibrations.size(), 1);
    const QList<qint64> sent = calibrationResults(calibrations.first().toObject());
    QCOMPARE(sent, reportedVolumes(m));
    if (reported >= 0) QCOMPARE(sent[slice - 1], reported);
    QVERIFY(certificateFiles().isEmpty()); // a failed run is saved only by Exit
    m.ButtonExitClick(m.ButtonExit);
    QCOMPARE(certificateFiles().size(), 1);
}

void TestCalibrationRun::volumesOutOfOrderFailTheRun() {
    Simulator::scenario("out-of-order");
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    m.ButtonCalibrateClick(m.ButtonCalibrate);
    for (int row = 1; row <= 6; ++row)
        QCOMPARE(cell(m, row, 3), u"Passed"_s);
    QVERIFY(m.LastReportedVolumes[0] >= m.LastReportedVolumes[1]); // measured as they are, not exchanged
    QVERIFY(!m.Session.CalibrationPassed);
    QVERIFY(!operations(service_->receivedCalls()).contains(u"setUsedcode"_s));
    QVERIFY(certificateFiles().isEmpty());
    QVERIFY(m.ButtonCalibrate->isEnabled());
}

void TestCalibrationRun::guestRunSendsNothingAndOpensAllPanels() {
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console, u"tavu"_s));
    service_->clearReceived();
    m.ButtonCalibrateClick(m.ButtonCalibrate);
    QVERIFY(m.Session.CalibrationComplete);
    QVERIFY(m.Session.CalibrationPassed);
    QVERIFY(service_->receivedCalls().isEmpty());
    QVERIFY(m.Session.CustomerFacility.isEmpty());
    QVERIFY(panelEnabled(m.PanelTestCases) && panelEnabled(m.PanelFirmware) &&
            panelEnabled(m.PanelCalibrate));
    QCOMPARE(certificateFiles().size(), 1);
}

void TestCalibrationRun::detachDuringCountdownStopsSilently() {
    Simulator::scenario("detach-countdown");
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    const qsizetype before = console.messages.size();
    m.ButtonCalibrateClick(m.ButtonCalibrate);
    QCOMPARE(m.ProgressBarCalibrateProgress->state(), StateProgressBar::State::Paused);
    QVERIFY(!Simulator::callLog().contains(u"Scan"_s));
    // Every button stays disabled; the next tick resets the labels.
    QVERIFY(!m.ButtonExit->isEnabled() && !m.ButtonCalibrate->isEnabled() &&
            !m.ButtonViewCalibrationCertificate->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return m.LabelCalibrate->text() == u"Calibration Progress"_s; }, 3000));
    QVERIFY(!m.ButtonExit->isEnabled());
    QCOMPARE(console.messages.size(), before);
    QVERIFY(!m.Session.CalibrationComplete);
}

void TestCalibrationRun::detachDuringScanStopsSilently() {
    Simulator::scenario("detach-scan");
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    m.ButtonCalibrateClick(m.ButtonCalibrate);
    QVERIFY(Simulator::callLog().contains(u"Scan"_s));
    QVERIFY(!m.Session.CalibrationComplete);
    QVERIFY(!m.ButtonExit->isEnabled());
    QTest::qWait(300);
    QVERIFY(service_->receivedCalls().isEmpty());
    QVERIFY(certificateFiles().isEmpty());
}

void TestCalibrationRun::serviceFailingMidReportKeepsTheResults_data() {
    QTest::addColumn<QString>("mode"); // "down": the service is unreachable for the whole report
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("received"); // what reached the service, in order
    QTest::addColumn<int>("stored");           // calibrations the service holds
    QTest::addColumn<int>("waiting");          // reports left in the outbox
    QTest::addColumn<QStringList>("told");     // what the operator's one message says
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
    QTest::addRow("several megabytes") << u"oversized"_s << u"4000000"_s << u"getAddress"_s << all << 1 << 0
                                       << QStringList{u"getAddress ("_s, reached};
    QTest::addRow("truncated") << u"truncated"_s << QString() << u"getEmail"_s << all << 1 << 0
                               << QStringList{u"getEmail ("_s, reached};
    QTest::addRow("setUsedcode slower than the time-out")
        << u"delay"_s << u"3000"_s << u"setUsedcode"_s << all.mid(0, 1) << 0 << 1
        << QStringList{u"setUsedcode (no complete reply"_s, kept};
    QTest::addRow("service down for the whole report")
        << u"down"_s << QString() << QString() << QStringList() << 0 << 1
        << QStringList{u"setUsedcode (Connection refused)"_s, kept};
    QTest::addRow("calibration slower than the time-out, stored anyway")
        << u"delay"_s << u"3000"_s << u"calibration"_s << all << 1 << 0
        << QStringList{u"The calibration service did not answer in time, but it may still have stored the "
                       u"calibration results."_s,
                       notAgain};
    QTest::addRow("HTTP 500 on calibration, stored anyway")
        << u"http500"_s << QString() << u"calibration"_s << all << 1 << 0
        << QStringList{u"The calibration service's answer was incomplete, but it may still have stored"_s,
                       notAgain};
}

void TestCalibrationRun::serviceFailingMidReportKeepsTheResults() {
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
    service_->clearReceived();
    if (mode == u"down"_s)
        ServiceProxy = NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr);
    else
        service_->setFailure(mode, operation, value);
    console.messages.clear();
    m.ButtonCalibrateClick(m.ButtonCalibrate);

    QVERIFY(m.Session.CalibrationComplete);
    QVERIFY(m.Session.CalibrationPassed);
    for (int row = 1; row <= 6; ++row)
        QCOMPARE(cell(m, row, 3), u"Passed"_s);
    QCOMPARE(console.messages.size(), 1);
    for (const QString& part : told)
        QVERIFY2(console.messages.first().text.contains(part), qPrintable(console.messages.first().text));
    QCOMPARE(ReportOutbox::InDataFolder(DataFolder).waitingCount(), waiting);
    QCOMPARE(m.LabelReportsWaiting->text(), u"Reports waiting to be sent: %1"_s.arg(waiting));
    QCOMPARE(certificateFiles().size(), 1); // the passed calibration's certificate is still written
    // A failed customer query leaves its field empty, and only that one.
    const QMap<QString, QString SessionState::*> fields{{u"getAddress"_s, &SessionState::CustomerAddress},
                                                        {u"getCityzip"_s, &SessionState::CustomerCityZip},
                                                        {u"getCountry"_s, &SessionState::CustomerCountry},
                                                        {u"getFacility"_s, &SessionState::CustomerFacility},
                                                        {u"getEmail"_s, &SessionState::CustomerEmail}};
    if (mode != u"down"_s && mode != u"delay"_s && operation != u"calibration"_s) {
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QCOMPARE((m.Session.*it.value()).isEmpty(), it.key() == operation);
    }
    // The late answer of a slow call, before the service is asked what it holds.
    service_->clearFailure();
    QVERIFY(QTest::qWaitFor([&] { return service_->receivedCalls().size() >= received.size(); }, 5000));
    QCOMPARE(operations(service_->receivedCalls()), received);
    QCOMPARE(service_->receivedCalibrations().size(), stored);
}

void TestCalibrationRun::owedReportIsSentAfterTheNextLogin() {
    QList<qint64> measured;
    {
        Console console(service_->deployment(1000, 2000));
        QVERIFY(openCalibration(console));
        service_->clearReceived();
        ServiceProxy = NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr); // gone for the report
        console.main->ButtonCalibrateClick(console.main->ButtonCalibrate);
        QVERIFY(console.main->Session.CalibrationPassed);
        QCOMPARE(console.main->LabelReportsWaiting->text(), u"Reports waiting to be sent: 1"_s);
        QVERIFY(service_->receivedCalls().isEmpty());
        measured = reportedVolumes(*console.main);
    }
    // The code was never marked as used, so the same login works; the owed report goes first.
    Console console(service_->deployment(1000, 2000));
    QVERIFY(console.logIn(account_.userName, QString::number(account_.serial), account_.code));
    QCOMPARE(operations(service_->receivedCalls()),
             (QStringList{u"login"_s, u"setUsedcode"_s, u"calibration"_s, u"getFirmware"_s}));
    const QJsonArray calibrations = service_->receivedCalibrations();
    QCOMPARE(calibrations.size(), 1);
    QCOMPARE(calibrationResults(calibrations.first().toObject()), measured);
    QCOMPARE(console.main->LabelReportsWaiting->text(), u"Reports waiting to be sent: 0"_s);
    QCOMPARE(ReportOutbox::InDataFolder(DataFolder).waitingCount(), 0);
    QVERIFY(console.messages.isEmpty());
}

void TestCalibrationRun::sendNowDeliversWhatWaits() {
    Console console(service_->deployment(1000, 2000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    const NS_webservice::PortTypeReference live = ServiceProxy;
    ServiceProxy = NS_webservice::CreateServiceProxy(false, DeadEndpoint, nullptr);
    m.ButtonCalibrateClick(m.ButtonCalibrate);
    QVERIFY(QTest::qWaitFor([&] { return m.ButtonSendReportsNow->isEnabled(); }, 3000));

    // Still down: the report stays.
    console.messages.clear();
    QTest::mouseClick(m.ButtonSendReportsNow, Qt::LeftButton);
    QCOMPARE(console.messages.size(), 1);
    QVERIFY(console.messages.first().text.contains(u"Reports waiting to be sent: 1"_s));
    QVERIFY(service_->receivedCalls().isEmpty());

    ServiceProxy = live; // back
    console.messages.clear();
    QTest::mouseClick(m.ButtonSendReportsNow, Qt::LeftButton);
    QCOMPARE(console.messages.size(), 1);
    QCOMPARE(console.messages.first().text, u"All waiting reports were sent to the calibration service."_s);
    QCOMPARE(operations(service_->receivedCalls()), (QStringList{u"setUsedcode"_s, u"calibration"_s}));
    QCOMPARE(service_->receivedCalibrations().size(), 1);
    QCOMPARE(m.LabelReportsWaiting->text(), u"Reports waiting to be sent: 0"_s);
    QVERIFY(QTest::qWaitFor([&] { return !m.ButtonSendReportsNow->isEnabled(); }, 3000));
}

void TestCalibrationRun::corruptOutboxFileIsSetAsideAtLogin() {
    Console console(service_->deployment(1000, 2000));
    const ReportOutbox outbox = ReportOutbox::InDataFolder(DataFolder);
    QVERIFY(QDir().mkpath(outbox.folder()));
    const QByteArray garbage("{\"format\": \"calibration-report\", \"version\": 1, \"volumes\": [");
    {
        QFile file(QDir(outbox.folder()).filePath(u"report-000001.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    QVERIFY(console.logIn(account_.userName, QString::number(account_.serial), account_.code));
    QCOMPARE(console.messages.size(), 1);
    QVERIFY(console.messages.first().text.startsWith(
        u"These files in the outbox are not reports that can be sent; they were moved to %1 and will not be "
        u"sent: report-000001.json"_s.arg(QDir::toNativeSeparators(outbox.setAsideFolder()))));
    QFile aside(QDir(outbox.setAsideFolder()).filePath(u"report-000001.json"_s));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), garbage); // kept, not deleted
    QCOMPARE(operations(service_->receivedCalls()), (QStringList{u"login"_s, u"getFirmware"_s}));
    QCOMPARE(console.main->LabelReportsWaiting->text(), u"Reports waiting to be sent: 0"_s);
}

void TestCalibrationRun::detachAtTheEndOfTheScanKeepsTheReport() {
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    service_->clearReceived();
    // The probe goes as soon as the end-of-scan handling has finished.
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (m.Session.CalibrationComplete) {
            Simulator::attach(false);
            watcher.stop();
        }
    });
    watcher.start(1);
    m.ButtonCalibrateClick(m.ButtonCalibrate);
    QCOMPARE(service_->receivedCalibrations().size(), 1); // what was measured reached the service
    QCOMPARE(cell(m, 1, 3), u"Passed"_s);                 // and stays in the table
    // The run re-arms every button at its end; the next tick takes the certificate button back.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m.LabelProbeAttached->text() == u"Probe not attached"_s &&
                   !m.ButtonViewCalibrationCertificate->isEnabled();
        },
        3000));
    QVERIFY(!m.Session.CalibrationComplete);
}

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
    Simulator::scenario(scenario.toLatin1().constData());
    Console console(service_->deployment(2000, 5000));
    TFormMain& m = *console.main;
    QVERIFY(openCalibration(console));
    QList<int> positions;
    connect(m.ProgressBarCalibrateProgress, &QProgressBar::valueChanged, this,
            [&positions](int v) { positions.append(v); });
    m.ButtonCalibrateClick(m.ButtonCalibrate);
    positions = positions.mid(positions.lastIndexOf(0)); // the scan's part, after the countdown
    // A scan short of usable frames is not judged: the operator is told how many arrived.
    QVERIFY(!m.Session.CalibrationComplete);
    QCOMPARE(m.LabelCalibrate->text(),
             u"Scan incomplete: %1 of 24 frames arrived"_s.arg(24 - lostFrames.size()));
    QCOMPARE(ScanFrames::FrameStore.FrameStride, 600);
    QCOMPARE(ScanFrames::FrameStore.FrameHeight, 480);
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

QStringList namesIn(const QStringList& log, const QStringList& names) {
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
    const QString finished = u"Calibration Finished!"_s;
    const QString unfinished = u"Scan did not finish, please try again"_s;
    // The code is spent together with the stored calibration, and the certificate says what the grid says.
    QTest::addRow("status tick during a slow report, probe unplugged and plugged in again")
        << u"pass"_s << int(SlowReportUnplugReplug) << 0 << false << report << 1 << finished << true
        << u"Passed"_s << false;
    // The detach is handled after the report by the normal tick: the console resets, nothing is saved.
    QTest::addRow("status tick during a slow report, probe unplugged for good")
        << u"pass"_s << int(SlowReportUnplugged) << 0 << false << report << 1 << u"Calibration Progress"_s
        << false << QString() << false;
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
        << u"Tessaron Online Calibration is already running on this workstation."_s << false << QString()
        << true;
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
        Simulator::scenario("air");
        m.ButtonCalibrateClick(m.ButtonCalibrate);
        QVERIFY(m.StringGridCalibrationResults->isVisible());
        QCOMPARE(cell(m, 3, 2), u"Air detected"_s);
    }
    Simulator::scenario(scenario.toLatin1().constData());
    QVERIFY(console.waitAttached());
    service_->clearReceived();
    Simulator::clearCallLog();
    console.messages.clear();

    // No status tick may run inside the end-of-scan handling.
    int ticksInsideTheHandling = 0;
    connect(m.TimerUpdateTimeAndDate, &QTimer::timeout, this, [&] {
        if (m.Run.handlingEndOfScan()) ++ticksInsideTheHandling;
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
            if (!disturbed && m.Run.handlingEndOfScan()) {
                disturbed = true;
                QTimer::singleShot(800, this, [] { Simulator::attach(false); });
                if (disturbance == SlowReportUnplugReplug)
                    QTimer::singleShot(1600, this, [] { Simulator::attach(true); });
            }
            break;
        case HiddenStartsDuringRun:
            // Once while the run prepares the scan, once while it waits for it.
            if ((hiddenPresses == 0 && m.Run.phase() == CalibrationRun::Phase::Preparing) ||
                (hiddenPresses == 1 && m.Run.phase() == CalibrationRun::Phase::Scanning)) {
                ++hiddenPresses;
                if (hiddenPresses == 1)
                    QTest::mousePress(m.LabelSoftwareVersion, Qt::LeftButton, Qt::ShiftModifier);
                else
                    m.ButtonCalibrateClick(m.ButtonCalibrate);
            }
            break;
        case ClosedDuringRun:
            if (!disturbed && Simulator::callLog().contains(u"PreScan"_s)) {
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
        QCOMPARE(console.messages.first().text, operatorSaw);
        QVERIFY(service_->receivedCalls().isEmpty());
        QVERIFY(!Simulator::callLog().contains(u"Restart"_s));
        return;
    }

    m.ButtonCalibrateClick(m.ButtonCalibrate);
    during.stop();
    if (disturbance == SlowReportUnplugged)
        QVERIFY(
            QTest::qWaitFor([&] { return m.LabelProbeAttached->text() == u"Probe not attached"_s; }, 3000));
    if (disturbance == SlowReportUnplugReplug) QVERIFY(disturbed);
    if (disturbance == HiddenStartsDuringRun) QCOMPARE(hiddenPresses, 2);
    if (scenario == u"late-end"_s && scanEndTimeoutMs > 0) {
        // The late end reaches the console after its run has ended, and changes nothing.
        QVERIFY(QTest::qWaitFor([] { return Simulator::callLog().contains(u"ScanComplete delivered"_s); },
                                10000));
        QTest::qWait(200);
    }

    const QStringList log = Simulator::callLog();
    QCOMPARE(ticksInsideTheHandling, 0);
    QCOMPARE(operations(service_->receivedCalls()), serviceLog);
    QCOMPARE(service_->receivedCalibrations().size(), calibrationsStored);
    QCOMPARE(m.LabelCalibrate->text(), operatorSaw);
    QCOMPARE(m.StringGridCalibrationResults->isVisible(), resultsShown);
    QCOMPARE(m.ButtonCalibrate->isEnabled(), calibrateOpen);
    QVERIFY(!m.HiddenCalibrationBusy);
    // One run: the library was asked for one scan.
    if (disturbance == ClosedDuringRun) {
        const QStringList afterClose = log.mid(log.indexOf(u"StopCore"_s));
        QVERIFY(log.contains(u"StopCore"_s));
        QVERIFY(!afterClose.contains(u"Scan"_s)); // it did not go on to scan a probe it no longer drives
        QVERIFY(!m.Run.active());
    } else {
        QCOMPARE(namesIn(log, {u"Restart"_s, u"PreScan"_s, u"Scan"_s}),
                 (QStringList{u"Restart"_s, u"PreScan"_s, u"Scan"_s}));
    }
    if (resultsShown) {
        for (int row = 1; row <= 6; ++row)
            QCOMPARE(cell(m, row, 3), certificate);
    }

    if (m.isVisible()) m.ButtonExitClick(m.ButtonExit);
    const QStringList files = certificateFiles();
    if (certificate.isEmpty()) {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u' ')));
        return;
    }
    QCOMPARE(files.size(), 1);
    const QString pdf = QDir(u"TessaronCalibrationCertificates"_s).filePath(files.first());
    QVERIFY(Poppler::rawText(pdf).contains(u"Test result: "_s + certificate));
    QCOMPARE(Poppler::pageCount(pdf), certificate == u"Passed"_s ? 1 : 2);
}

void TestCalibrationRun::screenshots() {
    const QString folder = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    for (const QString& language : {u"English"_s, u"French"_s}) {
        // The login window reads the operator's language from the settings file.
        WriteLanguageSetting(GetDataFolder(true), language);
        for (const char* scenario : {"pass", "air"}) {
            Simulator::scenario(scenario);
            account_.code = service_->issueCode(account_.userName);
            Console console(service_->deployment(2000, 5000));
            TFormMain& m = *console.main;
            QVERIFY(openCalibration(console));
            QCOMPARE(CurrentLanguage, language);
            m.ButtonCalibrateClick(m.ButtonCalibrate);
            const QImage shot = m.grab().toImage();
            QCOMPARE(shot.size(), QSize(1018, 695));
            const QString outcome = QLatin1StringView(scenario) == "pass"_L1 ? u"passed"_s : u"failed"_s;
            const QString name = language == u"English"_s ? u"console-after-%1-run.png"_s.arg(outcome)
                                                          : u"console-french-after-%1-run.png"_s.arg(outcome);
            if (!folder.isEmpty()) QVERIFY(shot.save(QDir(folder).filePath(name)));
        }
    }
    QFile::remove(GetDataFolder(false) + u"KPW.INI"_s);
}

QTEST_MAIN(TestCalibrationRun)
#include "tst_calibration_run.moc"
