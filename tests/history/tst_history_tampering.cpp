/*
 * Records three runs and three events in one history, copies its folder for each way of tampering,
 * changes the copy behind the history's back and checks what the next opening says about it. Each
 * case passes through open() and then finishCheck(), whose findings are joined before they are
 * compared with the expected kinds and the run that should be marked. The fixture is filled once
 * in initTestCase() and only read afterwards, so a case works on its own folder and leaves the
 * original alone. Two further tests cover a finding that must outlive later writes and a
 * version-one file that is chained when it is first opened.
 */
#include "HistoryFixtures.h"
#include "common/LanguageTable.h"
#include "history/HistoryChain.h"
#include "history/HistoryDatabase.h"
#include "history/HistorySchema.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// What is done to a copy of a history behind the program's back.
enum class Tamper {
    // The control case: a plain copy must open with no finding, or the findings of the other rows
    // would prove nothing.
    None,
    Statements,  // the SQL statements of the row, one after the other
    ByteInRow,   // one byte of a user name changed in the file itself
    LastRowsCut, // the file as it was before its last run, the head left as it is
    HeadChanged, // the head file names another link
    HeadMissing, // the head file removed
};
// Lets the enum travel through the test table, which stores its cells as QVariant.
Q_DECLARE_METATYPE(Tamper)

class TestHistoryTampering : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aChangeIsRefusedOrFoundAndNamed_data();
    void aChangeIsRefusedOrFoundAndNamed();
    void aChangeFoundOnceStaysFoundAfterMoreRuns();
    void aVersionOneHistoryIsChainedAsFound();

private:
    // Every folder the tests use lies below this one, and Qt removes it with the test object.
    QTemporaryDir dir_;
    QString original_; // the folder of the untouched history
    StoredRun passed_;
    StoredRun failed_;
    StoredRun last_;
    QByteArray beforeLast_; // the file before its last run
};

namespace {

// Runs the statements over a plain SQLite connection, past HistoryDatabase. It stops at the first
// statement that fails and leaves its text in error; there is no transaction around the list, so
// the statements before it stay in effect. That is what lets a DROP TRIGGER be followed by the
// change it makes possible.
bool Exec(const QString& path, const QStringList& statements, QString& error) {
    bool ok = true;
    {
        // The inner block ends the life of the connection object before removeDatabase() is
        // called. Qt warns that the connection is still in use, and its queries stop working, if a
        // QSqlDatabase or QSqlQuery on it still exists then. The name can be used again by the
        // next call only because it is removed each time.
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        raw.setDatabaseName(path);
        ok = raw.open();
        for (const QString& statement : statements) {
            QSqlQuery query(raw);
            if (!ok || !query.exec(statement)) {
                error = query.lastError().text();
                ok = false;
                break;
            }
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
    return ok;
}

// A file that can't be opened gives an empty array, the same as an empty file. Callers that depend
// on the content check for it themselves, such as the search for the user name.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating matters when the new content is shorter than the old, as with the earlier state of
// the database: without it the old tail would remain. A failed write returns -1 and a partial one
// fewer bytes, and both compare unequal to the size.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Copies the plain files and no subfolders. QFile::copy() does not overwrite, so the target must
// be a folder that holds none of these names yet.
bool CopyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name))) return false;
    return true;
}

// The run id in the form the hand-written SQL compares with the run_id column; with braces the
// WHERE clauses would match no row.
QString Key(const StoredRun& run) {
    return run.runId.toString(QUuid::WithoutBraces);
}

} // namespace

// Qt Test calls this once, before the table functions and the tests, and runs none of them if a
// check in here fails. The order of the writes matters: the expected results depend on which row
// follows which. The history object is local, so it is destroyed before a test copies the folder.
void TestHistoryTampering::initTestCase() {
    // The messages are compared with English text later, so the language is set rather than left
    // to a default.
    CurrentLanguage = u"English"_s;
    original_ = dir_.filePath(u"original"_s);
    QVERIFY(QDir().mkpath(original_));
    HistoryDatabase history(original_);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    // The three runs start on different days, so a date found in the message points to one of
    // them.
    passed_ = SampleRun(u"12345"_s, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    // This name is what the byte change looks for in the raw file, which is why that case expects
    // the passed run to be marked.
    passed_.userName = u"Claire Dubois"_s;
    failed_ = SampleRun(u"12345"_s, QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    failed_.outcome = RunOutcome::Failed;
    // Index 2 is slice 3: it has no measured volume, only the reported 9000, and a verdict of out
    // of range. The forged pass overwrites these very values with 100, 100 and 'passed'.
    failed_.slices[2] = {100, std::nullopt, 9000, 80, 120, SliceVerdict::OutOfRange};
    failed_.picturesPng[2] = QByteArray("\x89PNG slice three", 16);
    last_ = SampleRun(u"54321"_s, QDateTime(QDate(2026, 3, 3), QTime(9, 0), Qt::UTC));
    QVERIFY(history.recordRun(passed_));
    QVERIFY(history.addEvent(
        CertificateEvent(passed_.runId, passed_.startedUtc, false, u"/c/cert.pdf"_s, QByteArray(64, 'a'))));
    QVERIFY(history.addEvent({passed_.runId, passed_.startedUtc, RunEventKind::ReportDelivered, {}}));
    QVERIFY(history.recordRun(failed_));
    QVERIFY(history.addEvent({failed_.runId, failed_.startedUtc, RunEventKind::ReportDelivered, {}}));
    // Taken between the writes: it holds the passed and the failed run with their events, but
    // nothing of the last run. The head file is not saved with it, so putting these bytes back
    // later leaves a head that is ahead of the rows.
    beforeLast_ = Bytes(history.filePath());
    QVERIFY(history.recordRun(last_));
}

void TestHistoryTampering::aChangeIsRefusedOrFoundAndNamed_data() {
    QTest::addColumn<Tamper>("tamper");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("refused");      // the database refused it: nothing changed
    QTest::addColumn<QStringList>("found"); // what the check names
    QTest::addColumn<QString>("run");       // the run marked as changed: passed, failed, last or none

    // The ids can be read here because initTestCase() has already run when Qt Test asks for the
    // table.
    const QString failedRun = Key(failed_);
    const QString passedRun = Key(passed_);
    QTest::addRow("untouched") << Tamper::None << QStringList{} << false << QStringList{} << u"none"_s;
    // A failed run made a pass by replacing its row.
    const QString forgePass =
        u"INSERT OR REPLACE INTO runs SELECT chain_seq, run_id, started_utc, user_name, guest, probe_serial, "
        u"firmware_version, fpga_version, firmware_line, program_version, language, 'passed', "
        u"frames_arrived, "
        u"report_owed, certificate_owed, probe_library_name, probe_library_sha256, simulated_probe, "
        u"s1_expected, s1_measured, "
        u"s1_reported, s1_lower, s1_upper, s1_verdict, s2_expected, s2_measured, s2_reported, s2_lower, "
        u"s2_upper, s2_verdict, s3_expected, 100, 100, s3_lower, s3_upper, 'passed', s4_expected, "
        u"s4_measured, "
        u"s4_reported, s4_lower, s4_upper, s4_verdict, s5_expected, s5_measured, s5_reported, s5_lower, "
        u"s5_upper, s5_verdict, s6_expected, s6_measured, s6_reported, s6_lower, s6_upper, s6_verdict, link "
        u"FROM runs WHERE run_id = '%1'"_s.arg(failedRun);
    // The forged row keeps its old chain_seq and link and alters only the outcome and the values
    // of slice 3. For a refused change the file stays as it was, so no finding is expected and no
    // run is marked.
    QTest::addRow("REPLACE of a run")
        << Tamper::Statements << QStringList{forgePass} << true << QStringList{} << u"none"_s;
    QTest::addRow("REPLACE of a picture")
        << Tamper::Statements
        << QStringList{u"INSERT OR REPLACE INTO pictures SELECT run_id, slice, x'00', chain_seq, link FROM "
                       u"pictures"_s}
        << true << QStringList{} << u"none"_s;
    QTest::addRow("REPLACE of an event")
        << Tamper::Statements
        << QStringList{u"INSERT OR REPLACE INTO events SELECT event_id, run_id, at_utc, kind, "
                       u"'{\"path\":\"/c/cert.pdf\",\"sha256\":\"00\"}', chain_seq, link FROM events WHERE "
                       u"kind = "
                       u"'certificate saved'"_s}
        << true << QStringList{} << u"none"_s;
    // With the trigger gone the same statement goes through, and two things give it away: the
    // trigger is absent from the schema, and the row no longer fits the link that was copied along
    // with it.
    QTest::addRow("DROP TRIGGER, then REPLACE of a run")
        << Tamper::Statements << QStringList{u"DROP TRIGGER runs_never_replaced"_s, forgePass} << false
        << QStringList{u"schema missing"_s, u"changed"_s} << u"failed"_s;
    // The deleted event was the last row written before the last run. The gap shows at the row
    // that follows it, so the last run is marked and not the failed run that lost its event.
    QTest::addRow("DROP TRIGGER, then DELETE")
        << Tamper::Statements
        << QStringList{u"DROP TRIGGER events_never_deleted"_s,
                       u"DELETE FROM events WHERE run_id = '%1' AND kind = 'report delivered'"_s.arg(
                           failedRun)}
        << false << QStringList{u"schema missing"_s, u"missing"_s} << u"last"_s;
    // The number 1000 lies far past the recorded rows. It leaves a gap before it, found as
    // missing, and goes past the end that the head file names, found as beyond head.
    QTest::addRow("a row inserted by hand")
        << Tamper::Statements
        << QStringList{u"INSERT INTO events (run_id, at_utc, kind, details, chain_seq, link) VALUES ('%1', "
                       u"'2026-03-02T10:00:00.000Z', 'report delivered', '{}', 1000, 'made up')"_s.arg(
                           passedRun)}
        << false << QStringList{u"missing"_s, u"beyond head"_s} << u"passed"_s;
    // The number 1 falls among the rows already recorded, so there is neither a gap nor a row past
    // the head, and inserted is the only finding.
    QTest::addRow("a row inserted by hand between two")
        << Tamper::Statements
        << QStringList{u"INSERT INTO events (run_id, at_utc, kind, details, chain_seq, link) VALUES ('%1', "
                       u"'2026-03-02T10:00:00.000Z', 'report delivered', '{}', 1, 'made up')"_s.arg(
                           passedRun)}
        << false << QStringList{u"inserted"_s} << u"passed"_s;
    // The edit goes round SQL, so no trigger can refuse it and the schema stays whole; only the
    // link of the row gives it away.
    QTest::addRow("a byte changed inside a row")
        << Tamper::ByteInRow << QStringList{} << false << QStringList{u"changed"_s} << u"passed"_s;
    // The remaining rows still fit each other, and only the head file knows that more followed.
    // The rows that were cut are gone, so no run is left to be marked.
    QTest::addRow("the last rows cut off")
        << Tamper::LastRowsCut << QStringList{} << false << QStringList{u"cut off"_s} << u"none"_s;
    // The rows are untouched, but the last of them no longer agrees with the head, and that row
    // belongs to the last run.
    QTest::addRow("the head file changed")
        << Tamper::HeadChanged << QStringList{} << false << QStringList{u"head mismatch"_s} << u"last"_s;
    QTest::addRow("the head file missing")
        << Tamper::HeadMissing << QStringList{} << false << QStringList{u"head missing"_s} << u"none"_s;
}

void TestHistoryTampering::aChangeIsRefusedOrFoundAndNamed() {
    QFETCH(Tamper, tamper);
    QFETCH(QStringList, statements);
    QFETCH(bool, refused);
    QFETCH(QStringList, found);
    QFETCH(QString, run);
    // The row's tag is unique within the table, so each case gets a folder of its own and the copy
    // meets no existing file.
    const QString folder = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(CopyFolder(original_, folder));
    const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
    const QByteArray before = Bytes(path);

    QString error;
    switch (tamper) {
    case Tamper::None:
        break;
    case Tamper::Statements:
        // Exec() must fail exactly when the row says the change is refused. A statement that fails
        // for another reason, such as a typing error, is caught by the check of the error text
        // below.
        QCOMPARE(Exec(path, statements, error), !refused);
        if (refused) {
            QVERIFY2(error.contains(u"never replaced"_s), qPrintable(error));
            QCOMPARE(Bytes(path), before);
        }
        break;
    case Tamper::ByteInRow: {
        QByteArray bytes = Bytes(path);
        // indexOf() gives -1 when the name isn't there, which the check turns into a failure
        // instead of a write at a wrong place.
        const qsizetype at = bytes.indexOf("Claire Dubois");
        QVERIFY(at > 0);
        // Index 2 is the 'a' of "Claire". One letter takes the place of another, so the length of
        // the row and the layout of the database file stay valid and SQLite still reads it.
        bytes[at + 2] = 'e'; // "Cleire"
        QVERIFY(Write(path, bytes));
        break;
    }
    case Tamper::LastRowsCut:
        QVERIFY(Write(path, beforeLast_));
        break;
    case Tamper::HeadChanged: {
        QByteArray head = Bytes(ChainHeadPath(path));
        // The link is read from the head file itself so that the replacement matches its text.
        // Were nothing replaced, the case would fail later for want of the expected finding.
        const ChainHeadFile read = ReadChainHead(path);
        QVERIFY(read.readable);
        head.replace(read.head.link, QByteArray(64, 'f'));
        QVERIFY(Write(ChainHeadPath(path), head));
        break;
    }
    case Tamper::HeadMissing:
        QVERIFY(QFile::remove(ChainHeadPath(path)));
        break;
    }

    HistoryDatabase history(folder);
    HistoryOpenResult opened = history.open();
    // What the walk over every link finds comes later, and is told then.
    const HistoryOpenResult walked = history.finishCheck();
    // A problem from open() is kept, and the walk's result counts only where opening found none.
    // The texts of both are joined, so the message below covers either source.
    if (opened.problem == HistoryProblem::None) opened.problem = walked.problem;
    opened.findingTexts << walked.findingTexts;
    const ChainReport& report = history.chainReport();
    QVERIFY(report.checked);
    QStringList what;
    for (const ChainFinding& finding : report.findings)
        if (!what.contains(finding.what)) what << finding.what;
    // Both lists are sorted and repeated kinds are dropped, so neither the order nor the number of
    // findings of one kind matters. The comparison is still exact: a kind that wasn't expected
    // fails the case as well.
    what.sort();
    found.sort();
    QCOMPARE(what, found);
    QCOMPARE(opened.problem, found.isEmpty() ? HistoryProblem::None : HistoryProblem::Altered);
    const QString message = HistoryOpenMessage(opened, path);
    if (!found.isEmpty())
        QVERIFY2(message.contains(u"was changed after it was recorded"_s), qPrintable(message));

    const std::map<QString, StoredRun*> runs{
        {u"passed"_s, &passed_}, {u"failed"_s, &failed_}, {u"last"_s, &last_}};
    // All three runs are checked, not only the expected one, so a mark on an unchanged run fails
    // too. With "none" no name matches, and none of them may be marked.
    for (const auto& [name, stored] : runs) {
        QCOMPARE(history.runAltered(stored->runId), name == run);
        // The operator is told which run: its date and probe.
        if (name == run)
            QVERIFY2(message.contains(stored->startedUtc.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)),
                     qPrintable(message));
    }
    // Told once: the next opening finds the same and says nothing new, but still marks the run.
    HistoryDatabase again(folder);
    QCOMPARE(again.open().problem, HistoryProblem::None);
    QCOMPARE(again.finishCheck().problem, HistoryProblem::None);
    QCOMPARE(again.chainReport().altered(), !found.isEmpty());
    // The guard is needed because "none" is not a key of the map and at() would throw.
    if (run != u"none"_s) QVERIFY(again.runAltered(runs.at(run)->runId));
}

void TestHistoryTampering::aChangeFoundOnceStaysFoundAfterMoreRuns() {
    const QString folder = dir_.filePath(u"found-stays"_s);
    QVERIFY(CopyFolder(original_, folder));
    const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
    // The forged head would be blessed by the next write, were the finding not kept.
    QVERIFY(Write(path, beforeLast_));
    {
        // The block destroys this object before the folder is opened again, so the later check
        // rests on what was stored on disk and not on anything held in memory.
        HistoryDatabase history(folder);
        // The cut is already reported by open(); the two runs are then recorded without
        // finishCheck() having been called.
        QCOMPARE(history.open().problem, HistoryProblem::Altered);
        QVERIFY(history.recordRun(SampleRun()));
        QVERIFY(history.recordRun(SampleRun()));
    }
    HistoryDatabase later(folder);
    // The results of both calls are ignored on purpose: a finding that was already told is no
    // longer returned as a problem, but it must still stand in the report.
    later.open();
    later.finishCheck();
    QVERIFY(later.chainReport().altered());
    QCOMPARE(later.chainReport().findings.front().what, u"cut off"_s);
}

// Builds a version-one database by hand, with one run, one picture and one event and no chain,
// then opens it the normal way. The rows must be converted and chained without being reported as
// altered.
void TestHistoryTampering::aVersionOneHistoryIsChainedAsFound() {
    const QString folder = dir_.filePath(u"version-one"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
    QString error;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"v1"_s);
        raw.setDatabaseName(path);
        QVERIFY(raw.open());
        QVERIFY(raw.transaction());
        // The last argument stops the schema at version 1, so the inserts below fit tables that
        // have no chain_seq or link yet.
        QVERIFY2(MigrateHistorySchema(raw, 0, error, 1), qPrintable(error));
        QVERIFY(raw.commit());
        QStringList slices;
        // Each slice gives six values in the order expected, measured, reported, lower, upper,
        // verdict. Slice 3 has 9000 as both measured and reported, the case that the conversion
        // has to tell apart from a real volume.
        for (int s = 1; s <= 6; ++s)
            slices << (s == 3 ? u"100, 9000, 9000, 80, 120, 'out of range'"_s
                              : u"25, 26, 26, 5, 45, 'passed'"_s);
        QSqlQuery insert(raw);
        QVERIFY2(
            insert.exec(
                u"INSERT INTO runs VALUES ('a', '2025-01-02T03:04:05.000Z', 'Anne', 0, '12345', "
                u"'Firmware version : 2.1    FPGA version : 3', '3', '2.2', 'English', 'failed', 24, 1, "_s +
                slices.join(u", "_s) + u")"_s),
            qPrintable(insert.lastError().text()));
        QVERIFY(insert.exec(u"INSERT INTO pictures VALUES ('a', 3, x'89504e47')"_s));
        QVERIFY(insert.exec(u"INSERT INTO events (run_id, at_utc, kind, details) VALUES ('a', "
                            u"'2025-01-02T03:05:00.000Z', 'report delivered', '{}')"_s));
        raw.close();
    }
    QSqlDatabase::removeDatabase(u"v1"_s);

    HistoryDatabase history(folder);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    QCOMPARE(history.finishCheck().problem, HistoryProblem::None);
    QVERIFY(!history.chainReport().altered());
    // One run, one picture and one event make three rows on the chain.
    QCOMPARE(history.chainReport().rows, 3);
    QSqlQuery read(history.database());
    QVERIFY(read.exec(u"SELECT s3_measured, s3_reported, s1_measured, firmware_version, fpga_version, "
                      u"firmware_line, chain_seq FROM runs"_s) &&
            read.next());
    QVERIFY(read.value(0).isNull()); // the code that stood for out of range is no volume
    QCOMPARE(read.value(1).toInt(), 9000);
    // An ordinary volume passes through the conversion unchanged, which shows that only the code
    // was cleared.
    QCOMPARE(read.value(2).toInt(), 26);
    // The single version text of the old row is split into two values, while the whole text is
    // kept as firmware_line.
    QCOMPARE(read.value(3).toString(), u"2.1"_s);
    QCOMPARE(read.value(4).toString(), u"3"_s);
    QCOMPARE(read.value(5).toString(), u"Firmware version : 2.1    FPGA version : 3"_s);
    QCOMPARE(read.value(6).toInt(), 1);
    // An upgraded database must end up with the same schema objects as the ones expected of a
    // current one, or its next opening would have something to report.
    QCOMPARE(SchemaObjects(history.database()), ExpectedSchemaObjects());
    // New runs follow on the chain, and the history reads as untouched afterwards.
    QVERIFY2(history.recordRun(SampleRun()), qPrintable(history.lastError()));
    HistoryDatabase again(folder);
    QCOMPARE(again.open().problem, HistoryProblem::None);
    QCOMPARE(again.finishCheck().problem, HistoryProblem::None);
    QVERIFY(!again.chainReport().altered());
    // The three converted rows and one for the new run.
    QCOMPARE(again.chainReport().rows, 4);
}

// Starts a QCoreApplication, which Qt needs to load the SQLite driver, without needing a display.
QTEST_GUILESS_MAIN(TestHistoryTampering)
#include "tst_history_tampering.moc"
