// The console's runs in the calibration history: every run on record whatever its end, with what became of
// its certificate and its report; a history that cannot take a run leaves the run as it was.
#include "history/FileDigest.h"
#include "history/HistoryDatabase.h"
#include "historywindow/CertificateFromRecord.h"
#include "historywindow/HistoryRunsModel.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "tests/certificate/PopplerReadBack.h"
#include "tests/main/CalibrationRunFixture.h"
#include "webservice/ReportOutbox.h"

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTableWidget>

using namespace Qt::StringLiterals;

class TestConsoleHistory : public CalibrationRunFixture {
    Q_OBJECT

private slots:
    void aFailedAnIncompleteAndAPassedRunAreOnRecord();
    void aHistoryThatCannotTakeTheRunLeavesTheRunAsItWas();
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
    QVERIFY(m.session().state().CalibrationPassed);
    QVERIFY2(console.messages.isEmpty(),
             qPrintable(console.messages.isEmpty() ? QString() : console.messages.first().text));

    HistoryDatabase& history = console.session.history();
    TFormHistory form(history, QDir::currentPath(), {});
    const HistoryRunsModel& model = *form.RunsModel();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(ListCell(model, 0, HistoryRunsModel::Outcome), u"Passed"_s);
    QCOMPARE(ListCell(model, 1, HistoryRunsModel::Outcome), u"Incomplete: 18 of 24 frames"_s);
    QCOMPARE(ListCell(model, 2, HistoryRunsModel::Outcome), u"Failed"_s);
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
        QCOMPARE(qint64(passed->slices[size_t(i)].reported), reported[i]);
        QCOMPARE(ListCell(model, 0, HistoryRunsModel::Slice1 + i),
                 QString::number(passed->slices[size_t(i)].measured));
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
    QVERIFY(console.main->session().state().CalibrationPassed);
    QCOMPARE(service_->receivedCalibrations().size(), 1);
    QCOMPARE(CertificateFiles().size(), 1);
    QCOMPARE(console.messages.size(), 2);
    QVERIFY2(console.messages[1].text.startsWith(u"This run was not recorded in the calibration history"_s),
             qPrintable(console.messages[1].text));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

QTEST_MAIN(TestConsoleHistory)
#include "tst_console_history.moc"
