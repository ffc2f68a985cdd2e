// The behaviour of the slice analysis at its edges: limits, judging, the trace's rules, the marked picture
// and pictures the analysis cannot measure.

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "tests/calibration/PhantomReference.h"
#include "tests/calibration/SyntheticSlices.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <set>

using namespace PhantomAnalysisDetail;

namespace {

// 480 rows: the depth window is rows 128 to 186 with its middle at 157, the trace searches rows 131 to 183
// and runs 216 + 3 columns to each side of column 300.
constexpr int32_t kRowStart = 128;
constexpr int32_t kRowMid = 157;
constexpr int32_t kRowEnd = 186;
constexpr int32_t kSpan = 216;

BinaryPicture picture;

void FillRect(BinaryPicture& b, int32_t firstRow, int32_t lastRow, int32_t firstCol, int32_t lastCol) {
    for (int32_t r = firstRow; r <= lastRow; ++r)
        for (int32_t c = firstCol; c <= lastCol; ++c)
            b.at(r, c) = 1;
}

SliceResult Analyse(const SliceInput& input, uint8_t* pictureOut = nullptr) {
    SliceResult result{true, pictureOut, -1, -1.0f, -1.0f};
    AnalyseSlice(input, result);
    return result;
}

} // namespace

class PhantomAnalysisTest : public QObject {
    Q_OBJECT

private slots:
    void sliceLimits_data();
    void sliceLimits();
    void judging_data();
    void judging();
    void limitsInclusiveOnMeasuredSlice_data();
    void limitsInclusiveOnMeasuredSlice();
    void sphereVolume_data();
    void sphereVolume();

    void allZeroSliceIsAir();
    void brightAirWindowIsAir();
    void nothingTracedIsLevel();
    void traceStopsAtFirstJump();
    void traceTieKeepsUpperRow();
    void traceStopsAfterTwentyMisses();
    void missFarFromFirstRowStopsTrace();
    void markedPicture();

    void unsafeGeometry_data();
    void unsafeGeometry();
};

void PhantomAnalysisTest::sliceLimits_data() {
    QTest::addColumn<int>("slice");
    QTest::addColumn<float>("expectedVolume");
    QTest::addColumn<float>("scaleFactor");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::newRow("slice 1") << 1 << 25.0f << 1.0f << 25 << 5 << 45;
    QTest::newRow("slice 2") << 2 << 50.0f << 1.0f << 50 << 30 << 70;
    QTest::newRow("slice 3") << 3 << 100.0f << 1.0f << 100 << 80 << 120;
    QTest::newRow("slice 4") << 4 << 250.0f << 1.32f << 250 << 223 << 276;
    QTest::newRow("slice 5") << 5 << 500.0f << 1.38f << 500 << 450 << 551;
    QTest::newRow("slice 6") << 6 << 1000.0f << 1.56f << 1000 << 900 << 1100;
}

void PhantomAnalysisTest::sliceLimits() {
    QFETCH(int, slice);
    QFETCH(float, expectedVolume);
    QFETCH(float, scaleFactor);
    QFETCH(int, expected);
    QFETCH(int, lower);
    QFETCH(int, upper);
    const SliceSpec spec = SliceTable()[static_cast<size_t>(slice - 1)];
    QCOMPARE(std::bit_cast<uint32_t>(spec.expectedVolume), std::bit_cast<uint32_t>(expectedVolume));
    QCOMPARE(std::bit_cast<uint32_t>(spec.scaleFactor), std::bit_cast<uint32_t>(scaleFactor));
    const VolumeLimits limits = ComputeVolumeLimits(spec.expectedVolume, spec.scaleFactor);
    QCOMPARE(limits.expected, expected);
    QCOMPARE(limits.lower, lower);
    QCOMPARE(limits.upper, upper);
}

void PhantomAnalysisTest::judging_data() {
    QTest::addColumn<int>("slice");
    QTest::addColumn<int>("measured");
    QTest::addColumn<bool>("air");
    QTest::addColumn<int>("reported");
    QTest::addColumn<bool>("passed");

    QTest::newRow("slice 1 at the lower limit") << 1 << 5 << false << 5 << true;
    QTest::newRow("slice 1 at the upper limit") << 1 << 45 << false << 45 << true;
    QTest::newRow("slice 1 inside limits and band") << 1 << 30 << false << 30 << true;
    QTest::newRow("slice 1 above limits, in band") << 1 << 46 << false << 46 << false;
    QTest::newRow("slice 1 at the band's top") << 1 << 200 << false << 200 << false;
    QTest::newRow("slice 1 above the band") << 1 << 201 << false << 9000 << false;
    QTest::newRow("slice 1 below both") << 1 << 4 << false << 9000 << false;
    QTest::newRow("slice 2 below limits and band") << 2 << 29 << false << 9000 << false;
    QTest::newRow("slice 3 above limits, in band") << 3 << 500 << false << 500 << false;
    QTest::newRow("slice 4 below the band, inside limits") << 4 << 225 << false << 225 << true;
    QTest::newRow("slice 4 above limits, in band") << 4 << 277 << false << 277 << false;
    QTest::newRow("slice 5 below the band, inside limits") << 5 << 470 << false << 470 << true;
    QTest::newRow("slice 5 at the lower limit") << 5 << 450 << false << 450 << true;
    QTest::newRow("slice 5 below limits and band") << 5 << 449 << false << 9000 << false;
    QTest::newRow("slice 5 above limits, in band") << 5 << 552 << false << 552 << false;
    QTest::newRow("slice 5 at the band's top") << 5 << 1650 << false << 1650 << false;
    QTest::newRow("slice 5 above the band") << 5 << 1651 << false << 9000 << false;
    QTest::newRow("slice 6 at the upper limit") << 6 << 1100 << false << 1100 << true;
    QTest::newRow("slice 6 below limits, in band") << 6 << 899 << false << 899 << false;
    QTest::newRow("slice 6 at the band's bottom") << 6 << 24 << false << 24 << false;
    QTest::newRow("slice 6 below the band") << 6 << 23 << false << 9000 << false;
    QTest::newRow("slice 6 above the band") << 6 << 2201 << false << 9000 << false;
    QTest::newRow("slice 1 air inside limits") << 1 << 25 << true << 9999 << false;
    QTest::newRow("slice 5 air outside both") << 5 << 3000 << true << 9999 << false;
}

void PhantomAnalysisTest::judging() {
    QFETCH(int, slice);
    QFETCH(int, measured);
    QFETCH(bool, air);
    QFETCH(int, reported);
    QFETCH(bool, passed);
    const SliceSpec spec = SliceTable()[static_cast<size_t>(slice - 1)];
    const Verdict verdict =
        JudgeSlice(ComputeVolumeLimits(spec.expectedVolume, spec.scaleFactor), measured, air);
    QCOMPARE(verdict.reportedVolume, reported);
    QCOMPARE(verdict.passed, passed);
}

void PhantomAnalysisTest::limitsInclusiveOnMeasuredSlice_data() {
    // The expected volume is chosen around the measurement m, so that m is a limit or just outside one
    // (up to 200 ml the limits are expected − 20 and expected + 20).
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("passed");
    QTest::newRow("m is the lower limit") << 20 << true;
    QTest::newRow("m one below the lower limit") << 21 << false;
    QTest::newRow("m is the upper limit") << -20 << true;
    QTest::newRow("m one above the upper limit") << -21 << false;
}

void PhantomAnalysisTest::limitsInclusiveOnMeasuredSlice() {
    QFETCH(int, offset);
    QFETCH(bool, passed);
    const SyntheticSlice slice = MakePhantomSlice(480, 600, 600, ShapeForVolume(100, 480, 600, 4), 4);
    const int32_t measured = reference::Analyse(slice.Input(100.0f, 1.0f), nullptr).measured;
    QVERIFY2(measured >= 60 && measured <= 140, "the fixture must measure near 100 ml");

    const float expected = static_cast<float>(measured + offset);
    const SliceResult result = Analyse(slice.Input(expected, 1.0f));
    QCOMPARE(result.passed, passed);
    if (passed) QCOMPARE(result.reportedVolume, measured);
}

void PhantomAnalysisTest::sphereVolume_data() {
    QTest::addColumn<float>("radius");
    QTest::addColumn<int>("volume");
    QTest::newRow("0 cm") << 0.0f << 0;
    QTest::newRow("1 cm") << 1.0f << 4;   // 4.19
    QTest::newRow("2 cm") << 2.0f << 34;  // 33.51
    QTest::newRow("3 cm") << 3.0f << 113; // 113.10
    QTest::newRow("5 cm") << 5.0f << 524; // 523.60
    // Just below 15.5 ml with 4/3 π as a float; with 4/3 π in extended precision it would round to 16.
    QTest::newRow("1.54672945 cm") << 1.54672945f << 15;
    QTest::newRow("2.09471059 cm") << 2.09471059f << 38;
}

void PhantomAnalysisTest::sphereVolume() {
    QFETCH(float, radius);
    QFETCH(int, volume);
    QCOMPARE(SphereVolume(radius), volume);
}

void PhantomAnalysisTest::allZeroSliceIsAir() {
    // θ is 0, so every pixel is 1: boundary points at the first searched row everywhere, air in both windows.
    const SyntheticSlice slice = MakeUniformSlice(480, 600, 600, 0);
    std::vector<uint8_t> marked(slice.pixels.size());
    const SliceResult result = Analyse(slice.Input(25.0f, 1.0f), marked.data());
    QCOMPARE(result.reportedVolume, 9999);
    QVERIFY(!result.passed);
    QCOMPARE(result.tiltDegrees, 0.0f);
    const auto at = [&](int r, int c) {
        return marked[static_cast<size_t>(r) * 600 + static_cast<size_t>(c)];
    };
    // Columns 300 − 216 − 3 to 300 + 216 + 3 carry a marker around row 131.
    for (int c = 81; c <= 519; ++c)
        for (int r = 130; r <= 132; ++r)
            QCOMPARE(at(r, c), uint8_t(2));
    QCOMPARE(at(131, 80), uint8_t(1));
    QCOMPARE(at(131, 520), uint8_t(1));
}

void PhantomAnalysisTest::brightAirWindowIsAir() {
    SyntheticSlice slice = MakePhantomSlice(480, 600, 600, ShapeForVolume(25, 480, 600, 1), 1);
    QVERIFY2(Analyse(slice.Input(25.0f, 1.0f)).passed, "the fixture must pass without air");
    for (int r = 96; r <= 108; ++r)
        for (int c = 186; c <= 203; ++c)
            slice.pixels[static_cast<size_t>(r) * 600 + static_cast<size_t>(c)] = 255;
    const SliceResult result = Analyse(slice.Input(25.0f, 1.0f));
    QCOMPARE(result.reportedVolume, 9999);
    QVERIFY(!result.passed);
}

void PhantomAnalysisTest::nothingTracedIsLevel() {
    // A single bright pixel at row 127: its smoothed 5 × 5 spot is all the binary picture holds, and it
    // touches the search rows too little for a boundary point, so neither side traces anything.
    SyntheticSlice slice = MakeUniformSlice(480, 600, 600, 0);
    slice.pixels[127 * 600 + 300] = 255;
    const reference::Outcome expected = reference::Analyse(slice.Input(25.0f, 1.0f), nullptr);
    QCOMPARE(expected.leftHalfWidth + expected.rightHalfWidth, 0);

    const SliceResult result = Analyse(slice.Input(25.0f, 1.0f));
    QVERIFY(!std::isnan(result.tiltDegrees));
    QCOMPARE(std::bit_cast<uint32_t>(result.tiltDegrees), 0u);
    QCOMPARE(result.offCentreMm, 0.0f);
    QCOMPARE(result.reportedVolume, 9000); // a sphere of 0 ml is implausible
    QVERIFY(!result.passed);
}

void PhantomAnalysisTest::traceStopsAtFirstJump() {
    // A 7 × 7 block centred on (143, 300) gives the centre column its strongest response at row 143. One
    // column to the left the block no longer fills the kernel, and the solid area from row 160 down wins at
    // row 163: 20 rows away.
    picture.Reset(480, 600);
    FillRect(picture, 140, 146, 297, 303);
    FillRect(picture, 160, 479, 0, 599);
    const TraceResult left = TraceEdge(-1, picture, kRowStart, kRowEnd, kSpan);
    QCOMPARE(left.halfWidth, 1);
    QCOMPARE(left.lastRow, 163);
    for (int r = 142; r <= 144; ++r)
        QCOMPARE(picture.at(r, 300), uint8_t(2));
    for (int r = 160; r <= 170; ++r)
        QCOMPARE(picture.at(r, 299), uint8_t(1)); // the stopping column gets no marker
    int markers = 0;
    for (int r = 0; r < 480; ++r)
        for (int c = 0; c < 600; ++c)
            markers += picture.at(r, c) == 2;
    QCOMPARE(markers, 3);
}

void PhantomAnalysisTest::traceTieKeepsUpperRow() {
    // Two identical blocks, 20 rows apart: every column responds equally at rows 143 and 163.
    picture.Reset(480, 600);
    FillRect(picture, 140, 146, 297, 303);
    FillRect(picture, 160, 166, 297, 303);
    const TraceResult left = TraceEdge(-1, picture, kRowStart, kRowEnd, kSpan);
    QCOMPARE(left.lastRow, 143);
    QCOMPARE(left.halfWidth, 4); // column 296 still sees 34 of the block, column 295 only 19
    for (int c = 296; c <= 300; ++c) {
        QCOMPARE(picture.at(143, c), uint8_t(2));
        QVERIFY(picture.at(163, c) != 2);
    }
    QCOMPARE(picture.at(143, 295), uint8_t(0));
}

void PhantomAnalysisTest::traceStopsAfterTwentyMisses() {
    // A block centred on (132, 300) gives points at columns 300 to 296; misses follow from column 295. A
    // column without a point counts as row 131, close enough to 132 to go on; the 21st miss (column 275)
    // ends the trace.
    picture.Reset(480, 600);
    FillRect(picture, 129, 135, 297, 303);
    FillRect(picture, 129, 135, 267, 273); // first seen from column 274: never reached
    const TraceResult stopped = TraceEdge(-1, picture, kRowStart, kRowEnd, kSpan);
    QCOMPARE(stopped.halfWidth, 4);
    QCOMPARE(stopped.lastRow, 132);
    QCOMPARE(picture.at(132, 270), uint8_t(1));

    // One column closer, the second block is seen after 20 misses and traced to its far side.
    picture.Reset(480, 600);
    FillRect(picture, 129, 135, 297, 303);
    FillRect(picture, 129, 135, 268, 274); // seen from column 275 to column 267
    const TraceResult reached = TraceEdge(-1, picture, kRowStart, kRowEnd, kSpan);
    QCOMPARE(reached.halfWidth, 300 - 267);
    QCOMPARE(reached.lastRow, 132);
    QCOMPARE(picture.at(132, 271), uint8_t(2));
}

void PhantomAnalysisTest::missFarFromFirstRowStopsTrace() {
    // A column without a point counts as the first searched row (131); after points at row 153 that is a
    // jump, so the first miss already ends the trace.
    picture.Reset(480, 600);
    FillRect(picture, 150, 156, 297, 303);
    FillRect(picture, 150, 156, 280, 286);
    const TraceResult left = TraceEdge(-1, picture, kRowStart, kRowEnd, kSpan);
    QCOMPARE(left.halfWidth, 4);
    QCOMPARE(left.lastRow, 153);
    QCOMPARE(picture.at(153, 283), uint8_t(1));
}

void PhantomAnalysisTest::markedPicture() {
    const int32_t stride = 640;
    const SyntheticSlice slice = MakePhantomSlice(480, 600, stride, ShapeForVolume(250, 480, 600, 7), 7);
    std::vector<uint8_t> marked(slice.pixels.size(), 0x77);
    const SliceResult result = Analyse(slice.Input(250.0f, 1.32f), marked.data());
    QVERIFY(result.reportedVolume != 9999);
    const auto at = [&](int r, int c) {
        return marked[static_cast<size_t>(r) * stride + static_cast<size_t>(c)];
    };
    const auto inAirWindow = [](int r, int c) {
        return r >= 100 && r <= 104 && ((c >= 190 && c <= 199) || (c >= 315 && c <= 324));
    };
    std::set<int> markedColumns;
    for (int r = 0; r < 480; ++r) {
        for (int c = 0; c < stride; ++c) {
            const uint8_t v = at(r, c);
            if (c >= 600) {
                QCOMPARE(v, uint8_t(0x77)); // past the width nothing is written
            } else if (r == kRowStart || r == kRowMid || r == kRowEnd) {
                QCOMPARE(v, uint8_t(128));
            } else if (inAirWindow(r, c)) {
                QCOMPARE(v, uint8_t(2));
            } else if (v == 2) {
                // A boundary point: within a row of the search rows.
                QVERIFY(r >= 130 && r <= 184);
                markedColumns.insert(c);
            } else {
                QVERIFY2(v == 0 || v == 1, qPrintable(QStringLiteral("%1 at %2, %3").arg(v).arg(r).arg(c)));
            }
        }
    }
    QVERIFY(markedColumns.size() > 100);
}

void PhantomAnalysisTest::unsafeGeometry_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("stride");
    QTest::addColumn<bool>("withPixels");
    QTest::newRow("513 rows") << 513 << 600 << 600 << true;
    QTest::newRow("769 columns") << 480 << 769 << 769 << true;
    QTest::newRow("104 rows") << 104 << 600 << 600 << true;
    QTest::newRow("324 columns") << 480 << 324 << 324 << true;
    QTest::newRow("stride below width") << 480 << 600 << 599 << true;
    QTest::newRow("no pixels") << 480 << 600 << 600 << false;
    QTest::newRow("no rows") << 0 << 600 << 600 << true;
    QTest::newRow("negative width") << 480 << -600 << 600 << true;
}

void PhantomAnalysisTest::unsafeGeometry() {
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, stride);
    QFETCH(bool, withPixels);
    // Exactly the bytes the geometry claims, so that any read past them is caught by the sanitizer build.
    const size_t bytes = static_cast<size_t>(std::max(height, 0)) * static_cast<size_t>(stride);
    std::vector<uint8_t> pixels(bytes, 255);
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> marked(bytes + kGuard, 0x5A);

    const SliceInput input{withPixels ? pixels.data() : nullptr, stride, width, height, 25.0f, 1.0f};
    const SliceResult result = Analyse(input, marked.data());
    QVERIFY(!result.passed);
    QCOMPARE(result.reportedVolume, 9000);
    QCOMPARE(result.offCentreMm, 0.0f);
    QCOMPARE(result.tiltDegrees, 0.0f);
    const size_t cleared = width > 0 ? static_cast<size_t>(std::min(width, stride)) : 0;
    for (size_t i = 0; i < bytes; ++i)
        QCOMPARE(marked[i], uint8_t(i % static_cast<size_t>(stride) < cleared ? 0 : 0x5A));
    for (size_t i = bytes; i < marked.size(); ++i)
        QCOMPARE(marked[i], uint8_t(0x5A));
}

QTEST_GUILESS_MAIN(PhantomAnalysisTest)
#include "tst_phantomanalysis.moc"
