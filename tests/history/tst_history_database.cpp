#include "HistoryFixtures.h"
#include "history/HistoryDatabase.h"
#include "history/RunFilter.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;

class TestHistoryDatabase : public QObject {
    Q_OBJECT

private slots:
    void aNewHistoryIsCreatedWithItsSettings();
    void aRunReadsBackAsRecordedWithItsPictures();
    void aRunIsRecordedOnceAndNeverChanged_data();
    void aRunIsRecordedOnceAndNeverChanged();
    void eventsFollowInOrderAndSetTheReportState_data();
    void eventsFollowInOrderAndSetTheReportState();
    void theListFiltersByProbeAndLocalDates_data();
    void theListFiltersByProbeAndLocalDates();
    void theListIsNewestFirstAndUsesTheIndices();
    void aSecondConsoleWaitsForTheLockAndRecords();
    void aValueNeverChangesTheStatement();
    void theHistoryIsTheUsersOnly_data();
    void theHistoryIsTheUsersOnly();
};

static QString One(HistoryDatabase& history, const QString& sql) {
    QSqlQuery query(history.database());
    if (!query.prepare(sql) || !query.exec() || !query.next())
        return QStringLiteral("<%1>").arg(query.lastError().text());
    return query.value(0).toString();
}

void TestHistoryDatabase::aNewHistoryIsCreatedWithItsSettings() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    QCOMPARE(history.open().problem, HistoryProblem::None);
    QVERIFY(history.isOpen());
    QVERIFY(!history.isReadOnly());
    QCOMPARE(One(history, QStringLiteral("PRAGMA user_version")),
             QString::number(HistoryDatabase::SchemaVersion));
    QCOMPARE(One(history, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
    QCOMPARE(One(history, QStringLiteral("PRAGMA synchronous")), QStringLiteral("2")); // FULL
    QCOMPARE(One(history, QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("history.sqlite"))));

    // Opened again, the file is taken as it is.
    HistoryDatabase again(dir.path());
    QCOMPARE(again.open().problem, HistoryProblem::None);
    QCOMPARE(One(again, QStringLiteral("PRAGMA user_version")),
             QString::number(HistoryDatabase::SchemaVersion));
}

void TestHistoryDatabase::aRunReadsBackAsRecordedWithItsPictures() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    StoredRun run = SampleRun();
    run.outcome = RunOutcome::Failed;
    run.guest = true;
    run.userName = QStringLiteral("Zoé O'Brien, \"QA\"");
    run.slices[3] = {250, 400, 9000, 223, 276, SliceVerdict::OutOfRange};
    run.slices[5] = {1000, 12, 9999, 900, 1100, SliceVerdict::AirDetected};
    run.picturesPng[0] = QByteArray("\x89PNG first", 10);
    run.picturesPng[5] = QByteArray(70000, '\0');
    QVERIFY2(history.recordRun(run), qPrintable(history.lastError()));

    const std::optional<StoredRun> back = history.run(run.runId);
    QVERIFY(back);
    QCOMPARE(back->runId, run.runId);
    QCOMPARE(back->startedUtc, run.startedUtc);
    QCOMPARE(back->userName, run.userName);
    QCOMPARE(back->guest, true);
    QCOMPARE(back->probeSerial, run.probeSerial);
    QCOMPARE(back->firmwareVersion, run.firmwareVersion);
    QCOMPARE(back->fpgaVersion, run.fpgaVersion);
    QVERIFY(back->firmwareLine.isEmpty());
    QCOMPARE(back->probeLibraryName, run.probeLibraryName);
    QCOMPARE(back->probeLibrarySha256, run.probeLibrarySha256);
    QCOMPARE(back->simulatedProbe, std::optional<bool>(false));
    QCOMPARE(back->programVersion, run.programVersion);
    QCOMPARE(back->language, run.language);
    QCOMPARE(back->outcome, RunOutcome::Failed);
    QCOMPARE(back->framesArrived, 24);
    for (size_t i = 0; i < 6; ++i) {
        QCOMPARE(back->slices[i].expected, run.slices[i].expected);
        // Air and out of range measured no volume; only the code sent for them is kept.
        const bool measured = run.slices[i].verdict == SliceVerdict::Passed;
        QCOMPARE(back->slices[i].measured, measured ? run.slices[i].measured : std::nullopt);
        QCOMPARE(back->slices[i].reported, run.slices[i].reported);
        QCOMPARE(back->slices[i].lower, run.slices[i].lower);
        QCOMPARE(back->slices[i].upper, run.slices[i].upper);
        QCOMPARE(back->slices[i].verdict, run.slices[i].verdict);
        QCOMPARE(back->picturesPng[i], run.picturesPng[i]);
    }
    QVERIFY(!history.run(QUuid::createUuid()));
}

void TestHistoryDatabase::aRunIsRecordedOnceAndNeverChanged_data() {
    QTest::addColumn<QString>("statement");
    QTest::addRow("run updated") << "UPDATE runs SET user_name = 'someone else'";
    QTest::addRow("run deleted") << "DELETE FROM runs";
    QTest::addRow("picture replaced") << "UPDATE pictures SET png = x'00'";
    QTest::addRow("picture deleted") << "DELETE FROM pictures";
    QTest::addRow("event changed") << "UPDATE events SET kind = 'report delivered'";
    QTest::addRow("event deleted") << "DELETE FROM events";
    QTest::addRow("event of no run")
        << "INSERT INTO events (run_id, at_utc, kind, details) VALUES ('x', '', '', '')";
}

void TestHistoryDatabase::aRunIsRecordedOnceAndNeverChanged() {
    QFETCH(QString, statement);
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    StoredRun run = SampleRun();
    run.picturesPng[2] = "png";
    QVERIFY(history.recordRun(run));
    QVERIFY(history.addEvent({run.runId, QDateTime::currentDateTimeUtc(), RunEventKind::ReportWaiting, {}}));

    StoredRun again = SampleRun();
    again.runId = run.runId;
    again.userName = QStringLiteral("someone else");
    QVERIFY(!history.recordRun(again));
    QVERIFY(!history.lastError().isEmpty());

    QSqlQuery query(history.database());
    QVERIFY(query.prepare(statement));
    QVERIFY(!query.exec());
    QCOMPARE(history.run(run.runId)->userName, run.userName);
    QCOMPARE(history.run(run.runId)->picturesPng[2], QByteArray("png"));
    QCOMPARE(history.events(run.runId).size(), size_t(1));
}

Q_DECLARE_METATYPE(ReportState)

void TestHistoryDatabase::eventsFollowInOrderAndSetTheReportState_data() {
    QTest::addColumn<bool>("reportOwed");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<ReportState>("expected");
    const auto k = [](RunEventKind kind) { return int(kind); };
    QTest::addRow("guest run") << false << QList<int>{} << ReportState::NotReported;
    QTest::addRow("owed, no word: the program stopped") << true << QList<int>{} << ReportState::Uncertain;
    QTest::addRow("certificate only")
        << true << QList<int>{k(RunEventKind::CertificateSaved)} << ReportState::Uncertain;
    QTest::addRow("waiting") << true << QList<int>{k(RunEventKind::ReportWaiting)} << ReportState::Waiting;
    QTest::addRow("waiting, then delivered")
        << true
        << QList<int>{k(RunEventKind::ReportWaiting), k(RunEventKind::ReportDelivered),
                      k(RunEventKind::Exported)}
        << ReportState::Delivered;
    QTest::addRow("waiting, then set aside")
        << true << QList<int>{k(RunEventKind::ReportWaiting), k(RunEventKind::ReportSetAside)}
        << ReportState::SetAside;
}

void TestHistoryDatabase::eventsFollowInOrderAndSetTheReportState() {
    QFETCH(bool, reportOwed);
    QFETCH(QList<int>, kinds);
    QFETCH(ReportState, expected);
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    StoredRun run = SampleRun();
    run.reportOwed = reportOwed;
    QVERIFY(history.recordRun(run));
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (int kind : kinds)
        QVERIFY(history.addEvent({run.runId, at, RunEventKind(kind), {}}));
    QVERIFY(history.addEvent(CustomerDetailsEvent(run.runId, at,
                                                  {.address = QStringLiteral("1 rue, \"B\""),
                                                   .cityZip = QStringLiteral("74000 Annecy"),
                                                   .country = QStringLiteral("France"),
                                                   .facility = QStringLiteral("Clinique du Lac"),
                                                   .email = QStringLiteral("qa@example.org")})));
    QCOMPARE(history.reportState(run.runId), expected);

    const std::vector<RunEvent> events = history.events(run.runId);
    QCOMPARE(events.size(), size_t(kinds.size() + 1));
    for (qsizetype i = 0; i < kinds.size(); ++i)
        QCOMPARE(int(events[size_t(i)].kind), kinds[i]);
    QCOMPARE(events.back().details.value(QStringLiteral("address")).toString(),
             QStringLiteral("1 rue, \"B\""));
    QCOMPARE(events.back().atUtc.toMSecsSinceEpoch(), at.toMSecsSinceEpoch());

    // The list says the same as the run's own reading.
    QSqlQuery list(history.database());
    QVERIFY(PrepareRunList(list, {}));
    QVERIFY(list.exec() && list.next());
    QCOMPARE(list.value(int(RunColumn::ReportState)).toString(), ReportStateKey(expected));
}

void TestHistoryDatabase::theListFiltersByProbeAndLocalDates_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("expected"); // user names, newest first
    QTest::addRow("everything") << QString() << QDate() << QDate()
                                << QStringList{u"d"_s, u"c"_s, u"b"_s, u"a"_s};
    QTest::addRow("one probe") << "12345" << QDate() << QDate() << QStringList{u"c"_s, u"a"_s};
    QTest::addRow("no such probe") << "99999" << QDate() << QDate() << QStringList{};
    QTest::addRow("a probe is its whole serial") << "1234" << QDate() << QDate() << QStringList{};
    QTest::addRow("from a date") << QString() << QDate(2026, 3, 2) << QDate()
                                 << QStringList{u"d"_s, u"c"_s, u"b"_s};
    QTest::addRow("to a date, its whole day")
        << QString() << QDate() << QDate(2026, 3, 2) << QStringList{u"b"_s, u"a"_s};
    QTest::addRow("one day") << QString() << QDate(2026, 3, 2) << QDate(2026, 3, 2) << QStringList{u"b"_s};
    QTest::addRow("probe and dates") << "12345" << QDate(2026, 3, 2) << QDate(2026, 3, 9)
                                     << QStringList{u"c"_s};
    QTest::addRow("a serial as a statement") << "' OR '1'='1" << QDate() << QDate() << QStringList{};
}

void TestHistoryDatabase::theListFiltersByProbeAndLocalDates() {
    QFETCH(QString, serial);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    // Local times at noon, so that the day is the same in every time zone the test may run in.
    const auto add = [&](const char* user, const char* probe, QDate day) {
        StoredRun run = SampleRun(QString::fromLatin1(probe), QDateTime(day, QTime(12, 0)).toUTC());
        run.userName = QString::fromLatin1(user);
        QVERIFY(history.recordRun(run));
    };
    add("a", "12345", QDate(2026, 3, 1));
    add("b", "54321", QDate(2026, 3, 2));
    add("c", "12345", QDate(2026, 3, 3));
    add("d", "54321", QDate(2026, 3, 10));

    RunFilter filter;
    filter.probeSerial = serial;
    if (from.isValid()) filter.from = from;
    if (to.isValid()) filter.to = to;
    QSqlQuery query(history.database());
    QVERIFY(PrepareRunList(query, filter));
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    QStringList users;
    while (query.next())
        users << query.value(int(RunColumn::UserName)).toString();
    QCOMPARE(users, expected);
}

void TestHistoryDatabase::theListIsNewestFirstAndUsesTheIndices() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    QSqlQuery plan(history.database());
    const FilterClause probe = RunListStatement({QStringLiteral("12345"), std::nullopt, std::nullopt});
    QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + probe.sql));
    for (const QVariant& value : probe.values)
        plan.addBindValue(value);
    QVERIFY(plan.exec());
    QString steps;
    while (plan.next())
        steps += plan.value(3).toString() + QLatin1Char('\n');
    QVERIFY2(steps.contains(QStringLiteral("runs_by_serial")), qPrintable(steps));
    QVERIFY2(!steps.contains(QStringLiteral("TEMP B-TREE")), qPrintable(steps));

    const FilterClause all = RunListStatement({});
    QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + all.sql));
    QVERIFY(plan.exec());
    steps.clear();
    while (plan.next())
        steps += plan.value(3).toString() + QLatin1Char('\n');
    QVERIFY2(steps.contains(QStringLiteral("runs_by_time")), qPrintable(steps));
}

void TestHistoryDatabase::aSecondConsoleWaitsForTheLockAndRecords() {
    QTemporaryDir dir;
    {
        HistoryDatabase first(dir.path());
        QCOMPARE(first.open().problem, HistoryProblem::None);
    }
    // The other workstation holds the database for a while, on a thread of its own.
    std::atomic<bool> locked{false};
    std::thread other([&] {
        HistoryDatabase second(dir.path());
        second.open();
        QSqlQuery query(second.database());
        query.prepare(QStringLiteral("BEGIN EXCLUSIVE"));
        query.exec();
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        query.prepare(QStringLiteral("COMMIT"));
        query.exec();
    });
    while (!locked)
        std::this_thread::yield();
    HistoryDatabase history(dir.path(), 5000);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    const StoredRun run = SampleRun();
    QVERIFY2(history.recordRun(run), qPrintable(history.lastError()));
    other.join();
    QVERIFY(history.run(run.runId));
    QCOMPARE(One(history, QStringLiteral("PRAGMA quick_check")), QStringLiteral("ok"));
}

void TestHistoryDatabase::aValueNeverChangesTheStatement() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.path());
    history.open();
    StoredRun run = SampleRun(QStringLiteral("1'); DROP TABLE runs; --"));
    run.userName = QStringLiteral("x', 1); DELETE FROM runs; --");
    QVERIFY(history.recordRun(run));
    QVERIFY(history.addEvent(CertificateEvent(run.runId, QDateTime::currentDateTimeUtc(), false,
                                              QStringLiteral("C:/a'b\"c.PDF"), "00")));
    QCOMPARE(history.run(run.runId)->probeSerial, run.probeSerial);
    QCOMPARE(history.run(run.runId)->userName, run.userName);
    QCOMPARE(One(history, QStringLiteral("SELECT count(*) FROM runs")), QStringLiteral("1"));
}

void TestHistoryDatabase::theHistoryIsTheUsersOnly_data() {
    QTest::addColumn<bool>("existing");
    QTest::addRow("a new history") << false;
    QTest::addRow("one found readable by others") << true;
}

void TestHistoryDatabase::theHistoryIsTheUsersOnly() {
#ifdef Q_OS_WIN
    QSKIP("file modes are a Linux matter; on Windows the folder's own access rights apply");
#else
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"data"_s);
    QVERIFY(QDir().mkpath(folder));
    const QFileDevice::Permissions open =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (existing) {
        {
            HistoryDatabase first(folder);
            first.open();
            QVERIFY(first.recordRun(SampleRun()));
        }
        const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
        for (const QString& file : {path, path + u".head"_s})
            QVERIFY(QFile::setPermissions(file, open));
        QVERIFY(QFile::setPermissions(folder, open | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                  QFileDevice::ExeOther));
    }
    HistoryDatabase history(folder);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    QVERIFY(history.recordRun(SampleRun()));
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString path = QDir(folder).filePath(HistoryDatabase::FileName());
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
    QCOMPARE(QFile::permissions(path + u".head"_s) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             ownerOnly);
    QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // The journal SQLite makes during a write takes the file's mode.
    QSqlQuery hold(history.database());
    QVERIFY(hold.exec(u"BEGIN IMMEDIATE"_s));
    QVERIFY(hold.exec(u"CREATE TEMP TABLE t (x)"_s));
    QVERIFY(hold.exec(u"INSERT INTO history_events (chain_seq, at_utc, kind, details, link) VALUES "
                      u"(99999, '', 'probe', '{}', 'x')"_s));
    QVERIFY(QFile::exists(path + u"-journal"_s));
    QCOMPARE(QFile::permissions(path + u"-journal"_s) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             ownerOnly);
    QVERIFY(hold.exec(u"ROLLBACK"_s));
#endif
}

QTEST_GUILESS_MAIN(TestHistoryDatabase)
#include "tst_history_database.moc"
