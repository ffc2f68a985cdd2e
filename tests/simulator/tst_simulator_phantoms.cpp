// The simulator's scans, evaluated by the client's own end-of-scan function: the pass scenario passes every
// slice, the fault scenarios fail where they claim to, and incomplete scans are not judged.
#include "calibration/PhantomAnalysis.h"
#include "calibration/ScanOutcome.h"
#include "tests/simulator/SimulatorHarness.h"

#include <QTest>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace SimHarness;

namespace {

constexpr int scanTimeoutMs = 10000;
constexpr int airDetected = 9999;
constexpr int outOfRange = 9000;

struct Measured {
    bool complete = false;
    int framesArrived = 0;
    std::array<SliceResult, 6> results{};
    std::array<VolumeLimits, 6> limits{};
};

// The scenario's scan, evaluated exactly as the client evaluates the end of a scan.
Measured ScanAndAnalyse(const QString& scenario) {
    Measured measured;
    if (!Start(scenario) || ProbeCore::Api().Scan() != 0) return measured;
    if (!QTest::qWaitFor(ScanCompleted, scanTimeoutMs)) return measured;
    const ScanOutcome outcome = EvaluateRecordedScan();
    measured.complete = outcome.complete;
    measured.framesArrived = outcome.framesArrived;
    for (size_t s = 0; s < 6; ++s) {
        const SliceSpec& spec = SliceTable()[s];
        measured.results[s] = outcome.slices[s];
        measured.limits[s] = ComputeVolumeLimits(spec.expectedVolume, spec.scaleFactor);
    }
    Stop();
    return measured;
}

QString Describe(const Measured& m) {
    QString text;
    for (size_t s = 0; s < 6; ++s)
        text += u"slice %1: %2 ml (%3 to %4) %5, %6 mm, %7 deg\n"_s.arg(s + 1)
                    .arg(m.results[s].reportedVolume)
                    .arg(m.limits[s].lower)
                    .arg(m.limits[s].upper)
                    .arg(m.results[s].passed ? u"passed"_s : u"failed"_s)
                    .arg(m.results[s].offCentreMm, 0, 'f', 2)
                    .arg(m.results[s].tiltDegrees, 0, 'f', 2);
    return text;
}

bool Increasing(const Measured& m) {
    for (size_t s = 0; s + 1 < 6; ++s)
        if (m.results[s].reportedVolume >= m.results[s + 1].reportedVolume) return false;
    return true;
}

} // namespace

class SimulatorPhantoms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(Load(&error), qPrintable(error));
    }

    void passScenarioPassesEverySliceWithMargin() {
        const Measured m = ScanAndAnalyse(Scenario(u"pass.ini"_s));
        const QString report = Describe(m);
        qInfo().noquote() << report;
        QVERIFY(m.complete);
        QCOMPARE(m.framesArrived, 24);
        for (size_t s = 0; s < 6; ++s) {
            const SliceResult& r = m.results[s];
            QVERIFY2(r.passed, qPrintable(report));
            // Margin: a quarter of the window on either side.
            const int margin = (m.limits[s].upper - m.limits[s].lower) / 4;
            QVERIFY2(r.reportedVolume >= m.limits[s].lower + margin &&
                         r.reportedVolume <= m.limits[s].upper - margin,
                     qPrintable(report));
        }
        QVERIFY2(Increasing(m), qPrintable(report));
    }

    void passScenarioShowsItsShiftAndTilt() {
        // pass.ini: shifts 0.7, -1.0, 1.4, -0.7, 1.0, -1.4 mm and tilts 0.8, -1.2, 1.5, -0.8, 1.2, -0.6
        // degrees. The analysis reports the difference of the two half-widths, twice the shift, scaled by the
        // cube root of the slice's scale factor.
        const std::array<double, 6> shifts{0.7, -1.0, 1.4, -0.7, 1.0, -1.4};
        const std::array<double, 6> tilts{0.8, -1.2, 1.5, -0.8, 1.2, -0.6};
        const Measured m = ScanAndAnalyse(Scenario(u"pass.ini"_s));
        const QString report = Describe(m);
        for (size_t s = 0; s < 6; ++s) {
            const double offCentre = 2 * std::fabs(shifts[s]) * std::cbrt(SliceTable()[s].scaleFactor);
            QVERIFY2(std::fabs(m.results[s].offCentreMm - offCentre) < 0.8, qPrintable(report));
            QVERIFY2(std::fabs(m.results[s].tiltDegrees - std::fabs(tilts[s])) < 0.8, qPrintable(report));
            QVERIFY2(m.results[s].offCentreMm > 0.1 && m.results[s].tiltDegrees > 0.1, qPrintable(report));
        }
    }

    void faultScenariosFailWhereTheyClaim_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("failingSlice"); // 1 to 6, 0: none
        QTest::addColumn<int>("reported");     // what the failing slice reports, 0: any value
        QTest::addColumn<bool>("orderHolds");
        QTest::addRow("air") << u"air.ini"_s << 3 << airDetected << false;
        QTest::addRow("out of range") << u"out-of-range.ini"_s << 3 << outOfRange << false;
        // The phantoms of slices 3 and 4 exchanged: slice 4 measures far below its band.
        QTest::addRow("swapped phantoms") << u"out-of-order-swap.ini"_s << 4 << outOfRange << false;
        // Slices 1 and 2 inside their limits but decreasing: every slice passes, the order does not.
        QTest::addRow("out of order") << u"out-of-order.ini"_s << 0 << 0 << false;
    }

    void faultScenariosFailWhereTheyClaim() {
        QFETCH(QString, scenario);
        QFETCH(int, failingSlice);
        QFETCH(int, reported);
        QFETCH(bool, orderHolds);
        const Measured m = ScanAndAnalyse(Scenario(scenario));
        const QString report = Describe(m);
        for (int s = 1; s <= 6; ++s) {
            const SliceResult& r = m.results[size_t(s - 1)];
            if (s == failingSlice) {
                QVERIFY2(!r.passed, qPrintable(report));
                if (reported) QVERIFY2(r.reportedVolume == reported, qPrintable(report));
            } else if (scenario != u"out-of-order-swap.ini"_s || (s != 3 && s != 4)) {
                QVERIFY2(r.passed, qPrintable(report));
            }
        }
        QVERIFY2(Increasing(m) == orderHolds, qPrintable(report));
    }

    void incompleteScansAreNotJudged_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("framesArrived");
        QTest::addRow("one frame missing") << u"missing-frame.ini"_s << 23;
        QTest::addRow("six frames missing") << u"six-missing.ini"_s << 18;
        QTest::addRow("one frame of another size") << u"other-size.ini"_s << 23;
        QTest::addRow("one frame larger than a slot") << u"oversize.ini"_s << 23;
        QTest::addRow("one frame without pixels") << u"no-pixels.ini"_s << 23;
        QTest::addRow("frames numbered 0 and 25") << u"frame-number.ini"_s << 22;
    }

    void incompleteScansAreNotJudged() {
        QFETCH(QString, scenario);
        QFETCH(int, framesArrived);
        const Measured m = ScanAndAnalyse(Scenario(scenario));
        QVERIFY(ScanCompleted());
        QVERIFY(!m.complete);
        QCOMPARE(m.framesArrived, framesArrived);
        for (const SliceResult& r : m.results)
            QVERIFY(!r.passed && r.reportedVolume == 0); // never analysed
    }

    void outOfOrderSlicesMeasureEachOthersVolume() {
        const Measured pass = ScanAndAnalyse(Scenario(u"pass.ini"_s));
        const Measured swapped = ScanAndAnalyse(Scenario(u"out-of-order-swap.ini"_s));
        // Slice 3 now holds the 250 ml phantom: plausible for it, but outside its limits.
        QCOMPARE(swapped.results[2].reportedVolume, pass.results[3].reportedVolume);
        QVERIFY(!swapped.results[2].passed);
    }
};

QTEST_GUILESS_MAIN(SimulatorPhantoms)
#include "tst_simulator_phantoms.moc"
