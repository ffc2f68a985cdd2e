#include "HistoryFixtures.h"
#include "history/HistoryDatabase.h"
#include "history/RunsCsv.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

class TestRunsCsv : public QObject {
    Q_OBJECT

private slots:
    void aFieldIsQuotedOnlyWhenItMustBe_data();
    void aFieldIsQuotedOnlyWhenItMustBe();
    void theExportReadsBackAsTheRuns();
    void theExportFollowsTheFilterAndIsRecorded();
    void aFailedWriteIsReported();
};

void TestRunsCsv::aFieldIsQuotedOnlyWhenItMustBe_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::addRow("plain") << "Anne Martin"
                           << "Anne Martin";
    QTest::addRow("empty") << ""
                           << "";
    QTest::addRow("comma") << "Martin, Anne"
                           << "\"Martin, Anne\"";
    QTest::addRow("quote") << "Anne \"QA\" Martin"
                           << "\"Anne \"\"QA\"\" Martin\"";
    QTest::addRow("line feed") << "two\nlines"
                               << "\"two\nlines\"";
    QTest::addRow("carriage return") << "two\rlines"
                                     << "\"two\rlines\"";
    QTest::addRow("accents stay") << "Zoé Lefèvre"
                                  << "Zoé Lefèvre";
    QTest::addRow("formula") << "=HYPERLINK(\"x\")"
                             << "\"'=HYPERLINK(\"\"x\"\")\"";
    QTest::addRow("plus") << "+1"
                          << "'+1";
    QTest::addRow("minus") << "-2"
                           << "'-2";
    QTest::addRow("at") << "@SUM(A1)"
                        << "'@SUM(A1)";
    QTest::addRow("inner equals") << "a=b"
                                  << "a=b";
}

void TestRunsCsv::aFieldIsQuotedOnlyWhenItMustBe() {
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvTextField(text), field);
}

void TestRunsCsv::theExportReadsBackAsTheRuns() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    // Winter and summer: the offset of each row is its own.
    StoredRun winter =
        SampleRun(QStringLiteral("12345"), QDateTime(QDate(2026, 1, 15), QTime(8, 0), Qt::UTC));
    winter.userName = QStringLiteral("Martin, \"Anne\"\nQA");
    StoredRun summer =
        SampleRun(QStringLiteral("02345"), QDateTime(QDate(2026, 7, 15), QTime(8, 0), Qt::UTC));
    summer.outcome = RunOutcome::Incomplete;
    summer.framesArrived = 17;
    for (StoredSlice& slice : summer.slices)
        slice = {slice.expected, 0, 0, slice.lower, slice.upper, SliceVerdict::None};
    summer.guest = true;
    summer.reportOwed = false;
    StoredRun failed =
        SampleRun(QStringLiteral("12345"), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    failed.outcome = RunOutcome::Failed;
    failed.slices[5] = {1000, 1203, 9000, 900, 1100, SliceVerdict::OutOfRange};
    for (const StoredRun& run : {winter, summer, failed})
        QVERIFY(history.recordRun(run));
    QVERIFY(
        history.addEvent({winter.runId, QDateTime::currentDateTimeUtc(), RunEventKind::ReportDelivered, {}}));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QCOMPARE(WriteRunsCsv(history.database(), {}, buffer, error), 3);
    bool bom = false;
    const QList<QStringList> rows = ReadCsv(buffer.data(), &bom);
    QVERIFY(bom);
    QVERIFY(buffer.data().endsWith("\r\n"));
    QCOMPARE(rows.size(), 4);
    const QStringList header = rows[0];
    QCOMPARE(header.size(), 14 + 6 * 6);
    for (const QStringList& row : rows)
        QCOMPARE(row.size(), header.size());
    const auto cell = [&](int row, const char* name) {
        return rows[row][header.indexOf(QString::fromLatin1(name))];
    };

    // Newest first.
    QCOMPARE(cell(1, "run_id"), summer.runId.toString(QUuid::WithoutBraces));
    QCOMPARE(cell(2, "run_id"), failed.runId.toString(QUuid::WithoutBraces));
    QCOMPARE(cell(3, "run_id"), winter.runId.toString(QUuid::WithoutBraces));
    // Local time with the offset of its own day (the suite runs in Paris time): the same instant read back.
    for (const auto& [row, run] : {std::pair{1, &summer}, std::pair{3, &winter}}) {
        const QString time = cell(row, "time");
        QCOMPARE(QDateTime::fromString(time, Qt::ISODate).toUTC(), run->startedUtc);
        const int offset = run->startedUtc.toLocalTime().offsetFromUtc();
        QCOMPARE(time.right(6), QStringLiteral("%1%2:%3")
                                    .arg(offset < 0 ? QChar(u'-') : QChar(u'+'))
                                    .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                                    .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0')));
        QCOMPARE(time.left(19),
                 run->startedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    }
    // Where the system knows Paris's summer time (Wine may not), the two rows differ in their offsets.
    if (QTimeZone::systemTimeZoneId() == "Europe/Paris") {
        QCOMPARE(cell(1, "time"), QStringLiteral("2026-07-15T10:00:00+02:00"));
        QCOMPARE(cell(3, "time"), QStringLiteral("2026-01-15T09:00:00+01:00"));
    }
    QCOMPARE(cell(1, "probe_serial"), QStringLiteral("02345"));
    QCOMPARE(cell(3, "user_name"), winter.userName);
    QCOMPARE(cell(1, "guest"), QStringLiteral("1"));
    QCOMPARE(cell(1, "outcome"), QStringLiteral("incomplete"));
    QCOMPARE(cell(1, "frames_arrived"), QStringLiteral("17"));
    QCOMPARE(cell(1, "report_state"), QStringLiteral("not reported"));
    QCOMPARE(cell(2, "report_state"), QStringLiteral("uncertain"));
    QCOMPARE(cell(3, "report_state"), QStringLiteral("delivered"));
    QCOMPARE(cell(2, "outcome"), QStringLiteral("failed"));
    QCOMPARE(cell(2, "slice6_expected_ml"), QStringLiteral("1000"));
    // Out of range measured no volume: the cell stays empty, and the code sent for it has its own column.
    QCOMPARE(cell(2, "slice6_measured_ml"), QString());
    QCOMPARE(cell(2, "slice6_reported"), QStringLiteral("9000"));
    QCOMPARE(cell(2, "slice5_measured_ml"), QStringLiteral("501"));
    QCOMPARE(cell(1, "slice5_measured_ml"), QString());
    QCOMPARE(cell(1, "slice5_reported"), QString());
    QCOMPARE(cell(2, "slice6_minimum_ml"), QStringLiteral("900"));
    QCOMPARE(cell(2, "slice6_maximum_ml"), QStringLiteral("1100"));
    QCOMPARE(cell(2, "slice6_verdict"), QStringLiteral("out of range"));
    QCOMPARE(cell(3, "slice4_minimum_ml"), QStringLiteral("223"));
    QCOMPARE(cell(3, "firmware"), QStringLiteral("1.2"));
    QCOMPARE(cell(3, "fpga"), QStringLiteral("4"));
    QCOMPARE(cell(3, "probe_library"), QStringLiteral("TessaronCore32.dll"));
    QCOMPARE(cell(3, "probe_library_sha256"), winter.probeLibrarySha256);
    QCOMPARE(cell(3, "simulated_probe"), QStringLiteral("0"));
    // Every number is an integer: nothing a decimal comma could split.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < header.size(); ++c) {
            if (!header[c].endsWith(QStringLiteral("_ml")) || rows[r][c].isEmpty()) continue;
            bool ok = false;
            rows[r][c].toInt(&ok);
            QVERIFY2(ok, qPrintable(header[c] + QStringLiteral(": ") + rows[r][c]));
        }
    }
}

void TestRunsCsv::theExportFollowsTheFilterAndIsRecorded() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    const StoredRun mine = SampleRun(QStringLiteral("12345"));
    const StoredRun other = SampleRun(QStringLiteral("54321"));
    QVERIFY(history.recordRun(mine));
    QVERIFY(history.recordRun(other));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    const RunFilter filter{QStringLiteral("12345"), std::nullopt, std::nullopt};
    QCOMPARE(WriteRunsCsv(history.database(), filter, buffer, error), 1);
    QCOMPARE(ReadCsv(buffer.data()).size(), 2);
    QVERIFY2(RecordExport(history, filter, QStringLiteral("/tmp/runs.csv"), "ab12", 1, error),
             qPrintable(error));
    // One event for the export, not one per run.
    QVERIFY(history.events(mine.runId).empty());
    QVERIFY(history.events(other.runId).empty());
    QSqlQuery exports(history.database());
    QVERIFY(exports.exec(QStringLiteral("SELECT kind, details FROM history_events")));
    QVERIFY(exports.next());
    QCOMPARE(exports.value(0).toString(), QStringLiteral("exported"));
    const QJsonObject details = QJsonDocument::fromJson(exports.value(1).toString().toUtf8()).object();
    QCOMPARE(details.value(QStringLiteral("path")).toString(), QStringLiteral("/tmp/runs.csv"));
    QCOMPARE(details.value(QStringLiteral("sha256")).toString(), QStringLiteral("ab12"));
    QCOMPARE(details.value(QStringLiteral("rows")).toInt(), 1);
    QCOMPARE(details.value(QStringLiteral("filter")).toObject().value(QStringLiteral("probe")).toString(),
             QStringLiteral("12345"));
    QVERIFY(!exports.next());
}

void TestRunsCsv::aFailedWriteIsReported() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    QVERIFY(history.recordRun(SampleRun()));
    QBuffer closed; // never opened: every write fails
    QString error;
    QCOMPARE(WriteRunsCsv(history.database(), {}, closed, error), -1);
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestRunsCsv)
#include "tst_runs_csv.moc"
