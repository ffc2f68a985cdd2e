// A passed run's report in a process of its own, with one system call on the outbox's files failing (the N-th
// open, write, fsync, link or rename whose path is in the outbox), then a normal start. Every N up to
// the last such call of the report is tried. Whatever failed: the service holds the calibration once, never
// twice; after the next start the files say what is true (nothing waits, nothing delivered lists a call as
// owed, no file keeps the code); and the operator was told whenever the files said less than the truth.
#include "common/DeploymentSettings.h"
#include "tests/service/ReferenceService.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportFile.h"
#include "webservice/ReportOutbox.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The outbox's files say what the service got: nothing waits or is on the wire, and every delivered report
// owes nothing.
QString Untrue(const ReportOutbox& outbox) {
    const QDir box(outbox.folder());
    const QStringList left = box.entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (!left.isEmpty()) return u"left in the outbox: "_s + left.join(u", "_s);
    const QStringList delivered = QDir(outbox.deliveredFolder()).entryList(QDir::Files);
    if (delivered.isEmpty()) return u"no delivered report"_s;
    for (const QString& name : delivered) {
        const auto report = ReportFile::Read(ReadAll(QDir(outbox.deliveredFolder()).filePath(name)));
        if (!report || !ReportFile::IsDelivered(*report)) return u"delivered but owing: "_s + name;
    }
    return {};
}

} // namespace

class TestOutboxFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void singleFailedCallLeavesTheTruthAfterTheNextStart_data();
    void singleFailedCallLeavesTheTruthAfterTheNextStart();

private:
    std::unique_ptr<ReferenceService> service_;
};

void TestOutboxFaults::initTestCase() {
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    SetDeployment(service_->deployment(2000, 5000));
}

void TestOutboxFaults::singleFailedCallLeavesTheTruthAfterTheNextStart_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::addRow("open, I/O error") << u"open"_s << EIO;
    QTest::addRow("write, disk full") << u"write"_s << ENOSPC;
    QTest::addRow("fsync, I/O error") << u"fsync"_s << EIO;
    QTest::addRow("link, disk full") << u"link"_s << ENOSPC;
    QTest::addRow("rename, I/O error") << u"rename"_s << EIO;
    // No unlink: a delivered report leaves the outbox by renames alone, and a file is removed only when a
    // report goes back to waiting.
}

void TestOutboxFaults::singleFailedCallLeavesTheTruthAfterTheNextStart() {
    QFETCH(QString, kind);
    QFETCH(int, error);
    const ReferenceService::Account account =
        service_->addAccount(u"clinic-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()), 24680);
    int met = 0;
    int told = 0;
    for (int nth = 1; nth <= 80; ++nth) {
        const QString code = service_->issueCode(account.userName);
        const PortTypeReference port = CreateServiceProxy(false, {}, nullptr);
        QCOMPARE(port->login(account.userName, code, account.serial), u"passed"_s);
        service_->clearReceived();
        QTemporaryDir data;
        const QString log = data.filePath(u"faults.log"_s);
        const QString folder = data.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(folder));

        QProcess console;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LD_PRELOAD"_s, QStringLiteral(KPW_FAULT_SHIM));
        environment.insert(u"KPW_FAULT"_s, u"%1:%2:/Outbox:%3"_s.arg(kind).arg(nth).arg(error));
        environment.insert(u"KPW_FAULT_LOG"_s, log);
        // The sanitized build's runtime wants to be the first library; the shim comes before it.
        environment.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0:detect_leaks=0"_s);
        console.setProcessEnvironment(environment);
        console.start(QStringLiteral(KPW_REPORT_CHILD),
                      {folder, service_->host(), service_->endpointUrl(), account.userName, code,
                       QString::number(account.serial)});
        QVERIFY(console.waitForStarted());
        QVERIFY(console.waitForFinished(60000));
        const QString message = QString::fromUtf8(console.readAllStandardOutput()).trimmed();
        const QByteArray failed = ReadAll(log);
        if (failed.isEmpty()) break; // the report makes fewer such calls: every one has been failed
        ++met;
        ReportOutbox outbox = ReportOutbox::inDataFolder(folder);
        const QString before = Untrue(outbox);
        // The next start, after the login: what is owed goes, what is true is written.
        const QString next = service_->issueCode(account.userName);
        QCOMPARE(port->login(account.userName, next, account.serial), u"passed"_s);
        const FlushOutcome flush = SendOwedReports(port.get(), outbox);
        const QString context =
            u"%1 failed (%2): %3"_s.arg(kind).arg(nth).arg(QString::fromUtf8(failed).trimmed());

        // Once, never twice.
        const QJsonArray stored = service_->receivedCalibrations();
        QVERIFY2(stored.size() == 1, qPrintable(context + u": %1 calibrations"_s.arg(stored.size())));
        QVERIFY2(!stored.first()[u"duplicate"_s].toBool(), qPrintable(context));
        QVERIFY2(flush.interrupted.isEmpty(), qPrintable(context + u": set aside as on the wire"_s));
        // The files true after the next start; no file keeps the code.
        const QString after = Untrue(outbox);
        const bool noFile = after == u"no delivered report"_s;
        QVERIFY2(after.isEmpty() || noFile, qPrintable(context + u": "_s + after));
        for (const QString& path : FilesBelow(folder))
            QVERIFY2(!ReadAll(path).contains(code.toUtf8()),
                     qPrintable(context + u": the code in "_s + path));
        // Whatever the child's files did not say, the operator was told.
        if (!before.isEmpty()) {
            QVERIFY2(!message.isEmpty(), qPrintable(context + u": untold, "_s + before));
            ++told;
        }
        // No report at all is kept only when it could not be written ahead, and then it was told.
        if (noFile) QVERIFY2(message.contains(u"could not keep"_s), qPrintable(context + u": "_s + message));
    }
    QVERIFY2(met > 0, "the report made no such call on the outbox's files");
    qInfo("%s: %d single faults met, %d left the files short of the truth and were told",
          QTest::currentDataTag(), met, told);
}

QTEST_GUILESS_MAIN(TestOutboxFaults)
#include "tst_outbox_faults.moc"
