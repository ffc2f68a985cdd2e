/*
 * Drives the history window, the forms for one run and for a probe's trend, the CSV export and the
 * certificate functions against a real history database in a temporary folder. Before each test
 * init records the same three runs, and cleanup empties the folder afterwards, so a test may add
 * runs, events and files of its own. The forms reach the outside through Desktop(), which answers
 * with savePath_ and notes opened files in opened_, while messages arrive in messages_ through a
 * hook. The list is newest first: row 0 is the incomplete run, row 1 the failed and row 2 the
 * passed one, until a test adds or filters runs. CurrentLanguage is global, so a test sets it
 * before it builds the form that should speak that language.
 */
#include "../certificate/PopplerReadBack.h"
#include "../history/HistoryFixtures.h"
#include "certificate/CertificateFill.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "common/LanguageTable.h"
#include "history/HistoryDatabase.h"
#include "history/RunsCsv.h"
#include "historywindow/CertificateFromRecord.h"
#include "historywindow/HistoryRunsModel.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"
#include "widgets/ProgramLooks.h"
#include "widgets/TrendPlot.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test calls init and cleanup around each test function, and around each data row of those that
// have a _data twin, so one row never sees the files or events of another.
class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theRunsAreListedNewestFirstWithTheirOutcomes_data();
    void theRunsAreListedNewestFirstWithTheirOutcomes();
    void theFilterNarrowsTheList();
    void aLongHistoryIsReadPageByPage_data();
    void aLongHistoryIsReadPageByPage();
    void aRunOpensWithItsRowsPicturesAndEvents();
    void aCertificateOpensOnlyWhenItIsTheOneSaved_data();
    void aCertificateOpensOnlyWhenItIsTheOneSaved();
    void aRecreatedCertificateReadsAsTheOriginal_data();
    void aRecreatedCertificateReadsAsTheOriginal();
    void onlyAPassedRunsCertificateIsRecreated();
    void aRecreationInTheOriginalsSecondLeavesTheOriginalWhole();
    void theCsvExportIsTheRowsShown();
    void anExportTheHistoryCannotKeepIsSaidSo();
    void eachButtonHasAnAltKeyOfItsOwn_data();
    void eachButtonHasAnAltKeyOfItsOwn();
    void aDriftingProbeIsPointedOut();
    void aPassedRunWithoutItsCertificateGetsItFromItsRecord();
    void aSimulatedRunSaysSoWhereverItIsShown_data();
    void aSimulatedRunSaysSoWhereverItIsShown();
    void aRunChangedAfterItWasRecordedIsMarkedAndVouchedForByNothing();

private:
    // One folder serves the whole class and only its content changes between tests. It is declared
    // before history_, so it outlives the database if a test run ends early.
    QTemporaryDir dir_;
    std::unique_ptr<HistoryDatabase> history_;
    QList<Dialogs::Message> messages_;
    QStringList opened_;
    // The answer the save dialog would have given. init does not reset it, so a test that exports
    // must set it first.
    QString savePath_;
    // The runs as init recorded them, kept so that tests can compare what is shown with what was
    // stored.
    StoredRun passed_, failed_, incomplete_;

    // Stands in for the desktop: no dialog opens and no viewer starts. The path is read when the
    // form asks for it, not when the form is built, so a test can change savePath_ between two
    // exports of the same form.
    HistoryDesktop Desktop() {
        return {[this](QWidget*, const QString&, const QString&) { return savePath_; },
                [this](const QString& path) {
                    // Noting the path and returning true tells the form that the file was opened.
                    opened_ << path;
                    return true;
                }};
    }
};

namespace {

// The display text of a cell; a cell without a value gives an empty string, which the tests use
// for a slice without a verdict.
QString Cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

// A certificate as the console writes it at the end of a passed run: the grid's padded cells, today's date.
QString SaveAsTheConsoleDoes(const StoredRun& run, const QString& folder, const QDateTime& when) {
    CertificateInputs in;
    in.calibrationPassed = true;
    in.loginUserName = run.userName;
    in.loginSerialNumber = run.probeSerial;
    in.mainSerialNumber = run.probeSerial;
    in.firmwareLine = StoredFirmwareLine(run);
    for (size_t i = 0; i < 6; ++i) {
        // The spaces copy the padding of the grid's cells, so the certificate code gets the text
        // as it would from the console.
        in.measuredCells[i] = u"   "_s + QString::number(run.slices[i].reported.value_or(0)) + u"   "_s;
        // Each slice is written as passed, even when a test saves a file for the failed run: there
        // only the file and its digest matter, not what it says.
        in.resultCells[i] = u"  "_s + MainLanguageTable().translate(u"Passed"_s) + u"  "_s;
        in.judgedLimits[i] = {run.slices[i].lower, run.slices[i].upper};
    }
    // The re-creation test puts these same details into the run's customer event and then compares
    // the two certificates line by line, so a change here must be made there too.
    in.customer.facility = u"Clinique du Lac"_s;
    in.customer.address = u"1 rue des Fleurs"_s;
    in.customer.cityZip = u"74000 Annecy"_s;
    in.customer.country = u"France"_s;
    in.customer.email = u"qa@clinique.example"_s;
    // The date printed comes from the caller's time, not from the clock, so a second call with the
    // same time prints the same date.
    in.today = when.date();
    CertificateReport report;
    FillCertificate(report, in);
    const SaveResult saved = SaveCertificatePdf(report, folder, run.probeSerial, when);
    // An empty string tells the caller that nothing was saved.
    return saved.saved() ? saved.filePath : QString();
}

} // namespace

void TestHistoryWindow::init() {
    // The test before may have left the language on French.
    CurrentLanguage = u"English"_s;
    messages_.clear();
    opened_.clear();
    // The hook holds this object, so cleanup has to take it off again.
    Dialogs::SetMessageHook([this](const Dialogs::Message& message) { messages_ << message; });
    history_ = std::make_unique<HistoryDatabase>(dir_.path() + u"/data"_s);
    QDir().mkpath(dir_.path() + u"/data"_s);
    QCOMPARE(history_->open().problem, HistoryProblem::None);

    // The three runs start a day apart at the same hour. Their order in the list and the date
    // filter's test both rest on these dates.
    passed_ = SampleRun(u"12345"_s, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    failed_ = SampleRun(u"12345"_s, QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    failed_.outcome = RunOutcome::Failed;
    // The fifth slice met air. Its numbers are stored like those of another slice, but the list
    // has to show the verdict in their place.
    failed_.slices[4] = {500, 12, 9999, 450, 551, SliceVerdict::AirDetected};
    // One small grey picture does for each of the failed run's slices. The passed run keeps what
    // SampleRun gives it, which is no picture, so both cases can be shown.
    QImage picture(120, 90, QImage::Format_Grayscale8);
    picture.fill(90);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    picture.save(&png, "PNG");
    for (QByteArray& bytes : failed_.picturesPng)
        bytes = png.data();
    // Another probe than the first two runs, so that a filter by serial number has something to
    // leave out.
    incomplete_ = SampleRun(u"54321"_s, QDateTime(QDate(2026, 3, 3), QTime(9, 0), Qt::UTC));
    incomplete_.outcome = RunOutcome::Incomplete;
    incomplete_.framesArrived = 17;
    incomplete_.reportOwed = false;
    // Only the verdict is taken away and the sample volumes stay. A slice cell that is empty in
    // the list is therefore empty because of the verdict, not for lack of a number.
    for (StoredSlice& slice : incomplete_.slices)
        slice.verdict = SliceVerdict::None;
    for (const StoredRun& run : {passed_, failed_, incomplete_})
        QVERIFY(history_->recordRun(run));
    // Makes the passed run read as delivered. The failed run gets no such event and reads as
    // uncertain.
    QVERIFY(history_->addEvent(
        {passed_.runId, QDateTime::currentDateTimeUtc(), RunEventKind::ReportDelivered, {}}));
}

void TestHistoryWindow::cleanup() {
    // The database is let go before its folder is deleted, since Windows does not delete files
    // that are still open.
    history_.reset();
    Dialogs::SetMessageHook(nullptr);
    QDir(dir_.path()).removeRecursively();
    // dir_ keeps its path for the next test, so the folder just removed is made again under the
    // same name.
    QDir().mkpath(dir_.path());
}

void TestHistoryWindow::theRunsAreListedNewestFirstWithTheirOutcomes_data() {
    // The expected texts are written out here in both languages instead of being taken from the
    // language table, so a changed translation shows up as a failure.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("outcomes");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QString>("header");
    QTest::addRow("English") << u"English"_s
                             << QStringList{u"Incomplete: 17 of 24 frames"_s, u"Failed"_s, u"Passed"_s}
                             << QStringList{u"Not reported"_s, u"Uncertain"_s, u"Delivered"_s}
                             << u"Outcome"_s;
    QTest::addRow("French") << u"French"_s
                            << QStringList{u"Incomplète : 17 images sur 24"_s, u"Echec"_s, u"Passé"_s}
                            << QStringList{u"Non transmis"_s, u"Incertain"_s, u"Transmis"_s} << u"Issue"_s;
}

void TestHistoryWindow::theRunsAreListedNewestFirstWithTheirOutcomes() {
    QFETCH(QString, language);
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, reports);
    QFETCH(QString, header);
    CurrentLanguage = language;
    // Built after the language is set, as its texts are expected in that language from the start.
    TFormHistory form(*history_, dir_.path(), Desktop());
    const HistoryRunsModel& model = *form.RunsModel();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.headerData(HistoryRunsModel::Outcome, Qt::Horizontal).toString(), header);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(Cell(model, row, HistoryRunsModel::Outcome), outcomes[row]);
        QCOMPARE(Cell(model, row, HistoryRunsModel::Report), reports[row]);
    }
    QCOMPARE(Cell(model, 0, HistoryRunsModel::ProbeSerial), u"54321"_s);
    // Runs are stored in UTC and listed in local time, so the expected text goes through the same
    // conversion.
    QCOMPARE(Cell(model, 2, HistoryRunsModel::Date),
             passed_.startedUtc.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
    // Air measured no volume: the cell says so, never the code sent for it.
    QCOMPARE(Cell(model, 1, HistoryRunsModel::Slice1 + 4), MainLanguageTable().translate(u"Air detected"_s));
    // The slice columns follow each other, so Slice1 + 4 is the fifth slice, the one that init
    // gave the air verdict.
    QCOMPARE(model.data(model.index(1, HistoryRunsModel::Slice1 + 4), Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::red));
    QCOMPARE(Cell(model, 0, HistoryRunsModel::Slice1), QString()); // never judged
    QCOMPARE(Cell(model, 2, HistoryRunsModel::Slice1 + 5), QString::number(*passed_.slices[5].measured));
    // The newest is chosen: an incomplete run has no certificate.
    QVERIFY(form.ButtonOpenRun->isEnabled());
    QVERIFY(!form.ButtonRecreateCertificate->isEnabled());
    // Row 2 is the passed run. It can be re-created from its record, but there is nothing to open,
    // as no certificate event exists for it yet.
    form.TableViewRuns->selectRow(2);
    QVERIFY(form.ButtonRecreateCertificate->isEnabled());
    QVERIFY(!form.ButtonOpenCertificate->isEnabled()); // none was saved
}

void TestHistoryWindow::theFilterNarrowsTheList() {
    TFormHistory form(*history_, dir_.path(), Desktop());
    // The list follows the text at once, with no button to press.
    form.LabeledEditProbeSerialNumber->setText(u"12345"_s);
    QCOMPARE(form.RunsModel()->rowCount(), 2);
    // The serial number is compared whole: 1234 does not find the runs of 12345.
    form.LabeledEditProbeSerialNumber->setText(u"1234"_s);
    QCOMPARE(form.RunsModel()->rowCount(), 0);
    // With no rows there is nothing to export, so the button goes off.
    QVERIFY(!form.ButtonExportCsv->isEnabled());
    form.LabeledEditProbeSerialNumber->clear();
    // The two dates count only while this box is unchecked.
    form.CheckBoxAllDates->setChecked(false);
    form.DateEditFrom->setDate(QDate(2026, 3, 2));
    // The same day at both ends still finds the run of that day, so the last day belongs to the
    // range.
    form.DateEditTo->setDate(QDate(2026, 3, 2));
    QCOMPARE(form.RunsModel()->rowCount(), 1);
    QCOMPARE(form.RunsModel()->runId(0), failed_.runId);
    form.CheckBoxAllDates->setChecked(true);
    QCOMPARE(form.RunsModel()->rowCount(), 3);
    QVERIFY(messages_.isEmpty());
}

void TestHistoryWindow::aLongHistoryIsReadPageByPage_data() {
    QTest::addColumn<QString>("probe");
    QTest::addRow("every run") << QString();
    QTest::addRow("one probe") << u"70001"_s;
}

// Rows asked for out of order, over more pages than are held, so that a page is dropped and read again.
void TestHistoryWindow::aLongHistoryIsReadPageByPage() {
    QFETCH(QString, probe);
    // Each run's own commit would otherwise wait for the disk.
    QVERIFY(QSqlQuery(history_->database()).exec(u"PRAGMA synchronous = OFF"_s));
    // The expected list starts with the runs of init, from March 2026. The 1600 runs added below
    // start on 1 January 2025, a minute apart, and so are all older.
    QList<StoredRun> newestFirst{incomplete_, failed_, passed_};
    QList<StoredRun> older;
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < 1600; ++i) {
        // Every fourth run goes to the other probe: 400 runs for 70002 and 1200 for 70001. The
        // filtered case thus has to skip rows between the ones it keeps.
        StoredRun run = SampleRun(i % 4 == 0 ? u"70002"_s : u"70001"_s, start.addSecs(qint64(60) * i));
        // The loop index as the volume makes each row recognisable, so a page put in the wrong
        // place is noticed.
        run.slices[0].measured = i;
        QVERIFY(history_->recordRun(run));
        // Each run is newer than the one before, so it goes to the front.
        older.prepend(run);
    }
    // The runs of init belong to other probes and fall away with the filter.
    if (!probe.isEmpty()) newestFirst.clear();
    for (const StoredRun& run : older)
        if (probe.isEmpty() || run.probeSerial == probe) newestFirst << run;

    HistoryRunsModel model;
    RunFilter filter;
    filter.probeSerial = probe;
    QVERIFY(model.select(history_->database(), filter));
    // 1603 rows for every run, 1200 for the one probe. The count must be right before the pages
    // have been read.
    QCOMPARE(model.rowCount(), newestFirst.size());
    const int page = HistoryRunsModel::PageRows;
    const int last = model.rowCount() - 1;
    // Takes both sides of a page border, jumps ahead, returns to row 0 and then goes to the end.
    // The largest step, 4 * page + 1, must stay within the 1200 rows of the filtered case, so this
    // list holds for a PageRows of up to 299.
    for (int row :
         {0, page - 1, page, 2 * page + 5, 3 * page, 4 * page + 1, 0, last, page + 1, last - page}) {
        const StoredRun& run = newestFirst[row];
        QCOMPARE(model.runId(row), run.runId);
        QCOMPARE(Cell(model, row, HistoryRunsModel::Date),
                 run.startedUtc.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
        QCOMPARE(Cell(model, row, HistoryRunsModel::ProbeSerial), run.probeSerial);
        // The incomplete run is in the unfiltered list too; its volumes are stored but must not be
        // shown.
        const bool judged = run.slices[0].verdict != SliceVerdict::None;
        QCOMPARE(Cell(model, row, HistoryRunsModel::Slice1),
                 judged ? QString::number(*run.slices[0].measured) : QString());
    }
    // One past the last row gives a null id.
    QCOMPARE(model.runId(model.rowCount()), QUuid());
    // Cells have no way to report a failed read, so the model's last error is checked once the
    // pages have been used.
    QVERIFY(!model.lastError().isValid());
}

void TestHistoryWindow::aRunOpensWithItsRowsPicturesAndEvents() {
    // Only the facility and the country are filled in. The event's line must join them as
    // "Clinique du Lac, France", with the empty parts leaving no stray commas.
    QVERIFY(history_->addEvent(CustomerDetailsEvent(failed_.runId, QDateTime::currentDateTimeUtc(),
                                                    {.address = {},
                                                     .cityZip = {},
                                                     .country = u"France"_s,
                                                     .facility = u"Clinique du Lac"_s,
                                                     .email = {}})));
    QVERIFY(history_->addEvent(
        {failed_.runId, QDateTime::currentDateTimeUtc(), RunEventKind::ReportWaiting, {}}));
    // The form gets the run and its events as arguments, so both must be read after the two events
    // above were added.
    TFormHistoryRun form(*history_->run(failed_.runId), history_->events(failed_.runId));
    // Rows count slices from zero. Column 1 holds the expected volume, column 2 the volume or the
    // reason there is none, and column 3 the result.
    QCOMPARE(form.StringGridCalibrationResults->item(4, 2)->text(), u"Air detected"_s);
    QCOMPARE(form.StringGridCalibrationResults->item(4, 3)->text(), u"Failed"_s);
    QCOMPARE(form.StringGridCalibrationResults->item(0, 2)->text(),
             QString::number(*failed_.slices[0].reported));
    QCOMPARE(form.StringGridCalibrationResults->item(0, 3)->text(), u"Passed"_s);
    QCOMPARE(form.StringGridCalibrationResults->item(5, 1)->text(), u"1000"_s);
    for (QLabel* image : form.ImageSlices)
        QVERIFY(!image->pixmap().isNull());
    QCOMPARE(form.ListBoxEvents->count(), 2);
    // The events are listed in the order they were added.
    QVERIFY(form.ListBoxEvents->item(0)->text().contains(u"Clinique du Lac, France"_s));
    QVERIFY(form.ListBoxEvents->item(1)->text().endsWith(u"Report waiting in the outbox"_s));
    QVERIFY(form.LabelRun->text().contains(u"12345"_s));

    // A run without pictures leaves its image labels empty.
    TFormHistoryRun passedForm(*history_->run(passed_.runId), history_->events(passed_.runId));
    for (QLabel* image : passedForm.ImageSlices)
        QVERIFY(image->pixmap().isNull());
}

void TestHistoryWindow::aCertificateOpensOnlyWhenItIsTheOneSaved_data() {
    QTest::addColumn<bool>("passed");
    // Says what happens to the file or its record between saving and opening; an empty text leaves
    // both alone.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");
    QTest::addRow("passed, as saved") << true << u""_s << true << QString();
    QTest::addRow("failed, as saved") << false << u""_s << true << QString();
    QTest::addRow("changed") << true << u"changed"_s << false << u"has changed since it was saved"_s;
    QTest::addRow("failed, changed") << false << u"changed"_s << false << u"has changed since it was saved"_s;
    QTest::addRow("removed") << true << u"removed"_s << false << u"is no longer there"_s;
    // No message is expected, as the button is off and the click does nothing.
    QTest::addRow("never saved") << true << u"none"_s << false << QString();
    // Its digest could not be read when it was saved: told so, never "has changed".
    QTest::addRow("digest unknown") << true << u"unknown"_s << false << u"could not be read for its digest"_s;
    // The later event brings the digest the first one lacked, and that is the one to count.
    QTest::addRow("digest unknown, then recorded") << true << u"unknown, then known"_s << true << QString();
}

// Any run's saved certificate opens, a failed run's too, while the file is the one saved; the button stays
// off for a run that has none.
void TestHistoryWindow::aCertificateOpensOnlyWhenItIsTheOneSaved() {
    QFETCH(bool, passed);
    QFETCH(QString, change);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    const StoredRun& run = passed ? passed_ : failed_;
    const QString path = SaveAsTheConsoleDoes(run, dir_.path(), QDateTime::currentDateTime());
    QVERIFY(!path.isEmpty());
    const bool unknown = change.startsWith(u"unknown"_s);
    // For "none" the file is on disk but no event speaks of it, and the button must stay off. The
    // record decides, not what lies in the folder.
    if (change != u"none"_s)
        QVERIFY(
            history_->addEvent(CertificateEvent(run.runId, QDateTime::currentDateTimeUtc(), false, path,
                                                unknown ? QByteArray(UnknownDigest) : Sha256OfFile(path))));
    if (change == u"unknown, then known"_s)
        QVERIFY(history_->addEvent(
            CertificateEvent(run.runId, QDateTime::currentDateTimeUtc(), false, path, Sha256OfFile(path))));
    if (change == u"changed"_s) {
        QFile file(path);
        // Adding a line at the end changes the digest while the path and the rest of the file stay
        // the same.
        QVERIFY(file.open(QIODevice::Append));
        file.write("%%EOF\n");
    }
    if (change == u"removed"_s) QVERIFY(QFile::remove(path));
    TFormHistory form(*history_, dir_.path(), Desktop());
    // The rows in which init's passed and failed runs stand; the next check confirms it.
    form.TableViewRuns->selectRow(passed ? 2 : 1);
    QCOMPARE(form.RunsModel()->runId(passed ? 2 : 1), run.runId);
    QCOMPARE(form.ButtonOpenCertificate->isEnabled(), change != u"none"_s);
    // A click on a disabled button does nothing in Qt, so the same call serves the rows where the
    // button is off.
    form.ButtonOpenCertificate->click();
    // The viewer gets the file only when it is the one saved; otherwise nothing may reach it, not
    // even along with a message.
    QCOMPARE(opened_, opens ? QStringList{path} : QStringList{});
    QCOMPARE(messages_.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) QVERIFY2(messages_[0].text.contains(message), qPrintable(messages_[0].text));
}

void TestHistoryWindow::aRecreatedCertificateReadsAsTheOriginal_data() {
    QTest::addColumn<QString>("language");
    QTest::addRow("English") << u"English"_s;
    QTest::addRow("French") << u"French"_s;
}

void TestHistoryWindow::aRecreatedCertificateReadsAsTheOriginal() {
    QFETCH(QString, language);
    CurrentLanguage = language;
    // Forty days back, so that the day of the original and the day of the re-creation cannot be
    // the same.
    StoredRun run = SampleRun(u"12345"_s, QDateTime::currentDateTimeUtc().addDays(-40));
    // The record keeps the language of the run, and the certificate has to follow that and not the
    // console's.
    run.language = language;
    run.userName = u"Anne Martin"_s;
    QVERIFY(history_->recordRun(run));
    const QDateTime savedAt = run.startedUtc.addSecs(90).toLocalTime();
    const QString original = SaveAsTheConsoleDoes(run, dir_.path(), savedAt);
    // These are the details SaveAsTheConsoleDoes prints. With the original gone, this event is
    // where the re-creation can find them.
    QVERIFY(history_->addEvent(CustomerDetailsEvent(run.runId, savedAt.toUTC(),
                                                    {.address = u"1 rue des Fleurs"_s,
                                                     .cityZip = u"74000 Annecy"_s,
                                                     .country = u"France"_s,
                                                     .facility = u"Clinique du Lac"_s,
                                                     .email = u"qa@clinique.example"_s})));
    QVERIFY(history_->addEvent(
        CertificateEvent(run.runId, savedAt.toUTC(), false, original, Sha256OfFile(original))));
    QVERIFY(QFile::remove(original)); // lost since: only the record and its events are left

    // The console now speaks the other language: the certificate keeps its own.
    CurrentLanguage = language == u"English"_s ? u"French"_s : u"English"_s;
    TFormHistory form(*history_, dir_.path(), Desktop());
    form.TableViewRuns->selectRow(0);
    QCOMPARE(form.RunsModel()->runId(0), run.runId);
    form.ButtonRecreateCertificate->click();
    // The run's language may be used while the certificate is written, but the console's own must
    // be back afterwards.
    QCOMPARE(CurrentLanguage, language == u"English"_s ? u"French"_s : u"English"_s);
    QCOMPARE(messages_.size(), 1);
    const std::vector<RunEvent> events = history_->events(run.runId);
    // The newest event comes last. Its details give the path and digest of the new file, which are
    // checked against the disk below.
    QCOMPARE(events.back().kind, RunEventKind::CertificateRecreated);
    const QString recreated = events.back().details.value(u"path"_s).toString();
    QVERIFY2(messages_[0].text.contains(QDir::toNativeSeparators(recreated)), qPrintable(messages_[0].text));
    QVERIFY(QFile::exists(recreated));
    QVERIFY(recreated != original);
    // The file name carries today's date, not that of the original.
    QVERIFY(QFileInfo(recreated).fileName().contains(QDate::currentDate().toString(u"yyyyMMdd"_s)));
    QCOMPARE(events.back().details.value(u"sha256"_s).toString(),
             QString::fromLatin1(Sha256OfFile(recreated)));
    // The re-created file is now the one Open certificate shows.
    form.ButtonOpenCertificate->click();
    // Two certificate events now exist for the run, and the later one wins.
    QCOMPARE(opened_, QStringList{recreated});

    // The original, written again for the comparison, reads the same but for the mark.
    CurrentLanguage = language;
    // A folder of its own keeps this copy apart from the re-created file. It gets the original's
    // time, so that its date is the original's too.
    const QString again = SaveAsTheConsoleDoes(run, dir_.path() + u"/again"_s, savedAt);
    QStringList originalLines = Poppler::SimplifiedLines(again);
    QStringList recreatedLines = Poppler::SimplifiedLines(recreated);
    // Built as the program builds it, from the translation for the run's language and today's
    // date.
    const QString mark = MainLanguageTable()
                             .translate(u"Re-created on %1"_s)
                             .arg(QDate::currentDate().toString(u"yyyy-MM-dd"_s));
    QStringList marked;
    // The lines are taken by reference, so the mark is cut out of the list itself. It may share
    // its line with other text, hence the simplified() for the spaces left behind.
    for (QString& line : recreatedLines) {
        if (line.contains(mark)) {
            marked << line;
            line = line.remove(mark).simplified();
        }
    }
    // The mark must appear on exactly one line, neither missing nor repeated.
    QCOMPARE(marked.size(), 1);
    // A line that held nothing but the mark is now empty and would shift the comparison. Empty
    // lines are dropped from both lists so that they are treated alike.
    recreatedLines.removeAll(QString());
    originalLines.removeAll(QString());
    QCOMPARE(recreatedLines, originalLines);
}

void TestHistoryWindow::onlyAPassedRunsCertificateIsRecreated() {
    // The run exists but did not pass; the id in the next call belongs to no run. The two refusals
    // are told apart.
    QCOMPARE(RecreateCertificate(*history_, failed_.runId, dir_.path(), QDateTime::currentDateTime()).outcome,
             RecreateOutcome::NotPassed);
    QCOMPARE(RecreateCertificate(*history_, QUuid::createUuid(), dir_.path(), QDateTime::currentDateTime())
                 .outcome,
             RecreateOutcome::NoRun);
    // A refusal comes before anything is written: the certificate folder is not even made, and the
    // run gets no event.
    QVERIFY(!QDir(dir_.path() + u"/"_s + CertificateFolderName).exists());
    QVERIFY(history_->events(failed_.runId).empty());
}

// A stopped clock, or a re-creation at once, gives the time of the original: its file stays as it was saved.
void TestHistoryWindow::aRecreationInTheOriginalsSecondLeavesTheOriginalWhole() {
    // One time serves both the original and the re-creation, so a file name made from the probe
    // and the time alone would be the same twice.
    const QDateTime savedAt = QDateTime::currentDateTime();
    const QString original = SaveAsTheConsoleDoes(passed_, dir_.path(), savedAt);
    QVERIFY(!original.isEmpty());
    const QByteArray sha256 = Sha256OfFile(original);
    QVERIFY(history_->addEvent(CertificateEvent(passed_.runId, savedAt.toUTC(), false, original, sha256)));
    const RecreateResult result = RecreateCertificate(*history_, passed_.runId, dir_.path(), savedAt);
    QCOMPARE(result.outcome, RecreateOutcome::Recreated);
    // The new file has to find another name, and the digest below shows that the old one was not
    // written over.
    QVERIFY(QFileInfo(result.filePath) != QFileInfo(original));
    QVERIFY(QFile::exists(result.filePath));
    QCOMPARE(Sha256OfFile(original), sha256);
}

void TestHistoryWindow::theCsvExportIsTheRowsShown() {
    TFormHistory form(*history_, dir_.path(), Desktop());
    form.LabeledEditProbeSerialNumber->setText(u"12345"_s);
    // With the filter on 12345 the failed run is row 0 and the passed one row 1.
    form.TableViewRuns->selectRow(1);
    savePath_ = dir_.filePath(u"runs.csv"_s);
    form.ButtonExportCsv->click();
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].text.contains(QDir::toNativeSeparators(savePath_)));
    QVERIFY(!messages_[0].text.contains(u"could not"_s));
    // The operator's place in the list is kept.
    const QModelIndexList selected = form.TableViewRuns->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(form.RunsModel()->runId(selected.front().row()), passed_.runId);
    QFile file(savePath_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = ReadCsv(file.readAll());
    const HistoryRunsModel& model = *form.RunsModel();
    // One row per run shown, and last the history's head when the export was written.
    QCOMPARE(rows.size() - 2, model.rowCount());
    // The export's own event came after it.
    const ChainHead head = history_->currentHead();
    // The chain numbers run on across runs, pictures and events, so the link is looked up in the
    // three tables together.
    QSqlQuery quoted(history_->database());
    QVERIFY(quoted.exec(
                u"SELECT link FROM (SELECT chain_seq, link FROM runs UNION ALL SELECT chain_seq, link FROM "
                u"pictures "
                u"UNION ALL SELECT chain_seq, link FROM events) WHERE chain_seq = %1"_s.arg(head.seq - 1)) &&
            quoted.next());
    // The closing row has three cells only and must not be read against the header.
    QCOMPARE(rows.back(),
             (QStringList{u"#history_head"_s, QString::number(head.seq - 1), quoted.value(0).toString()}));
    const QStringList& header = rows[0];
    for (int row = 0; row < model.rowCount(); ++row) {
        // The CSV has the header in row 0, so run 0 of the list is row 1 here.
        const QStringList& csv = rows[row + 1];
        QCOMPARE(csv[header.indexOf(u"run_id"_s)], model.runId(row).toString(QUuid::WithoutBraces));
        // The file gives the time with its offset and the list gives it in local time, so the cell
        // is converted before the two are compared.
        QCOMPARE(QDateTime::fromString(csv[header.indexOf(u"time"_s)], Qt::ISODate)
                     .toLocalTime()
                     .toString(u"yyyy-MM-dd HH:mm:ss"_s),
                 Cell(model, row, HistoryRunsModel::Date));
        QCOMPARE(csv[header.indexOf(u"probe_serial"_s)], Cell(model, row, HistoryRunsModel::ProbeSerial));
        QCOMPARE(csv[header.indexOf(u"user_name"_s)], Cell(model, row, HistoryRunsModel::User));
        // The file holds a code and a frame count, the list a sentence. OutcomeText turns the
        // first into the second, so both views must agree on the run.
        QCOMPARE(
            OutcomeText(csv[header.indexOf(u"outcome"_s)], csv[header.indexOf(u"frames_arrived"_s)].toInt()),
            Cell(model, row, HistoryRunsModel::Outcome));
        for (int slice = 0; slice < 6; ++slice) {
            // A slice that measured no volume shows its verdict in the list and nothing in the volume's
            // column.
            const QString verdict = csv[header.indexOf(u"slice%1_verdict"_s.arg(slice + 1))];
            // A passed slice has the same number in both, and one without a verdict is empty in
            // both. For the fifth slice of the failed run the list says that air was detected,
            // while the file's cell is empty.
            const bool measured = verdict.isEmpty() || verdict == u"passed"_s;
            QCOMPARE(csv[header.indexOf(u"slice%1_measured_ml"_s.arg(slice + 1))],
                     measured ? Cell(model, row, HistoryRunsModel::Slice1 + slice) : QString());
        }
    }
    // One event for the export: its file with the digest it was written with, its filter and its rows.
    const auto exports = [&] {
        // Queries again on each call, as the count is needed once more after the failed export.
        QSqlQuery query(history_->database());
        query.exec(u"SELECT details FROM history_events WHERE kind = 'exported'"_s);
        QList<QJsonObject> found;
        while (query.next())
            found << QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
        return found;
    };
    QCOMPARE(exports().size(), 1);
    // The digest on record is that of the finished file, closing row included, so someone can
    // later check a copy against the history.
    QCOMPARE(exports()[0].value(u"sha256"_s).toString(), QString::fromLatin1(Sha256OfFile(savePath_)));
    QCOMPARE(exports()[0].value(u"rows"_s).toInt(), model.rowCount());
    QCOMPARE(exports()[0].value(u"filter"_s).toObject().value(u"probe"_s).toString(), u"12345"_s);
    QVERIFY(history_->events(incomplete_.runId).empty());

    // A file that cannot be written is said so, and no export is recorded.
    savePath_ = dir_.filePath(u"no/such/folder/runs.csv"_s);
    form.ButtonExportCsv->click();
    QCOMPARE(messages_.size(), 2);
    QVERIFY(messages_[1].text.contains(u"could not be written"_s));
    QCOMPARE(exports().size(), 1);
}

void TestHistoryWindow::anExportTheHistoryCannotKeepIsSaidSo() {
    // Another console holds the history's write lock: the file is still written, and the operator learns
    // that the history has no trail of it.
    HistoryDatabase shortWait(dir_.path() + u"/data"_s, 50);
    QCOMPARE(shortWait.open().problem, HistoryProblem::None);
    TFormHistory form(shortWait, dir_.path(), Desktop());
    QSqlQuery lock(history_->database());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. The form can
    // still read the runs to export, but cannot add its event.
    QVERIFY(lock.exec(u"BEGIN IMMEDIATE"_s));
    savePath_ = dir_.filePath(u"runs.csv"_s);
    form.ButtonExportCsv->click();
    // The lock is given back before the checks, which look at the history as the export left it.
    QVERIFY(lock.exec(u"ROLLBACK"_s));
    // One message tells both halves, the file that was written and the event that was not, and it
    // is a warning, not a plain success.
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].text.contains(u"were exported to"_s));
    QVERIFY(messages_[0].text.contains(u"The export could not be added to the history: "_s));
    QCOMPARE(messages_[0].kind, Dialogs::Kind::Warning);
    QVERIFY(QFileInfo(savePath_).size() > 0);
    QSqlQuery exports(history_->database());
    QVERIFY(exports.exec(u"SELECT COUNT(*) FROM history_events"_s) && exports.next());
    // Nothing from the blocked event may remain, not even after the lock is gone.
    QCOMPARE(exports.value(0).toInt(), 0);
}

void TestHistoryWindow::eachButtonHasAnAltKeyOfItsOwn_data() {
    QTest::addColumn<QString>("language");
    QTest::addRow("English") << u"English"_s;
    QTest::addRow("French") << u"French"_s;
}

// The window is worked from the keyboard too: every button but Close (Escape closes it) has its Alt key.
void TestHistoryWindow::eachButtonHasAnAltKeyOfItsOwn() {
    QFETCH(QString, language);
    CurrentLanguage = language;
    TFormHistory form(*history_, dir_.path(), Desktop());
    QSet<QKeySequence> keys;
    for (QPushButton* button : {form.ButtonOpenRun, form.ButtonOpenCertificate,
                                form.ButtonRecreateCertificate, form.ButtonExportCsv, form.ButtonTrend}) {
        // The shortcut is taken from the ampersand in the button's text, so a translation without
        // one gives an empty sequence. It depends on the language, which is why both are tried.
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        QVERIFY2(!key.isEmpty(), qPrintable(button->text()));
        // Two buttons with the same letter would make the key ambiguous, and neither would be
        // pressed.
        QVERIFY2(!keys.contains(key), qPrintable(button->text()));
        keys.insert(key);
    }
    // Qt serves Alt keys only in the active window, so the form is shown and waited for before the
    // key is sent.
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    savePath_ = dir_.filePath(u"keyboard.csv"_s);
    // The sequence holds the letter together with Alt. key() takes the letter alone, and Alt is
    // passed beside it.
    QTest::keyClick(&form, QKeySequence::mnemonic(form.ButtonExportCsv->text())[0].key(), Qt::AltModifier);
    // Waits with the event loop running, as the key press need not have finished the export when
    // keyClick returns.
    QTRY_COMPARE(messages_.size(), 1);
    QVERIFY(QFile::exists(savePath_));
}

void TestHistoryWindow::aDriftingProbeIsPointedOut() {
    // Slice 4 climbs towards its upper limit over five passed runs, fast enough to reach it within three
    // more; a failed one between does not count.
    const QList<int> climb{250, 255, 9000, 260, 266, 270};
    for (qsizetype i = 0; i < climb.size(); ++i) {
        StoredRun run = SampleRun(u"77777"_s, QDateTime(QDate(2026, 5, 1).addDays(i), QTime(9, 0), Qt::UTC));
        run.slices[3].measured = climb[i];
        // The value 9000 marks the failed run in the list above. Counted in, it would swamp the
        // trend.
        if (climb[i] == 9000) run.outcome = RunOutcome::Failed;
        QVERIFY(history_->recordRun(run));
    }
    TFormHistoryTrend form(history_->database(), u"77777"_s, Desktop());
    QCOMPARE(form.LabelTrendWarnings->text(),
             u"Slice 4 is drifting towards its upper limit (276 ml): the trend of its last 5 passed runs "
             "reaches it within three runs."_s);
    // One series for each slice, so index 3 is slice 4.
    QCOMPARE(form.PlotTrend->series().size(), size_t(6));
    // The failed run keeps its point, flagged as failed, though the warning counts only the five
    // passed ones.
    QCOMPARE(form.PlotTrend->series()[3].points.size(), size_t(6));
    QVERIFY(form.PlotTrend->series()[3].points[2].failed);
    // The limit is kept as a share, 276 / 250 = 1.104, and not in millilitres.
    QCOMPARE(form.PlotTrend->series()[3].upperShare, 276.0 / 250.0);
    savePath_ = dir_.filePath(u"trend.png"_s);
    form.ButtonExportPng->click();
    // Loading the file again shows that it is a readable picture, not just that something was
    // written.
    QImage png(savePath_);
    QVERIFY(!png.isNull());
    QVERIFY(messages_.isEmpty());

    // Probe 12345 has two runs, one passed and one failed. That makes no trend, so the warning
    // stays empty.
    TFormHistoryTrend steady(history_->database(), u"12345"_s, Desktop());
    QCOMPARE(steady.LabelTrendWarnings->text(), QString());
}

void TestHistoryWindow::aPassedRunWithoutItsCertificateGetsItFromItsRecord() {
    // The console was killed during the passed run's report: no certificate is on record.
    const QDateTime now = QDateTime::currentDateTime();
    // Returns the text for the operator, naming the run and its file, or an empty string when
    // nothing had to be made.
    const QString told = MakeMissingCertificates(*history_, dir_.path(), now);
    QVERIFY2(told.contains(passed_.startedUtc.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)),
             qPrintable(told));
    const std::vector<RunEvent> events = history_->events(passed_.runId);
    // A kind of its own, apart from CertificateRecreated, so the history shows that no operator
    // asked for this one.
    QCOMPARE(events.back().kind, RunEventKind::CertificateFromRecord);
    const CertificateFile file = FindCertificateFile(events);
    // The state comes from the file on disk and the digest in the event, so Matches shows that the
    // event was recorded for the file as it now stands.
    QCOMPARE(file.state, CertificateFileState::Matches);
    QVERIFY2(told.contains(QDir::toNativeSeparators(file.path)), qPrintable(told));
    // It is the run's certificate, marked as made again, with its volumes.
    const QString text = Poppler::Text(file.path);
    QVERIFY(text.contains(u"Re-created on"_s));
    // The volumes can only have come from the stored run.
    QVERIFY(text.contains(QString::number(*passed_.slices[5].reported)));
    // Only passed runs, and once: the next start has nothing to make.
    QVERIFY(history_->events(failed_.runId).empty());
    // The event added by the first call is what stops the second. The later time rules out that a
    // clash of file names does it.
    QCOMPARE(MakeMissingCertificates(*history_, dir_.path(), now.addSecs(5)), QString());
}

void TestHistoryWindow::aSimulatedRunSaysSoWhereverItIsShown_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("mark");
    QTest::addRow("English") << u"English"_s << u"Simulated probe: not a calibration"_s;
    QTest::addRow("French") << u"French"_s << u"Sonde simulée : pas une calibration"_s;
}

void TestHistoryWindow::aSimulatedRunSaysSoWhereverItIsShown() {
    QFETCH(QString, language);
    QFETCH(QString, mark);
    // A day after init's newest run, so this one stands in row 0 and the other three follow.
    StoredRun simulated = SampleRun(u"12345"_s, QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC));
    // The outcome is left as passed: the mark comes from this flag and not from a failure.
    simulated.simulatedProbe = true;
    simulated.probeLibraryName = u"libTessaronCoreSim.so"_s;
    QVERIFY(history_->recordRun(simulated));
    CurrentLanguage = language;
    TFormHistory form(*history_, dir_.path(), Desktop());
    const HistoryRunsModel& model = *form.RunsModel();
    QVERIFY(Cell(model, 0, HistoryRunsModel::Outcome).endsWith(mark));
    // The real runs must stay free of the mark, or it would tell the operator nothing.
    for (int row = 1; row < model.rowCount(); ++row)
        QVERIFY(!Cell(model, row, HistoryRunsModel::Outcome).contains(mark));
    // Opened without events, so the mark has to come from the run itself.
    TFormHistoryRun run(*history_->run(simulated.runId), {});
    QVERIFY(run.LabelRun->text().contains(mark));
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(WriteRunsCsv(history_->database(), {}, csv, error) > 0);
    const QList<QStringList> rows = ReadCsv(csv.data());
    // The file is newest first too: row 1 is the simulated run and row 2 a real one, whose 0 is
    // checked below.
    QCOMPARE(rows[1][rows[0].indexOf(u"simulated_probe"_s)], u"1"_s);
    QCOMPARE(rows[1][rows[0].indexOf(u"probe_library"_s)], u"libTessaronCoreSim.so"_s);
    QCOMPARE(rows[2][rows[0].indexOf(u"simulated_probe"_s)], u"0"_s);
}

void TestHistoryWindow::aRunChangedAfterItWasRecordedIsMarkedAndVouchedForByNothing() {
    // The failed run made a pass behind the program's back, its replace trigger dropped first.
    const QDateTime savedAt = QDateTime::currentDateTime();
    // The passed run first gets a proper certificate, file and event both. What is refused below
    // is therefore refused because of the change, not for want of a file.
    const QString original = SaveAsTheConsoleDoes(passed_, dir_.path(), savedAt);
    QVERIFY(history_->addEvent(
        CertificateEvent(passed_.runId, savedAt.toUTC(), false, original, Sha256OfFile(original))));
    QSqlQuery forge(history_->database());
    // The trigger would refuse the UPDATE that follows, so it has to go first.
    QVERIFY(forge.exec(u"DROP TRIGGER runs_never_updated"_s));
    // Only the user name of the passed run is changed. Its outcome still says passed, so the
    // certificate functions cannot turn it away on that ground.
    QVERIFY(forge.exec(u"UPDATE runs SET user_name = 'Someone Else' WHERE run_id = '%1'"_s.arg(
        passed_.runId.toString(QUuid::WithoutBraces))));
    // A second opening of the same folder, as at the next start of the console.
    HistoryDatabase reopened(dir_.path() + u"/data"_s);
    QCOMPARE(reopened.open().problem, HistoryProblem::Altered); // the dropped trigger shows at once
    // open() already reports the history as altered; which run it is gets asked once the check has
    // been finished.
    reopened.finishCheck();
    QVERIFY(reopened.runAltered(passed_.runId));
    // One changed run must not cast doubt on the others.
    QVERIFY(!reopened.runAltered(failed_.runId));

    for (const QString& language : {u"English"_s, u"French"_s}) {
        CurrentLanguage = language;
        TFormHistory form(reopened, dir_.path(), Desktop());
        const HistoryRunsModel& model = *form.RunsModel();
        QVERIFY(Cell(model, 2, HistoryRunsModel::Outcome)
                    .endsWith(MainLanguageTable().translate(u"changed after it was recorded"_s)));
        // The dash joins a mark to the outcome, so a row without it carries no mark at all.
        QVERIFY(!Cell(model, 1, HistoryRunsModel::Outcome).contains(u" — "_s));
        // Neither its certificate nor one made again is handed out as genuine.
        form.TableViewRuns->selectRow(2);
        // Cleared for each language, so that the count of two below means these two clicks.
        messages_.clear();
        form.ButtonOpenCertificate->click();
        QVERIFY(opened_.isEmpty());
        form.ButtonRecreateCertificate->click();
        QCOMPARE(messages_.size(), 2);
        // Both buttons give the same explanation, in the language set for this pass.
        for (const Dialogs::Message& message : messages_)
            QCOMPARE(message.text, AlteredRunMessage());
    }
    CurrentLanguage = u"English"_s;
    // The later times here and in the next call would give a new file its own name, so a
    // certificate made by mistake would be counted at the end.
    QCOMPARE(RecreateCertificate(reopened, passed_.runId, dir_.path(), savedAt.addSecs(3)).outcome,
             RecreateOutcome::Altered);
    QCOMPARE(MakeMissingCertificates(reopened, dir_.path(), savedAt.addSecs(4)), QString());
    // The one file left is the original saved at the start.
    QCOMPARE(QDir(dir_.path() + u"/"_s + CertificateFolderName).entryList(QDir::Files).size(), 1);
}

// The forms are widgets, so these tests need a full GUI application.
QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
