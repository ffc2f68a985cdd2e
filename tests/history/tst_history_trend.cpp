#include "common/LanguageTable.h"
#include "history/Trend.h"

#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TrendLimit)

class TestHistoryTrend : public QObject {
    Q_OBJECT

private slots:
    void aSeriesWarnsOnlyForADriftOrAValueNearALimit_data();
    void aSeriesWarnsOnlyForADriftOrAValueNearALimit();
    void theNewestRunsLimitsAreTheOnesUsed();
    void stableProbesAreRarelyWarnedAbout_data();
    void stableProbesAreRarelyWarnedAbout();
    void aSteadyDriftIsWarnedAboutBeforeItFails();
    void theWordsNameTheSliceTheLimitAndTheRunsInBothLanguages();
};

namespace {

constexpr int32_t Lower = 223; // slice 4's limits
constexpr int32_t Upper = 276;

// A series is written oldest first as volumes against 223 to 276 ml; "f" marks a failed run, "-f" a failed
// one whose slice gave no volume (air, out of range).
std::vector<TrendSample> Series(const QString& text) {
    std::vector<TrendSample> series;
    for (const QString& item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        TrendSample sample{{}, Lower, Upper, !item.endsWith(QLatin1Char('f'))};
        const QString volume = QString(item).remove(QLatin1Char('f'));
        if (volume != QStringLiteral("-")) sample.measured = volume.toInt();
        series.push_back(sample);
    }
    return series;
}

// Normal deviates from the standard's fully specified engine by Box and Muller, so that a seed gives the same
// population with every standard library.
class Noise {
public:
    explicit Noise(uint32_t seed)
        : engine_(seed) {}
    double uniform() { return (double(engine_()) + 0.5) / 4294967296.0; }
    double normal() {
        const double radius = std::sqrt(-2.0 * std::log(uniform()));
        return radius * std::cos(2.0 * std::numbers::pi * uniform());
    }

private:
    std::mt19937 engine_;
};

} // namespace

void TestHistoryTrend::aSeriesWarnsOnlyForADriftOrAValueNearALimit_data() {
    QTest::addColumn<QString>("series");
    QTest::addColumn<TrendLimit>("drift");
    QTest::addColumn<TrendLimit>("nearLimit");
    const auto none = TrendLimit::None;
    const auto upper = TrendLimit::Upper;
    const auto lower = TrendLimit::Lower;
    QTest::addRow("steady drift that reaches the upper limit") << "250 254 258 261 265" << upper << none;
    QTest::addRow("steady drift that reaches the lower limit") << "250 246 242 238 234" << lower << none;
    QTest::addRow("steady drift still three runs short") << "250 246 242 239 235" << none << none;
    QTest::addRow("slow drift over many runs, far from the limit")
        << "240 242 244 246 248 250 252 254 256 258 260 262 264" << none << none;
    QTest::addRow("drift with one dip, near the limit") << "256 262 260 266 271" << upper << upper;
    QTest::addRow("drift with one dip, before it is near") << "253 259 257 263 268" << upper << none;
    QTest::addRow("a series exactly on its line") << "250 254 258 262 266" << upper << none;
    QTest::addRow("step change towards a limit") << "250 250 264 265 265" << upper << none;
    QTest::addRow("step change that stays inside")
        << "250 249 251 250 250 256 257 255 256 256" << none << none;
    QTest::addRow("noisy but stable") << "246 247 248 253 254" << none << none;
    QTest::addRow("noisy but stable, ten runs") << "251 246 253 249 248 252 247 250 254 249" << none << none;
    QTest::addRow("flat") << "250 250 250 250 250" << none << none;
    QTest::addRow("one value near the upper limit") << "250 249 251 250 272" << none << upper;
    QTest::addRow("one value near the lower limit") << "250 249 251 250 228" << none << lower;
    QTest::addRow("six ml from a band of 53 is not within a tenth") << "250 249 251 250 270" << none << none;
    QTest::addRow("an older value near a limit does not count") << "250 272 251 250 249" << none << none;
    QTest::addRow("too few runs for a trend") << "240 250 260 270" << none << none;
    QTest::addRow("too few runs, the newest near a limit") << "250 273" << none << upper;
    QTest::addRow("failed runs are left out") << "250 254 280f 258 261 222f 265" << upper << none;
    QTest::addRow("a failed run near a limit is left out") << "250 249 251 250 250 275f" << none << none;
    QTest::addRow("slices without a volume are left out") << "250 -f 254 258 -f 261 265 -f" << upper << none;
    QTest::addRow("only passed runs count towards five") << "250 254 258 -f 261" << none << none;
    QTest::addRow("runs older than the last ten do not count")
        << "230 235 240 245 250 250 251 249 250 250 251 249 250 250" << none << none;
    QTest::addRow("no runs") << "" << none << none;
}

void TestHistoryTrend::aSeriesWarnsOnlyForADriftOrAValueNearALimit() {
    QFETCH(QString, series);
    QFETCH(TrendLimit, drift);
    QFETCH(TrendLimit, nearLimit);
    const TrendWarning warning = AssessTrend(Series(series));
    QCOMPARE(warning.drift, drift);
    QCOMPARE(warning.nearLimit, nearLimit);
    QCOMPARE(warning.any(), drift != TrendLimit::None || nearLimit != TrendLimit::None);
}

void TestHistoryTrend::theNewestRunsLimitsAreTheOnesUsed() {
    // 268 is within a tenth of 220 to 270 but not of 223 to 276.
    std::vector<TrendSample> series = Series(u"250 251 249 250 268"_s);
    QVERIFY(!AssessTrend(series).any());
    series.back().lower = 220;
    series.back().upper = 270;
    const TrendWarning warning = AssessTrend(series);
    QCOMPARE(warning.nearLimit, TrendLimit::Upper);
    QCOMPARE(warning.newest, 268);
    QCOMPARE(warning.upper, 270);
    QCOMPARE(warning.runs, 5);
}

void TestHistoryTrend::stableProbesAreRarelyWarnedAbout_data() {
    QTest::addColumn<int>("runs");
    QTest::addColumn<double>("margin"); // share of the band the steady level keeps from either limit
    QTest::addColumn<bool>("driftOnly");
    // Levels anywhere in the middle three fifths: no warning of either kind is due.
    QTest::addRow("ten runs, level at least a fifth of the band inside") << 10 << 0.2 << false;
    QTest::addRow("five runs, level at least a fifth of the band inside") << 5 << 0.2 << false;
    // Levels anywhere in the band: a value near a limit is rightly pointed out, a drift never is.
    QTest::addRow("ten runs, level anywhere, drift warnings") << 10 << 0.0 << true;
    QTest::addRow("five runs, level anywhere, drift warnings") << 5 << 0.0 << true;
}

// 10,000 probes whose slice holds a steady level, with a spread (standard deviation) of 3 % of the band,
// rounded to whole ml as the analysis gives them; a value outside the limits is a failed run.
void TestHistoryTrend::stableProbesAreRarelyWarnedAbout() {
    QFETCH(int, runs);
    QFETCH(double, margin);
    QFETCH(bool, driftOnly);
    constexpr int Probes = 10000;
    constexpr double Band = Upper - Lower;
    Noise noise(20270105);
    int warned = 0;
    for (int probe = 0; probe < Probes; ++probe) {
        const double level = Lower + Band * (margin + (1.0 - 2.0 * margin) * noise.uniform());
        std::vector<TrendSample> series;
        for (int passed = 0; passed < runs;) {
            const auto value = int32_t(std::lround(level + 0.03 * Band * noise.normal()));
            const bool inside = value >= Lower && value <= Upper;
            series.push_back({value, Lower, Upper, inside});
            passed += inside ? 1 : 0;
        }
        const TrendWarning warning = AssessTrend(series);
        warned += (driftOnly ? warning.drift != TrendLimit::None : warning.any()) ? 1 : 0;
    }
    qInfo("%d of %d stable probes warned about (%.2f %%)", warned, Probes, 100.0 * warned / Probes);
    QVERIFY2(warned <= Probes / 100, qPrintable(QString::number(warned)));
}

// A slice that moves by 2 % of the band a run from the middle, with the same spread: the warning comes
// before the first run that fails on it.
void TestHistoryTrend::aSteadyDriftIsWarnedAboutBeforeItFails() {
    constexpr int Probes = 10000;
    constexpr double Band = Upper - Lower;
    Noise noise(20270106);
    int inTime = 0;
    std::vector<int> lead;
    for (int probe = 0; probe < Probes; ++probe) {
        const double direction = probe % 2 == 0 ? 1.0 : -1.0;
        std::vector<TrendSample> series;
        int warnedAt = -1;
        for (int run = 0; run < 100; ++run) {
            const double level = (Lower + Upper) / 2.0 + direction * 0.02 * Band * run;
            const auto value = int32_t(std::lround(level + 0.03 * Band * noise.normal()));
            if (value < Lower || value > Upper) {
                if (warnedAt >= 0) {
                    ++inTime;
                    lead.push_back(run - warnedAt);
                }
                break;
            }
            series.push_back({value, Lower, Upper, true});
            if (warnedAt < 0 && AssessTrend(series).any()) warnedAt = run;
        }
    }
    std::sort(lead.begin(), lead.end());
    qInfo("%d of %d drifting probes warned about before the first failed run, a median of %d runs before it",
          inTime, Probes, lead.empty() ? 0 : lead[lead.size() / 2]);
    QVERIFY2(inTime >= Probes * 99 / 100, qPrintable(QString::number(inTime)));
}

void TestHistoryTrend::theWordsNameTheSliceTheLimitAndTheRunsInBothLanguages() {
    const TrendWarning both = AssessTrend(Series(u"256 262 260 266 271"_s));
    const TrendWarning lower = AssessTrend(Series(u"250 246 242 238 234"_s));
    CurrentLanguage = u"English"_s;
    QCOMPARE(
        TrendWarningText(4, both),
        u"Slice 4 is drifting towards its upper limit (276 ml): the trend of its last 5 passed runs reaches "
        "it within three runs. Slice 4 measured 271 ml in its last passed run, within a tenth of the band "
        "from its upper limit (276 ml)."_s);
    QCOMPARE(
        TrendWarningText(2, lower),
        u"Slice 2 is drifting towards its lower limit (223 ml): the trend of its last 5 passed runs reaches "
        "it within three runs."_s);
    QVERIFY(
        TrendWarningText(2, AssessTrend(Series(u"250 228"_s))).contains(u"from its lower limit (223 ml)"_s));
    QVERIFY(TrendWarningText(2, AssessTrend(Series(u"250 250"_s))).isEmpty());
    CurrentLanguage = u"French"_s;
    const QString french = TrendWarningText(4, both);
    QVERIFY2(french.startsWith(u"La découpe 4 dérive vers sa limite supérieure (276 ml)"_s),
             qPrintable(french));
    QVERIFY2(french.contains(u"La découpe 4 a mesuré 271 ml"_s), qPrintable(french));
    QVERIFY(TrendWarningText(4, lower).contains(u"limite inférieure (223 ml)"_s));
}

QTEST_GUILESS_MAIN(TestHistoryTrend)
#include "tst_history_trend.moc"
