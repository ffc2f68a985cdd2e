// Every file the program keeps, written onto a really full file system (a small tmpfs mounted for the test):
// the old content stays whole or no file appears, no temporary file is left, and what the operator is told
// is true.
#include "certificate/CertificateFill.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "common/LanguageTable.h"
#include "common/UserSettings.h"
#include "main/ReportMessages.h"
#include "tests/certificate/CertificateFixtures.h"
#include "tests/service/HoldingPeer.h"
#include "tests/service/ReferenceService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportFile.h"
#include "webservice/ReportOutbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

const QString DeadEndpoint = u"http://127.0.0.1:1/webservice.php"_s;

CalibrationReport Report(qint64 first) {
    CalibrationReport r;
    r.runId = QUuid::createUuid();
    r.userName = u"clinic"_s;
    r.probeSerial = 1234;
    r.volumes = {first, 50, 100, 250, 500, 1000};
    r.measuredAt = QDateTime(QDate(2026, 12, 21), QTime(8, 30), Qt::UTC);
    r.setUsedcodeOwed = true;
    r.code = u"K7-42"_s;
    return r;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder, with its content: what a failed write must leave exactly as it was.
QMap<QString, QByteArray> Files(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(u"/filler"_s)) files.insert(path, ReadAll(path));
    }
    return files;
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void failedWriteKeepsTheOldFileAndSaysSo_data();
    void failedWriteKeepsTheOldFileAndSaysSo();
    void reportOnAFullDiskIsToldAndItsFileMadeTrueLater_data();
    void reportOnAFullDiskIsToldAndItsFileMadeTrueLater();
    void moveThatCannotBeARenameLeavesTheFileWhole_data();
    void moveThatCannotBeARenameLeavesTheFileWhole();

private:
    // Takes the last free byte of the file system.
    bool fill();
    void unfill() { QFile::remove(mountPoint_.path() + u"/filler"_s); }

    QTemporaryDir mountPoint_;
    bool mounted_ = false;
    QString data_; // the data folder on the small file system
};

void TestFullDisk::initTestCase() {
    if (::geteuid() != 0)
        QSKIP("a really full disk needs a small file system mounted for the test, which takes root (CI runs "
              "the "
              "tests as root)");
    QVERIFY(mountPoint_.isValid());
    if (::mount("tmpfs", QFile::encodeName(mountPoint_.path()).constData(), "tmpfs", 0,
                "size=256k,mode=0700") != 0)
        QSKIP(
            qPrintable(u"no tmpfs could be mounted here: "_s + QString::fromLocal8Bit(std::strerror(errno))));
    mounted_ = true;
}

void TestFullDisk::init() {
    CurrentLanguage = u"English"_s;
    QDir(mountPoint_.path()).removeRecursively();
    QVERIFY(QDir().mkpath(mountPoint_.path()));
    data_ = mountPoint_.path() + u"/data/"_s;
    QVERIFY(QDir().mkpath(data_));
}

void TestFullDisk::cleanup() {
    CurrentLanguage = u"English"_s;
}

void TestFullDisk::cleanupTestCase() {
    if (mounted_) ::umount2(QFile::encodeName(mountPoint_.path()).constData(), MNT_DETACH);
}

bool TestFullDisk::fill() {
    QFile filler(mountPoint_.path() + u"/filler"_s);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block, byte by byte.
    while (filler.write("x", 1) == 1) {
    }
    return true;
}

void TestFullDisk::failedWriteKeepsTheOldFileAndSaysSo_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("before"); // an older file is there already
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("told"); // a passage of what the operator reads

    const QString notKept = u"could not be kept on this computer"_s;
    QTest::addRow("outbox: a report written ahead") << u"outbox"_s << false << u"English"_s << notKept;
    QTest::addRow("outbox: a report rewritten as its calls are answered")
        << u"outbox update"_s << true << u"English"_s << u"the disk is full"_s;
    QTest::addRow("outbox, in French")
        << u"outbox"_s << true << u"French"_s << u"n'ont pas pu être conservés sur cet ordinateur"_s;
    QTest::addRow("set-aside copy") << u"set aside"_s << true << u"English"_s << notKept;
    QTest::addRow("KPW.INI, a language picked") << u"settings"_s << true << u"English"_s << QString();
    QTest::addRow("KPW.INI, the first pick") << u"settings"_s << false << u"English"_s << QString();
    QTest::addRow("certificate") << u"certificate"_s << false << u"English"_s << u"the disk is full"_s;
    QTest::addRow("certificate, in French")
        << u"certificate"_s << false << u"French"_s << u"le disque est plein"_s;
}

void TestFullDisk::failedWriteKeepsTheOldFileAndSaysSo() {
    QFETCH(QString, writer);
    QFETCH(bool, before);
    QFETCH(QString, language);
    QFETCH(QString, told);
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_);
    QString earlier;
    if (before) {
        earlier = outbox.add(Report(10));
        QVERIFY(!earlier.isEmpty());
        QVERIFY(!outbox.keepAside(Report(11)).isEmpty());
        QVERIFY(WriteLanguageSetting(data_, u"English"_s));
        QFile ini(data_ + u"KPW.INI"_s);
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("; the clinic's own note\r\n[OTHER]\r\nKEY=kept\r\n");
    }
    const QMap<QString, QByteArray> kept = Files(mountPoint_.path());
    QVERIFY(fill());
    CurrentLanguage = language;

    QString message;
    if (writer == u"outbox"_s) {
        // The service is down: the report must wait, but there is no room for it.
        const PortTypeReference none;
        const ScanReport scan = ReportAfterScan(none.get(), outbox, Report(20));
        QCOMPARE(scan.report.fate, ReportFate::Owed);
        QVERIFY(!scan.filing.kept);
        message = ReportMessage(scan);
        QVERIFY2(message.contains(language == u"English"_s ? u"Please write down the results"_s
                                                           : u"Veuillez noter les résultats"_s),
                 qPrintable(message));
    } else if (writer == u"outbox update"_s) {
        QVERIFY(!outbox.update(earlier, Report(30)));
        message = outbox.errorString();
    } else if (writer == u"set aside"_s) {
        // A calibration the service may have stored: its copy must go aside, and cannot.
        ReportOutcome outcome;
        outcome.fate = ReportFate::Unconfirmed;
        outcome.remaining = Report(40);
        outcome.failures = {
            {u"calibration"_s, ServiceErrorKind::Timeout, RequestFate::MaybeReceived, u"late"_s}};
        ScanReport scan;
        scan.report = outcome;
        scan.filing = FileReport(outbox, outcome);
        QVERIFY(!scan.filing.kept);
        message = ReportMessage(scan);
    } else if (writer == u"settings"_s) {
        QVERIFY(!WriteLanguageSetting(data_, u"French"_s));
    } else {
        CertificateReport report;
        FillCertificate(report, Fixtures::PassedCalibration());
        const SaveResult saved = SaveCertificatePdf(report, data_, u"01234"_s, QDateTime::currentDateTime());
        QVERIFY(!saved.saved());
        QVERIFY(saved.diskFull);
        message = CertificateSaveFailureMessage(saved);
    }
    if (!told.isEmpty()) QVERIFY2(message.contains(told), qPrintable(message));
    // Every older file as it was, nothing new, no temporary file.
    QCOMPARE(Files(mountPoint_.path()), kept);
}

void TestFullDisk::reportOnAFullDiskIsToldAndItsFileMadeTrueLater_data() {
    QTest::addColumn<int>("fullFrom"); // the disk fills while this call is held (-1: before the report)
    // The first setUsedcode held, the disk filled, then released: every later rewrite fails.
    QTest::addRow("full after the write-ahead") << 0;
    // The calibration held: the report is marked as on the wire, then nothing can be written.
    QTest::addRow("full while calibration is out") << 7;
    // No room for the report at all, and the service answers everything.
    QTest::addRow("full before the run, the service answering") << -1;
}

void TestFullDisk::reportOnAFullDiskIsToldAndItsFileMadeTrueLater() {
    QFETCH(int, fullFrom);
    ReferenceService service;
    QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
    SetDeployment(service.deployment(2000, 5000));
    const ReferenceService::Account account = service.addAccount(u"clinic"_s, 24680);
    QCOMPARE(CreateServiceProxy(false, {}, nullptr)->login(account.userName, account.code, account.serial),
             u"passed"_s);
    CalibrationReport report = Report(25);
    report.userName = account.userName;
    report.probeSerial = account.serial;
    report.code = account.code;

    HoldingPeer peer(service.port(), fullFrom < 0 ? 99 : fullFrom, HoldingPeer::Hold::Request);
    QVERIFY(peer.isListening());
    // While the call is held, the disk fills; then the call goes on as a slow one.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!peer.holding()) return;
        watch.stop();
        QVERIFY(fill());
        peer.release();
    });
    if (fullFrom < 0)
        QVERIFY(fill());
    else
        watch.start(5);
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_);
    const PortTypeReference port = CreateServiceProxy(false, peer.endpointUrl(), nullptr);
    const ScanReport scan = ReportAfterScan(port.get(), outbox, report);

    QCOMPARE(scan.report.fate, ReportFate::Delivered);
    QCOMPARE(RunStateAfter(scan), ReportOutbox::RunState::Delivered);
    QCOMPARE(service.receivedCalibrations().size(), 1);
    // Told, once, in the operator's words, whatever the report then met.
    const QString message = ReportMessage(scan);
    QVERIFY2(message.startsWith(u"The calibration results were sent to the calibration service, but this "
                                u"computer could not keep its record of it ("_s),
             qPrintable(message));
    QVERIFY2(message.contains(u"the disk is full"_s), qPrintable(message));
    QCOMPARE(message.count(u"could not keep"_s), 1);

    // Nothing waits or is on the wire: nothing is sent again, even while the disk stays full.
    const QDir box(outbox.folder());
    QCOMPARE(box.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(SendOwedReports(port.get(), outbox).sent, 0);
    QCOMPARE(service.receivedCalibrations().size(), 1);
    const QStringList delivered = QDir(outbox.deliveredFolder()).entryList(QDir::Files);
    // Written ahead, the report leaves the outbox by rename, which takes no room.
    QCOMPARE(delivered, fullFrom < 0 ? QStringList() : QStringList{u"report-000001.json"_s});
    if (fullFrom < 0) return;
    const QString kept = QDir(outbox.deliveredFolder()).filePath(delivered.first());
    QVERIFY(ReportFile::Read(ReadAll(kept)).has_value());

    // The next start with room: the delivered report's file says what is true.
    unfill();
    QCOMPARE(ReportOutbox::inDataFolder(data_).scan().waiting.size(), 0);
    const QJsonObject file = QJsonDocument::fromJson(ReadAll(kept)).object();
    QCOMPARE(file.value(u"owed"_s).toArray(), QJsonArray());
    QVERIFY(!file.contains(u"code"_s));
    QVERIFY(!ReadAll(kept).contains(account.code.toUtf8()));
    QCOMPARE(file.value(u"answered"_s).toArray().last().toString(), u"calibration"_s);
    QCOMPARE(ReportOutbox::inDataFolder(data_).stateOfRun(report.runId), ReportOutbox::RunState::Delivered);
    QCOMPARE(service.receivedCalibrations().size(), 1);
}

void TestFullDisk::moveThatCannotBeARenameLeavesTheFileWhole_data() {
    QTest::addColumn<QString>("folder");  // the outbox's folder that is another file system
    QTest::addColumn<QString>("failure"); // how the service answers calibration
    QTest::addRow("to the delivered ones") << u"Delivered"_s << QString();
    QTest::addRow("aside, the service may have stored it") << u"Set aside"_s << u"http500"_s;
}

void TestFullDisk::moveThatCannotBeARenameLeavesTheFileWhole() {
    QFETCH(QString, folder);
    QFETCH(QString, failure);
    ReferenceService service;
    QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
    SetDeployment(service.deployment(2000, 5000));
    const ReferenceService::Account account = service.addAccount(u"clinic"_s, 24680);
    const PortTypeReference port = CreateServiceProxy(false, {}, nullptr);
    QCOMPARE(port->login(account.userName, account.code, account.serial), u"passed"_s);
    CalibrationReport report = Report(25);
    report.userName = account.userName;
    report.probeSerial = account.serial;
    report.setUsedcodeOwed = false;
    report.code.clear();

    // A folder on another file system: the system cannot rename into it, where Qt's rename would copy.
    ReportOutbox outbox = ReportOutbox::inDataFolder(data_);
    const QString other = QDir(outbox.folder()).filePath(folder);
    QVERIFY(QDir().mkpath(other));
    QVERIFY(::mount("tmpfs", QFile::encodeName(other).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0);
    auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(other).constData(), MNT_DETACH); });
    if (!failure.isEmpty()) service.setFailure(failure, u"calibration"_s);
    const ScanReport scan = ReportAfterScan(port.get(), outbox, report);
    service.clearFailure();
    QCOMPARE(service.receivedCalibrations().size(), 1);

    // The report stays whole where it was, nothing half-made in the other folder, and the operator is told.
    const QString sending = QDir(outbox.folder()).filePath(u"report-000001.json.sending"_s);
    QVERIFY(QDir(other).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    const std::optional<CalibrationReport> left = ReportFile::Read(ReadAll(sending));
    QVERIFY(left.has_value());
    QCOMPARE(left->volumes, report.volumes);
    QVERIFY2(scan.filing.moveError.contains(u"cannot move"_s), qPrintable(scan.filing.moveError));
    const QString message = ReportMessage(scan) + u'\n' + ReportDetails(scan);
    if (failure.isEmpty()) {
        QCOMPARE(scan.report.fate, ReportFate::Delivered);
        QVERIFY2(message.contains(u"could not be moved to the delivered ones"_s), qPrintable(message));
        QCOMPARE(outbox.stateOfRun(report.runId), ReportOutbox::RunState::Delivered);
    } else {
        QCOMPARE(scan.report.fate, ReportFate::Unconfirmed);
        // The copy kept is the whole file, in the outbox, where it is never sent again.
        QVERIFY2(message.contains(QDir::toNativeSeparators(sending)), qPrintable(message));
    }

    // The next start tries the move again: still another file system, so the file stays, never sent.
    const FlushOutcome again = SendOwedReports(port.get(), outbox);
    QCOMPARE(again.sent, 0);
    QVERIFY(QFile::exists(sending));
    // Once the folder is an ordinary one, the move is made.
    unmount.dismiss();
    QCOMPARE(::umount2(QFile::encodeName(other).constData(), MNT_DETACH), 0);
    const FlushOutcome later = SendOwedReports(port.get(), outbox);
    QCOMPARE(later.sent, 0);
    QVERIFY(!QFile::exists(sending));
    QCOMPARE(QDir(other).entryList(QDir::Files).size(), 1);
    QCOMPARE(service.receivedCalibrations().size(), 1);
}

QTEST_MAIN(TestFullDisk)
#include "tst_full_disk.moc"
