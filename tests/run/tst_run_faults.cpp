// A customer's passed run in a process of its own, with one system call failing on the certificate's or the
// history's files (the N-th open, write, fsync, link or unlink whose path is the certificates' folder or the
// history's), then a normal start. Every N from 1 up to the last such call of the run (at most 60) is tried.
// Whatever failed: the service holds the calibration once; the certificate is whole or the operator was told;
// the run is in the history with its report delivered and its events, or the operator was told what is
// missing.
#include "common/DeploymentSettings.h"
#include "common/UserSettings.h"
#include "history/FileDigest.h"
#include "history/HistoryDatabase.h"
#include "session/ConsoleSession.h"
#include "tests/service/ReferenceService.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlQuery>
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

QStringList Pdfs(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {u"*.PDF"_s, u"*.pdf"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

bool Whole(const QByteArray& pdf) {
    return pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF");
}

} // namespace

class TestRunFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void singleFailedCallIsToldOrHarmless_data();
    void singleFailedCallIsToldOrHarmless();

private:
    std::unique_ptr<ReferenceService> service_;
};

void TestRunFaults::initTestCase() {
    service_ = std::make_unique<ReferenceService>();
    QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    SetDeployment(service_->deployment(2000, 5000));
}

void TestRunFaults::singleFailedCallIsToldOrHarmless_data() {
    QTest::addColumn<QString>("files"); // a text of the paths whose calls fail
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    // The certificate is written beside and linked into place (no rename, nothing removed); the history
    // through its journal, which it removes at each commit (nothing linked or renamed).
    QTest::addRow("certificate, open") << u"TessaronCalibrationCertificates"_s << u"open"_s << EIO;
    QTest::addRow("certificate, write") << u"TessaronCalibrationCertificates"_s << u"write"_s << ENOSPC;
    QTest::addRow("certificate, fsync") << u"TessaronCalibrationCertificates"_s << u"fsync"_s << EIO;
    QTest::addRow("certificate, link") << u"TessaronCalibrationCertificates"_s << u"link"_s << ENOSPC;
    QTest::addRow("history, open") << u"history.sqlite"_s << u"open"_s << EIO;
    QTest::addRow("history, write") << u"history.sqlite"_s << u"write"_s << ENOSPC;
    QTest::addRow("history, fsync") << u"history.sqlite"_s << u"fsync"_s << EIO;
    QTest::addRow("history, unlink") << u"history.sqlite"_s << u"unlink"_s << EIO;
}

void TestRunFaults::singleFailedCallIsToldOrHarmless() {
    QFETCH(QString, files);
    QFETCH(QString, kind);
    QFETCH(int, error);
    const ReferenceService::Account account =
        service_->addAccount(u"clinic-%1"_s.arg(QDateTime::currentMSecsSinceEpoch()), 12345,
                             {{u"facility"_s, u"Hôpital Nord"_s}, {u"address"_s, u"1 Rue des Lilas"_s}});
    int met = 0;
    int told = 0;
    for (int nth = 1; nth <= 60; ++nth) {
        const QString code = service_->issueCode(account.userName);
        service_->clearReceived();
        QTemporaryDir home;
        const QString log = home.filePath(u"faults.log"_s);
        const QString work = home.filePath(u"work"_s);
        QVERIFY(QDir().mkpath(work));
        QProcess console;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        environment.remove(u"XDG_DOCUMENTS_DIR"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"LD_PRELOAD"_s, QStringLiteral(KPW_FAULT_SHIM));
        environment.insert(u"KPW_FAULT"_s, u"%1:%2:%3:%4"_s.arg(kind).arg(nth).arg(files).arg(error));
        environment.insert(u"KPW_FAULT_LOG"_s, log);
        environment.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0:detect_leaks=0"_s);
        console.setProcessEnvironment(environment);
        console.setWorkingDirectory(work);
        console.start(QStringLiteral(KPW_RUN_CHILD),
                      {service_->host(), account.userName, code, QString::number(account.serial)});
        QVERIFY(console.waitForStarted());
        QVERIFY(console.waitForFinished(90000));
        const QString said = QString::fromUtf8(console.readAllStandardOutput());
        const QString context = u"%1 %2 (%3): %4 | exit %5 | told: %6"_s.arg(files, kind)
                                    .arg(nth)
                                    .arg(QString::fromUtf8(ReadAll(log)).trimmed())
                                    .arg(console.exitCode())
                                    .arg(said.simplified());
        QVERIFY2(console.exitStatus() == QProcess::NormalExit && console.exitCode() == 0,
                 qPrintable(context));
        if (ReadAll(log).isEmpty()) break; // the run makes fewer such calls: every one has been failed
        ++met;

        // The next start: the history opened again (a journal left behind is rolled back), the outbox's
        // news noted, what is owed sent.
        const QString data = GetDataFolderIn(home.filePath(u"Documents"_s), false);
        QVERIFY2(QFileInfo(data).isDir(), qPrintable(context));
        {
            ConsoleSession next(data);
            next.openHistory();
            ReportOutbox outbox = ReportOutbox::inDataFolder(data);
            const PortTypeReference port = CreateServiceProxy(false, {}, nullptr);
            const QString again = service_->issueCode(account.userName);
            QCOMPARE(port->login(account.userName, again, account.serial), u"passed"_s);
            SendOwedReports(port.get(), outbox);
            next.reportStatesKnown(outbox);
        }
        const QJsonArray stored = service_->receivedCalibrations();
        QVERIFY2(stored.size() == 1, qPrintable(context + u" | calibrations: %1"_s.arg(stored.size())));

        bool untrue = false;
        // The certificate: whole, and known to the history by its digest; or the operator was told.
        // Wherever it went: the working folder, or the shared one when that cannot be written.
        const QStringList pdfs = Pdfs(home.path());
        const bool certificateWhole = pdfs.size() == 1 && Whole(ReadAll(pdfs.first()));
        QVERIFY2(pdfs.size() <= 1, qPrintable(context));
        if (!certificateWhole) untrue = true;
        HistoryDatabase history(data);
        QVERIFY2(history.open().problem == HistoryProblem::None, qPrintable(context));
        QSqlQuery runs(history.database());
        QVERIFY(runs.exec(u"SELECT run_id FROM runs"_s));
        QStringList ids;
        while (runs.next())
            ids << runs.value(0).toString();
        QVERIFY2(ids.size() <= 1, qPrintable(context));
        if (ids.isEmpty()) {
            untrue = true;
        } else {
            const QUuid runId = QUuid::fromString(ids.first());
            if (history.reportState(runId) != ReportState::Delivered) untrue = true;
            bool customer = false;
            bool certificate = false;
            for (const RunEvent& event : history.events(runId)) {
                if (event.kind == RunEventKind::CustomerDetails) customer = true;
                if (event.kind != RunEventKind::CertificateSaved) continue;
                const QString digest = event.details.value(u"sha256"_s).toString();
                QVERIFY2(!digest.isEmpty(), qPrintable(context + u" | an empty digest"_s));
                if (certificateWhole && digest.toLatin1() == Sha256OfFile(pdfs.first())) certificate = true;
            }
            if (!customer || !certificate) untrue = true;
        }
        if (untrue) {
            QVERIFY2(!said.trimmed().isEmpty(),
                     qPrintable(context + u" | the files short of the truth, untold"_s));
            ++told;
        }
    }
    QVERIFY2(met > 0, "the run made no such call");
    qInfo("%s: %d single faults met, %d left something short of the truth and were told",
          QTest::currentDataTag(), met, told);
}

QTEST_GUILESS_MAIN(TestRunFaults)
#include "tst_run_faults.moc"
