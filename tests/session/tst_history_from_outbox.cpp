#include "../history/HistoryFixtures.h"
#include "history/HistoryDatabase.h"
#include "session/HistoryEvents.h"
#include "webservice/ReportOutbox.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// A run the history could not take when it ended is recorded later from its report in the outbox.
class TestHistoryFromOutbox : public QObject {
    Q_OBJECT

private slots:
    void aMissedRunIsRecordedFromItsReport();
};

namespace {

CalibrationReport Report(const QDateTime& measuredAt, bool passed) {
    CalibrationReport report;
    report.runId = QUuid::createUuid();
    report.userName = u"Anne Martin"_s;
    report.probeSerial = 2345;
    report.volumes = {26, 51, passed ? 101 : 9000, 251, passed ? 501 : 9999, 1001};
    report.measuredAt = measuredAt;
    report.answered =
        passed ? QStringList{u"setUsedcode"_s, u"calibration"_s} : QStringList{u"calibration"_s};
    return report;
}

} // namespace

void TestHistoryFromOutbox::aMissedRunIsRecordedFromItsReport() {
    QTemporaryDir dir;
    HistoryDatabase history(dir.filePath(u"data"_s));
    QDir().mkpath(dir.filePath(u"data"_s));
    QCOMPARE(history.open().problem, HistoryProblem::None);
    const QDateTime first(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    const StoredRun known = SampleRun(u"12345"_s, first);
    QVERIFY(history.recordRun(known));

    ReportOutbox outbox(dir.filePath(u"data/Outbox"_s));
    const CalibrationReport failed = Report(first.addSecs(3600), false);
    const CalibrationReport passed = Report(first.addSecs(7200), true);
    const CalibrationReport older = Report(first.addSecs(-3600), true); // of an earlier history
    CalibrationReport alreadyKnown = Report(first, true);
    alreadyKnown.runId = known.runId;
    QVERIFY(!outbox.add(failed).isEmpty());
    const QString delivered = outbox.add(passed);
    QVERIFY(outbox.beginSending(delivered) && outbox.finishSending(delivered));
    QVERIFY(!outbox.add(older).isEmpty());
    QVERIFY(!outbox.add(alreadyKnown).isEmpty());

    QCOMPARE(RecordRunsFromOutbox(history, outbox, u"French"_s), 2);
    QVERIFY(!history.run(older.runId));
    QCOMPARE(history.run(known.runId)->userName, known.userName);

    const std::optional<StoredRun> fromFailed = history.run(failed.runId);
    QVERIFY(fromFailed);
    QCOMPARE(fromFailed->outcome, RunOutcome::Failed);
    QCOMPARE(fromFailed->probeSerial, u"02345"_s);
    QCOMPARE(fromFailed->startedUtc, failed.measuredAt);
    QCOMPARE(fromFailed->language, u"French"_s);
    // What the report sent for air and out of range stays a code; it never becomes a volume.
    QCOMPARE(fromFailed->slices[2].verdict, SliceVerdict::OutOfRange);
    QCOMPARE(fromFailed->slices[2].measured, std::nullopt);
    QCOMPARE(fromFailed->slices[2].reported, 9000);
    QCOMPARE(fromFailed->slices[4].verdict, SliceVerdict::AirDetected);
    QCOMPARE(fromFailed->slices[0].verdict, SliceVerdict::Passed);
    QCOMPARE(fromFailed->slices[0].measured, 26);
    QCOMPARE(history.events(failed.runId).front().kind, RunEventKind::RecordedFromOutbox);

    const std::optional<StoredRun> fromPassed = history.run(passed.runId);
    QVERIFY(fromPassed);
    QCOMPARE(fromPassed->outcome, RunOutcome::Passed);
    // Its certificate may have been saved while the history could not say so: none is made for it.
    const std::vector<QUuid> without = history.passedRunsWithoutCertificate();
    QVERIFY(std::find(without.begin(), without.end(), passed.runId) == without.end());
    QVERIFY(std::find(without.begin(), without.end(), known.runId) != without.end());

    // Once recorded, nothing more to do; the chain holds them like any other run.
    QCOMPARE(RecordRunsFromOutbox(history, outbox, u"French"_s), 0);
    HistoryDatabase again(dir.filePath(u"data"_s));
    QCOMPARE(again.open().problem, HistoryProblem::None);
    QCOMPARE(again.finishCheck().problem, HistoryProblem::None);
}

QTEST_GUILESS_MAIN(TestHistoryFromOutbox)
#include "tst_history_from_outbox.moc"
