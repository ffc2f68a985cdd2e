#include "common/LanguageTable.h"
#include "history/Trend.h"

#include <QStringList>
#include <QTest>

Q_DECLARE_METATYPE(TrendDirection)

class TestHistoryTrend : public QObject {
    Q_OBJECT

private slots:
    void aDriftIsSeenOnlyOverTheLastFivePassedRuns_data();
    void aDriftIsSeenOnlyOverTheLastFivePassedRuns();
    void theWordsNameTheSliceAndTheLimitInBothLanguages();
};

// A series is written oldest first as volumes of slice 1 (limits 5 to 45 ml); "f" marks a failed run.
static std::vector<TrendSample> Series(const QString& text) {
    std::vector<TrendSample> series;
    for (const QString& item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool failed = item.endsWith(QLatin1Char('f'));
        series.push_back({QString(item).remove(QLatin1Char('f')).toInt(), 5, 45, !failed});
    }
    return series;
}

void TestHistoryTrend::aDriftIsSeenOnlyOverTheLastFivePassedRuns_data() {
    QTest::addColumn<QString>("series");
    QTest::addColumn<TrendDirection>("expected");
    QTest::addRow("rising into the upper half") << "26 28 31 33 36" << TrendDirection::TowardsUpper;
    QTest::addRow("falling into the lower half") << "24 21 19 15 12" << TrendDirection::TowardsLower;
    QTest::addRow("rising, still in the lower half") << "10 12 14 16 18" << TrendDirection::Steady;
    QTest::addRow("falling, still in the upper half") << "44 42 40 38 30" << TrendDirection::Steady;
    QTest::addRow("only four passed runs") << "26 28 31 33" << TrendDirection::Steady;
    QTest::addRow("four passed and a failed one") << "26 28 31 50f 33" << TrendDirection::Steady;
    QTest::addRow("one step stands still") << "26 28 28 33 36" << TrendDirection::Steady;
    QTest::addRow("one step back") << "26 29 28 33 36" << TrendDirection::Steady;
    QTest::addRow("failed runs between are left out")
        << "26 2f 28 31 60f 33 36" << TrendDirection::TowardsUpper;
    QTest::addRow("older runs do not count") << "40 30 26 28 31 33 36" << TrendDirection::TowardsUpper;
    QTest::addRow("the newest run turned back") << "26 28 31 33 36 30" << TrendDirection::Steady;
    QTest::addRow("ends on the middle") << "15 17 19 21 25" << TrendDirection::Steady;
    QTest::addRow("no runs") << "" << TrendDirection::Steady;
}

void TestHistoryTrend::aDriftIsSeenOnlyOverTheLastFivePassedRuns() {
    QFETCH(QString, series);
    QFETCH(TrendDirection, expected);
    QCOMPARE(MovingTowardsLimit(Series(series)), expected);
}

void TestHistoryTrend::theWordsNameTheSliceAndTheLimitInBothLanguages() {
    CurrentLanguage = QStringLiteral("English");
    QCOMPARE(TrendWarningText(4, TrendDirection::TowardsUpper),
             QStringLiteral("Slice 4 has moved towards its upper limit over the last five passed runs."));
    QVERIFY(TrendWarningText(2, TrendDirection::TowardsLower).contains(QStringLiteral("lower limit")));
    QVERIFY(TrendWarningText(2, TrendDirection::Steady).isEmpty());
    CurrentLanguage = QStringLiteral("French");
    const QString french = TrendWarningText(4, TrendDirection::TowardsUpper);
    QVERIFY2(french.startsWith(QStringLiteral("La découpe 4")), qPrintable(french));
    QVERIFY(TrendWarningText(4, TrendDirection::TowardsLower) != french);
}

QTEST_GUILESS_MAIN(TestHistoryTrend)
#include "tst_history_trend.moc"
