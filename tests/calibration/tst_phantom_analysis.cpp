// The behaviour of the slice analysis at its edges: limits, judging, the trace's rules, the marked picture
// and pictures the analysis cannot measure.

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "tests/calibration/PhantomReference.h"
#include "tests/calibration/SyntheticSlices.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <random>
#include <set>
#include <vector>

using namespace PhantomAnalysisDetail;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// 480 rows: the depth window is rows 128 to 186 with its middle at 157, the trace searches rows 131 to 183
// and runs 216 + 3 columns to each side of column 300.
constexpr int32_t RowStart = 128;
constexpr int32_t RowMid = 157;
constexpr int32_t RowEnd = 186;
constexpr int32_t Span = 216;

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

// A slice of 0 with a box of 255 in it. Smoothed, a pixel just outside an edge of the box reads 85, its
// corner 113 and the rest of its edge 170: with a threshold between 85 and 113 the binary picture is the box
// itself. That threshold comes from a box about 0.39 of the depth window tall at the centre column, since θ
// is about 255 × (rows of the box in the window) / (rows of the window + 1).
SyntheticSlice BoxSlice(int32_t height, int32_t width, int32_t top, int32_t bottom, int32_t left,
                        int32_t right) {
    SyntheticSlice slice = MakeUniformSlice(height, width, width, 0);
    PaintBox(slice, top, bottom, left, right, 255);
    return slice;
}

// The off-centre distance by its rule, from the two traced half-widths.
float OffCentreMm(int32_t height, float scaleFactor, int32_t left, int32_t right) {
    const float pixelCm = 16.43f / static_cast<float>(height);
    const float c3 = std::pow(scaleFactor, 0.33333334f);
    return std::fabs(static_cast<float>(left * 10) * pixelCm * c3 -
                     static_cast<float>(right * 10) * pixelCm * c3);
}

// Blocks of 7 × 7 binary pixels on rows 129 to 135: each gives boundary points on row 132 from one column
// left of it to one column right of it (responses 34, 50, 65, 77, 84, 77, 65, 50, 34 across those 9 columns).
void FillBlocks(BinaryPicture& b, const std::vector<int>& leftColumns) {
    for (const int left : leftColumns)
        FillRect(b, 129, 135, left, left + 6);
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

    void limitsBeyondTable_data();
    void limitsBeyondTable();
    void judgingBeyondTable_data();
    void judgingBeyondTable();
    void tracedBox_data();
    void tracedBox();
    void narrowSliceAfterWideOne();
    void traceBeyondTheLastColumnLeavesThePaddingAlone_data();
    void traceBeyondTheLastColumnLeavesThePaddingAlone();
    void analysedInPlace_data();
    void analysedInPlace();
    void oneAirPixel_data();
    void oneAirPixel();
    void oneSideTraced_data();
    void oneSideTraced();
    void traceMissesOverSeveralGaps_data();
    void traceMissesOverSeveralGaps();
    void traceMissSetsPreviousRow_data();
    void traceMissSetsPreviousRow();
    void traceThreshold_data();
    void traceThreshold();
    void traceColumnZeroIsAMiss();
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
    const int32_t measured = reference::Analyse(slice.input(100.0f, 1.0f), nullptr).measured;
    QVERIFY2(measured >= 60 && measured <= 140, "the fixture must measure near 100 ml");

    const float expected = static_cast<float>(measured + offset);
    const SliceResult result = Analyse(slice.input(expected, 1.0f));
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
    const SliceResult result = Analyse(slice.input(25.0f, 1.0f), marked.data());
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
    QVERIFY2(Analyse(slice.input(25.0f, 1.0f)).passed, "the fixture must pass without air");
    for (int r = 96; r <= 108; ++r)
        for (int c = 186; c <= 203; ++c)
            slice.pixels[static_cast<size_t>(r) * 600 + static_cast<size_t>(c)] = 255;
    const SliceResult result = Analyse(slice.input(25.0f, 1.0f));
    QCOMPARE(result.reportedVolume, 9999);
    QVERIFY(!result.passed);
}

void PhantomAnalysisTest::nothingTracedIsLevel() {
    // A single bright pixel at row 127: its smoothed 5 × 5 spot is all the binary picture holds, and it
    // touches the search rows too little for a boundary point, so neither side traces anything.
    SyntheticSlice slice = MakeUniformSlice(480, 600, 600, 0);
    slice.pixels[127 * 600 + 300] = 255;
    const reference::Outcome expected = reference::Analyse(slice.input(25.0f, 1.0f), nullptr);
    QCOMPARE(expected.leftHalfWidth + expected.rightHalfWidth, 0);

    const SliceResult result = Analyse(slice.input(25.0f, 1.0f));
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
    picture.reset(480, 600);
    FillRect(picture, 140, 146, 297, 303);
    FillRect(picture, 160, 479, 0, 599);
    const TraceResult left = TraceEdge(-1, picture, RowStart, RowEnd, Span);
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
    picture.reset(480, 600);
    FillRect(picture, 140, 146, 297, 303);
    FillRect(picture, 160, 166, 297, 303);
    const TraceResult left = TraceEdge(-1, picture, RowStart, RowEnd, Span);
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
    picture.reset(480, 600);
    FillRect(picture, 129, 135, 297, 303);
    FillRect(picture, 129, 135, 267, 273); // first seen from column 274: never reached
    const TraceResult stopped = TraceEdge(-1, picture, RowStart, RowEnd, Span);
    QCOMPARE(stopped.halfWidth, 4);
    QCOMPARE(stopped.lastRow, 132);
    QCOMPARE(picture.at(132, 270), uint8_t(1));

    // One column closer, the second block is seen after 20 misses and traced to its far side.
    picture.reset(480, 600);
    FillRect(picture, 129, 135, 297, 303);
    FillRect(picture, 129, 135, 268, 274); // seen from column 275 to column 267
    const TraceResult reached = TraceEdge(-1, picture, RowStart, RowEnd, Span);
    QCOMPARE(reached.halfWidth, 300 - 267);
    QCOMPARE(reached.lastRow, 132);
    QCOMPARE(picture.at(132, 271), uint8_t(2));
}

void PhantomAnalysisTest::missFarFromFirstRowStopsTrace() {
    // A column without a point counts as the first searched row (131); after points at row 153 that is a
    // jump, so the first miss already ends the trace.
    picture.reset(480, 600);
    FillRect(picture, 150, 156, 297, 303);
    FillRect(picture, 150, 156, 280, 286);
    const TraceResult left = TraceEdge(-1, picture, RowStart, RowEnd, Span);
    QCOMPARE(left.halfWidth, 4);
    QCOMPARE(left.lastRow, 153);
    QCOMPARE(picture.at(153, 283), uint8_t(1));
}

void PhantomAnalysisTest::markedPicture() {
    const int32_t stride = 640;
    const SyntheticSlice slice = MakePhantomSlice(480, 600, stride, ShapeForVolume(250, 480, 600, 7), 7);
    std::vector<uint8_t> marked(slice.pixels.size(), 0x77);
    const SliceResult result = Analyse(slice.input(250.0f, 1.32f), marked.data());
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
            } else if (r == RowStart || r == RowMid || r == RowEnd) {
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
    constexpr size_t Guard = 64;
    std::vector<uint8_t> marked(bytes + Guard, 0x5A);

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

void PhantomAnalysisTest::limitsBeyondTable_data() {
    QTest::addColumn<float>("expectedVolume");
    QTest::addColumn<float>("scaleFactor");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    // X = 119.5 / 1.32 = 90.530296; F × X = 119.49999 in single precision, so 119, not round(E) = 120;
    // 0.1 X ≤ 20: 71 and 111, × 1.32 = 93.72 and 146.52.
    QTest::newRow("E 119.5, F 1.32") << 119.5f << 1.32f << 119 << 94 << 147;
    QTest::newRow("E 70, F 1") << 70.0f << 1.0f << 70 << 50 << 90; // 70 ± 20
    // X = 200: 0.1 X = 20 is not above 20, so 200 ± 20, × 1.5.
    QTest::newRow("E 300, F 1.5") << 300.0f << 1.5f << 300 << 270 << 330;
    // X = 220: 0.1 X = 22, so 0.9 X = 198 and 1.1 X = 242, × 1.5 = 297 and 363.
    QTest::newRow("E 330, F 1.5") << 330.0f << 1.5f << 330 << 297 << 363;
    // X = 37.5: 17.5 and 57.5 round up to 18 and 58, × 0.8 = 14.4 and 46.4.
    QTest::newRow("E 30, F 0.8") << 30.0f << 0.8f << 30 << 14 << 46;
    QTest::newRow("E 1200, F 1") << 1200.0f << 1.0f << 1200 << 1080 << 1320; // 1200 ± 10 %
}

void PhantomAnalysisTest::limitsBeyondTable() {
    QFETCH(float, expectedVolume);
    QFETCH(float, scaleFactor);
    QFETCH(int, expected);
    QFETCH(int, lower);
    QFETCH(int, upper);
    const VolumeLimits limits = ComputeVolumeLimits(expectedVolume, scaleFactor);
    QCOMPARE(limits.expected, expected);
    QCOMPARE(limits.lower, lower);
    QCOMPARE(limits.upper, upper);
}

void PhantomAnalysisTest::judgingBeyondTable_data() {
    QTest::addColumn<float>("expectedVolume");
    QTest::addColumn<float>("scaleFactor");
    QTest::addColumn<int>("measured");
    QTest::addColumn<int>("reported");
    QTest::addColumn<bool>("passed");
    // Limits as in limitsBeyondTable; with F = 1 they are E ± 20 up to 200 ml and E ± 10 % above. The band is
    // chosen by the expected value after scaling: below 45, 45–69, 70–119, 120–269, 270–519, 520–1199.
    QTest::newRow("119.5/1.32: 150 above 147, in the band 100-500 of 119")
        << 119.5f << 1.32f << 150 << 150 << false;
    QTest::newRow("119.5/1.32: 600 above the band 100-500 of 119") << 119.5f << 1.32f << 600 << 9000 << false;
    QTest::newRow("119.5/1.32: 110 inside 94-147") << 119.5f << 1.32f << 110 << 110 << true;
    QTest::newRow("44: 201 above 64 and the band 24-200") << 44.0f << 1.0f << 201 << 9000 << false;
    QTest::newRow("45: 201 above 65, in the band 50-330") << 45.0f << 1.0f << 201 << 201 << false;
    QTest::newRow("69: 95 above 89, in the band 50-330") << 69.0f << 1.0f << 95 << 95 << false;
    QTest::newRow("70: 95 above 90, below the band 100-500") << 70.0f << 1.0f << 95 << 9000 << false;
    QTest::newRow("70: 400 above 90, in the band 100-500") << 70.0f << 1.0f << 400 << 400 << false;
    QTest::newRow("119: 200 above 139, in the band 100-500") << 119.0f << 1.0f << 200 << 200 << false;
    QTest::newRow("120: 200 above 140, below the band 230-900") << 120.0f << 1.0f << 200 << 9000 << false;
    QTest::newRow("269: 1000 above 296 and the band 230-900") << 269.0f << 1.0f << 1000 << 9000 << false;
    QTest::newRow("270: 1000 above 297, in the band 500-1650") << 270.0f << 1.0f << 1000 << 1000 << false;
    QTest::newRow("519: 30 below 467 and the band 500-1650") << 519.0f << 1.0f << 30 << 9000 << false;
    QTest::newRow("520: 30 below 468, in the band 24-2200") << 520.0f << 1.0f << 30 << 30 << false;
    QTest::newRow("1199: 2200 above 1319, at the top of 24-2200") << 1199.0f << 1.0f << 2200 << 2200 << false;
    QTest::newRow("1200: 2000 above 1320, no band") << 1200.0f << 1.0f << 2000 << 9000 << false;
    QTest::newRow("1200: 1320 at the upper limit") << 1200.0f << 1.0f << 1320 << 1320 << true;
}

void PhantomAnalysisTest::judgingBeyondTable() {
    QFETCH(float, expectedVolume);
    QFETCH(float, scaleFactor);
    QFETCH(int, measured);
    QFETCH(int, reported);
    QFETCH(bool, passed);
    const Verdict verdict = JudgeSlice(ComputeVolumeLimits(expectedVolume, scaleFactor), measured, false);
    QCOMPARE(verdict.reportedVolume, reported);
    QCOMPARE(verdict.passed, passed);
}

void PhantomAnalysisTest::tracedBox_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("leftHalfWidth");
    QTest::addColumn<int>("rightHalfWidth");
    QTest::addColumn<int>("boundaryRow");
    QTest::addColumn<int>("measured");
    // 600 columns, centre 300. Each side is traced to one column past the box (response 34) or to span + 3
    // columns; the points lie 3 rows below the box's top. The measurement is 4/3 π ((C + D) / 2 × P)³ with
    // P = 16.43 / height; against 1000 ml at 1.56 (band 24–2200) it is reported as measured.
    // Window rows 128–185; θ ≈ 255 × 23/59 = 99. Span round(216.19) = 216; 4/3 π (219 P)³ = 1764.45.
    QTest::newRow("480 rows, band across, to both ends of the span")
        << 480 << 133 << 155 << 0 << 599 << 219 << 219 << 136 << 1764;
    // Window 137–198; θ ≈ 255 × 25/63 = 101. Span round(230.60) = 231; 4/3 π (234 P)³ = 1773.53.
    QTest::newRow("512 rows, to both ends of the span")
        << 512 << 142 << 166 << 0 << 599 << 234 << 234 << 145 << 1774;
    // Window 135–196; θ ≈ 101. Span round(227.90) = 228; 4/3 π (231 P)³ = 1767.61.
    QTest::newRow("506 rows, to both ends of the span")
        << 506 << 140 << 164 << 0 << 599 << 231 << 231 << 143 << 1768;
    // Window 100–145, the band below the air rows; θ ≈ 255 × 18/47 = 98. Span round(168.90) = 169;
    // 4/3 π (172 P)³ = 1792.64.
    QTest::newRow("375 rows, to both ends of the span")
        << 375 << 107 << 124 << 0 << 599 << 172 << 172 << 110 << 1793;
    // Window 129–187; θ ≈ 255 × 23/60 = 98. Left to column 99 (C = 201), right to the span's end
    // round(217.99) + 3 = 221; 4/3 π (211 P)³ = 1539.26.
    QTest::newRow("484 rows, a box edge on the left, the span's end on the right")
        << 484 << 134 << 156 << 100 << 599 << 201 << 221 << 137 << 1539;
    // C = 300 − 116; 4/3 π (202 P)³ = 1350.58.
    QTest::newRow("484 rows, a box edge at column 117, the span's end on the right")
        << 484 << 134 << 156 << 117 << 599 << 184 << 221 << 137 << 1351;
    // Window 91–131; θ ≈ 255 × 16/42 = 97. C = 300 − 199, D = 381 − 300; 4/3 π (91 P)³ = 353.07.
    QTest::newRow("341 rows, box edges on both sides")
        << 341 << 107 << 122 << 200 << 380 << 101 << 81 << 110 << 353;
    // C = 300 − 179, D = 401 − 300; 4/3 π (111 P)³ = 640.78.
    QTest::newRow("341 rows, a wider box") << 341 << 107 << 122 << 180 << 400 << 121 << 101 << 110 << 641;
    // Window 84–121 with the box from row 107 on down: θ ≈ (509.7 + 13 × 254.87) / 39 = 98.
    // C = 300 − 179, D = 401 − 300; 4/3 π (111 P)³ = 820.69.
    QTest::newRow("314 rows, box edges on both sides")
        << 314 << 107 << 300 << 180 << 400 << 121 << 101 << 110 << 821;
}

void PhantomAnalysisTest::tracedBox() {
    QFETCH(int, height);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, leftHalfWidth);
    QFETCH(int, rightHalfWidth);
    QFETCH(int, boundaryRow);
    QFETCH(int, measured);
    constexpr int width = 600;
    constexpr int centre = 300;
    const SyntheticSlice slice = BoxSlice(height, width, top, bottom, left, right);
    std::vector<uint8_t> marked(slice.pixels.size());
    const SliceResult result = Analyse(slice.input(1000.0f, 1.56f), marked.data());
    QCOMPARE(result.reportedVolume, measured);
    QCOMPARE(std::bit_cast<uint32_t>(result.offCentreMm),
             std::bit_cast<uint32_t>(OffCentreMm(height, 1.56f, leftHalfWidth, rightHalfWidth)));
    QCOMPARE(result.tiltDegrees, 0.0f); // both sides end on the same row

    // Every traced column carries a marker on the three rows around its point, and no other column does.
    const int firstMarked = centre - leftHalfWidth;
    const int lastMarked = centre + rightHalfWidth;
    for (int r = boundaryRow - 1; r <= boundaryRow + 1; ++r) {
        for (int c = 0; c < width; ++c) {
            const bool inBox = r >= top && r <= bottom && c >= left && c <= right;
            const uint8_t expected = c >= firstMarked && c <= lastMarked ? 2 : inBox ? 1 : 0;
            if (marked[static_cast<size_t>(r) * width + static_cast<size_t>(c)] != expected)
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: %3 instead of %4")
                                     .arg(r)
                                     .arg(c)
                                     .arg(marked[static_cast<size_t>(r) * width + static_cast<size_t>(c)])
                                     .arg(expected)));
        }
    }
}

void PhantomAnalysisTest::narrowSliceAfterWideOne() {
    // A band across 768 columns, then the same band across 340: the second trace must not run on into what
    // the first slice left past column 339.
    const SliceResult wide = Analyse(BoxSlice(480, 768, 133, 155, 0, 767).input(1000.0f, 1.56f));
    QCOMPARE(wide.reportedVolume, 1764); // both sides to the span's ends, as with 600 columns
    const SliceResult narrow = Analyse(BoxSlice(480, 340, 133, 155, 0, 339).input(1000.0f, 1.56f));
    // Centre 170: left to column −1 (C = 171), right to column 340 (D = 170); 4/3 π (170 P)³ = 825.32.
    QCOMPARE(narrow.reportedVolume, 825);
    QCOMPARE(std::bit_cast<uint32_t>(narrow.offCentreMm),
             std::bit_cast<uint32_t>(OffCentreMm(480, 1.56f, 171, 170)));
    QCOMPARE(narrow.tiltDegrees, 0.0f);
}

void PhantomAnalysisTest::traceBeyondTheLastColumnLeavesThePaddingAlone_data() {
    QTest::addColumn<int>("stride");
    QTest::newRow("padded rows") << 348;
    // The bytes past a row's last column are the next row's first ones.
    QTest::newRow("tight rows") << 340;
}

// The band of 340 columns is traced right to column 340, one past the last: that point counts for the width
// but has no pixel in the picture, which the analysis writes in place.
void PhantomAnalysisTest::traceBeyondTheLastColumnLeavesThePaddingAlone() {
    QFETCH(int, stride);
    SyntheticSlice slice = MakeUniformSlice(480, 340, stride, 0);
    PaintBox(slice, 133, 155, 0, 339, 255);
    std::vector<uint8_t> marked(slice.pixels.size(), 0x77);
    const SliceResult result = Analyse(slice.input(1000.0f, 1.56f), marked.data());
    QCOMPARE(result.reportedVolume, 825); // as without a picture, see narrowSliceAfterWideOne
    for (int32_t r = 0; r < 480; ++r) {
        const uint8_t* row = marked.data() + static_cast<ptrdiff_t>(r) * stride;
        for (int32_t c = 340; c < stride; ++c)
            QCOMPARE(row[c], uint8_t(0x77));
        // Boundary markers lie right of column 0: one there has run over from the row above.
        QVERIFY(row[0] != 2);
    }
}

void PhantomAnalysisTest::analysedInPlace_data() {
    QTest::addColumn<bool>("phantom");
    QTest::newRow("phantom") << true;
    // Bytes of every value up to the borders, where the binary pixels written first would change the
    // smoothed values that still read them.
    QTest::newRow("random bytes") << false;
}

// The marked picture may be the slice itself: no pixel may be overwritten before it is read.
void PhantomAnalysisTest::analysedInPlace() {
    QFETCH(bool, phantom);
    SyntheticSlice slice = MakePhantomSlice(480, 600, 600, ShapeForVolume(250, 480, 600, 8), 8);
    if (!phantom) {
        std::mt19937 random(8);
        for (uint8_t& p : slice.pixels)
            p = static_cast<uint8_t>(random() & 0xFF);
    }
    for (const KernelPath path : {KernelPath::Best, KernelPath::Baseline}) {
        SetKernelPath(path);
        std::vector<uint8_t> marked(slice.pixels.size(), 0);
        const SliceResult apart = Analyse(slice.input(250.0f, 1.32f), marked.data());
        SyntheticSlice same = slice;
        const SliceResult inPlace = Analyse(same.input(250.0f, 1.32f), same.pixels.data());
        SetKernelPath(KernelPath::Best);
        QCOMPARE(inPlace.reportedVolume, apart.reportedVolume);
        QCOMPARE(inPlace.passed, apart.passed);
        QCOMPARE(std::bit_cast<uint32_t>(inPlace.offCentreMm), std::bit_cast<uint32_t>(apart.offCentreMm));
        QVERIFY(same.pixels == marked);
    }
}

void PhantomAnalysisTest::oneAirPixel_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("reported");
    QTest::addColumn<bool>("passed");
    // An 11 × 11 patch of 255 whose top-left pixel is (top, left); the rows name the one pixel of it that
    // lies in an air window (rows 100–104, columns 190–199 and 315–324).
    QTest::newRow("row 100, column 190 only") << 90 << 180 << 9999 << false;
    QTest::newRow("row 104, column 199 only") << 104 << 199 << 9999 << false;
    QTest::newRow("row 100, column 315 only") << 90 << 305 << 9999 << false;
    QTest::newRow("row 104, column 324 only") << 104 << 324 << 9999 << false;
    QTest::newRow("row 99, column 189: outside") << 89 << 179 << 173 << true;
    QTest::newRow("row 105, column 325: outside") << 105 << 325 << 173 << true;
}

void PhantomAnalysisTest::oneAirPixel() {
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(int, reported);
    QFETCH(bool, passed);
    // The band (θ ≈ 99, as in tracedBox) is traced from column 199 to 401: 4/3 π (101 P)³ = 173.08, inside
    // 153–193 for 173 ml. With that threshold the patch's binary picture is the patch itself.
    SyntheticSlice slice = BoxSlice(480, 600, 133, 155, 200, 400);
    PaintBox(slice, top, top + 10, left, left + 10, 255);
    const SliceResult result = Analyse(slice.input(173.0f, 1.0f));
    QCOMPARE(result.reportedVolume, reported);
    QCOMPARE(result.passed, passed);
}

void PhantomAnalysisTest::oneSideTraced_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("reported");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<double>("offCentreMm");
    QTest::addColumn<double>("tiltDegrees");
    // A dark slice with one bright pixel at (127, 300) and a box of 255 on rows top to top + 40. The pixel
    // sets θ to (21.2 + 7.1) / 59 = 0.48, so the binary picture is every pixel within 2 of a bright one; it
    // gives the centre column no point (response 15). The side without the box misses 21 times and keeps
    // C = 0 and its first row (128 + 186) / 2 = 157. The box's side misses from the centre up to one column
    // before its binary edge and then finds points 3 rows below its binary top, on row max(131, top + 1).
    // P = 16.43 / 480; judged against 25 ml (5–45, band 24–200).
    // D = 403 − 300: 4/3 π (51 P)³ = 22.28; 1030 P = 35.256 mm; atan(26 / 103) = 14.167°.
    QTest::newRow("right side only, points on the first searched row")
        << 130 << 310 << 400 << 22 << true << 35.256 << 14.167;
    QTest::newRow("left side only, points on the first searched row")
        << 130 << 200 << 290 << 22 << true << 35.256 << 14.167;
    // The centre column's miss sets the previous row to 131, so the first point, on row 151 in column 307,
    // is a jump: D = 7, 4/3 π (3 P)³ = 0.005 (below the band); 70 P = 2.396 mm; atan(6 / 7) = 40.601°.
    QTest::newRow("right side only, points 20 rows below the first searched row")
        << 150 << 310 << 400 << 9000 << false << 2.396 << 40.601;
}

void PhantomAnalysisTest::oneSideTraced() {
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, reported);
    QFETCH(bool, passed);
    QFETCH(double, offCentreMm);
    QFETCH(double, tiltDegrees);
    SyntheticSlice slice = MakeUniformSlice(480, 600, 600, 0);
    slice.pixels[127 * 600 + 300] = 255;
    PaintBox(slice, top, top + 40, left, right, 255);
    const SliceResult result = Analyse(slice.input(25.0f, 1.0f));
    QCOMPARE(result.reportedVolume, reported);
    QCOMPARE(result.passed, passed);
    // The hand values carry three decimals.
    QVERIFY2(std::abs(result.offCentreMm - offCentreMm) < 0.001,
             qPrintable(QString::number(result.offCentreMm)));
    QVERIFY2(std::abs(result.tiltDegrees - tiltDegrees) < 0.001,
             qPrintable(QString::number(result.tiltDegrees)));
}

void PhantomAnalysisTest::traceMissesOverSeveralGaps_data() {
    QTest::addColumn<std::vector<int>>("blocks"); // left columns of the blocks
    QTest::addColumn<int>("halfWidth");
    QTest::addColumn<int>("unreached"); // a column with points that the trace must not reach
    // From column 300 leftwards the first block gives points at 300 to 296. Between two blocks k empty
    // columns apart, k − 2 columns miss (the two next to a block see 34 of it).
    // Gaps of 10 (295–286) and 10 (276–267) are 20 misses, with points 285–277 and 266–258 after them; in
    // the third gap (257–255) the 21st miss ends the trace: 300 − 258 = 42.
    QTest::newRow("gaps of 10, 10 and 3") << std::vector<int>{297, 278, 259, 247} << 42 << 250;
    QTest::newRow("gaps of 10, 10 and 10") << std::vector<int>{297, 278, 259, 240} << 42 << 243;
    // Gaps of 5 (295–291), 8 (281–274) and 7 (264–258) are 20 misses: points to 249, then the 21st miss.
    QTest::newRow("gaps of 5, 8 and 7, the 20th miss allowed")
        << std::vector<int>{297, 283, 266, 250, 220} << 300 - 249 << 223;
}

void PhantomAnalysisTest::traceMissesOverSeveralGaps() {
    QFETCH(std::vector<int>, blocks);
    QFETCH(int, halfWidth);
    QFETCH(int, unreached);
    picture.reset(480, 600);
    FillBlocks(picture, blocks);
    const TraceResult left = TraceEdge(-1, picture, RowStart, RowEnd, Span);
    QCOMPARE(left.halfWidth, halfWidth);
    QCOMPARE(left.lastRow, 132);
    QCOMPARE(picture.at(132, 300 - halfWidth), uint8_t(2));
    QCOMPARE(picture.at(132, unreached), uint8_t(1));
}

void PhantomAnalysisTest::traceMissSetsPreviousRow_data() {
    QTest::addColumn<int>("centreBlockTop"); // 0: none
    QTest::addColumn<int>("blockTop");
    QTest::addColumn<int>("blockLeft");
    QTest::addColumn<int>("halfWidth");
    QTest::addColumn<int>("lastRow");
    // A block of rows top to top + 6 gives points on row top + 3. A miss compares and sets the first searched
    // row, 131.
    // No point in columns 300–298: the point of column 297 (next to the block) on row 153 is 22 rows from
    // 131, a jump that ends the trace after counting it.
    QTest::newRow("centre column without a point") << 0 << 150 << 290 << 3 << 153;
    // Points on row 136 in columns 300–296 (5 from 131: no jump), misses in 295–288 set 131, and the point of
    // column 287 on row 140 is 9 from 131: a jump, although it is only 4 from the last point.
    QTest::newRow("a gap between points on rows 136 and 140") << 133 << 137 << 280 << 13 << 140;
}

void PhantomAnalysisTest::traceMissSetsPreviousRow() {
    QFETCH(int, centreBlockTop);
    QFETCH(int, blockTop);
    QFETCH(int, blockLeft);
    QFETCH(int, halfWidth);
    QFETCH(int, lastRow);
    picture.reset(480, 600);
    if (centreBlockTop != 0) FillRect(picture, centreBlockTop, centreBlockTop + 6, 297, 303);
    FillRect(picture, blockTop, blockTop + 6, blockLeft, blockLeft + 6);
    const TraceResult left = TraceEdge(-1, picture, RowStart, RowEnd, Span);
    QCOMPARE(left.halfWidth, halfWidth);
    QCOMPARE(left.lastRow, lastRow);
    QCOMPARE(picture.at(lastRow, 300 - halfWidth), uint8_t(0)); // the jumping column gets no marker
}

void PhantomAnalysisTest::traceThreshold_data() {
    QTest::addColumn<int>("secondPixelRow");
    QTest::addColumn<int>("halfWidth");
    // A block on rows 129–140 of columns 297–303 gives points on row 132 in columns 300–296. Column 295 sees
    // the block's columns 297 and 298 on all 7 rows around rows 132–137 (7 + 12 = 19), and the pixels (131,
    // 296) and (secondPixelRow, 296) one column to its right, weighted 4 − max(|dr|, 1).
    // Rows 131 and 135: at rows 132, 133 and 134 the pair adds 3 + 1, 2 + 2, 1 + 3: at most 23, no point.
    QTest::newRow("best response 23") << 135 << 4;
    // Rows 131 and 134: at row 132 the pair adds 3 + 2, so 24, a point.
    QTest::newRow("best response 24") << 134 << 5;
}

void PhantomAnalysisTest::traceThreshold() {
    QFETCH(int, secondPixelRow);
    QFETCH(int, halfWidth);
    picture.reset(480, 600);
    FillRect(picture, 129, 140, 297, 303);
    picture.at(131, 296) = 1;
    picture.at(secondPixelRow, 296) = 1;
    const TraceResult left = TraceEdge(-1, picture, RowStart, RowEnd, Span);
    QCOMPARE(left.halfWidth, halfWidth);
    QCOMPARE(left.lastRow, 132);
}

void PhantomAnalysisTest::traceColumnZeroIsAMiss() {
    // 40 columns, centre 20, span 30: a band on rows 129–135 gives points on row 132 from column 20 down to
    // column −1 (columns 0–2 seen from the right, 34). Columns 0 and −1 count as misses and get no marker.
    picture.reset(480, 40);
    FillRect(picture, 129, 135, 0, 39);
    const TraceResult left = TraceEdge(-1, picture, RowStart, RowEnd, 30);
    QCOMPARE(left.halfWidth, 21);
    QCOMPARE(left.lastRow, 132);
    for (int r = 131; r <= 133; ++r) {
        QCOMPARE(picture.at(r, 1), uint8_t(2));
        QCOMPARE(picture.at(r, 0), uint8_t(1));
    }
}

QTEST_GUILESS_MAIN(PhantomAnalysisTest)
#include "tst_phantom_analysis.moc"
