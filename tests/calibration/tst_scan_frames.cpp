/*
 * Checks how the frames of a scan are stored, merged into slices and judged, using tiny synthetic
 * frames. StoreFrame copies a frame into its slot of the global FrameStore, BuildSlice merges four
 * slots into one slice picture, and EvaluateScan and ApplyCrossSliceRules turn the slices into a
 * verdict. FrameStore outlives each test, so a test either calls ClearSlots first or overwrites
 * every slot before it looks at the result. A test with a _data method runs once for each row of
 * that table.
 */
#include "calibration/CalibrationResults.h"
#include "calibration/ScanFrames.h"
#include "calibration/ScanOutcome.h"

#include <QTest>

#include <vector>

using namespace ScanFrames;

// Lets a data table carry a std::vector<int32_t> in a column and QFETCH read it back. The macro
// specialises a Qt template, so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::vector<int32_t>)

namespace {

// The description carries a pointer to the pixels, so the caller's buffer must still exist when
// StoreFrame reads it. bytesPerRow may exceed width when rows are padded, as with 3 pixels in rows
// of 4 bytes.
CoreDibDescription FrameOf(uint8_t* pixels, int32_t width, int32_t height, int32_t bytesPerRow) {
    return CoreDibDescription{width, height, bytesPerRow, 8, pixels};
}

// Every frame of the scan filled with one value; geometry 4 bytes × 2 rows.
void FillScan(const std::array<uint8_t, 4>& perFrameOfSlice1) {
    // Removes what an earlier test left in the slots, so that the mean depends on nothing but the
    // values given here.
    ClearSlots();
    std::vector<uint8_t> pixels(8);
    for (int f = 1; f <= FrameCount; ++f) {
        // Frames 1 to 4 make up slice 1, so frame f takes entry f − 1. From frame 5 on the pixels
        // are zero, so a slice built from the wrong frames would show a different mean.
        std::fill(pixels.begin(), pixels.end(), f <= 4 ? perFrameOfSlice1[size_t(f - 1)] : uint8_t(0));
        QVERIFY(StoreFrame(f, FrameOf(pixels.data(), 4, 2, 4)));
    }
}

// A slice result with just the two inputs that the cross-slice table varies, the slice's own
// verdict and its volume; the rest stays null or zero.
SliceResult Judged(bool passed, int32_t volume) {
    return SliceResult{passed, nullptr, volume, 0.0f, 0.0f};
}

} // namespace

class TestScanFrames : public QObject {
    Q_OBJECT
private slots:
    void sliceIsTheRoundedWeightedMean_data();
    void sliceIsTheRoundedWeightedMean();
    void sliceRowsAreReversed();
    void greyToBitmapKeepsTheLowEightBits_data();
    void greyToBitmapKeepsTheLowEightBits();
    void framesThatDoNotFitAreNotStored_data();
    void framesThatDoNotFitAreNotStored();
    void crossSliceRules_data();
    void crossSliceRules();
    void onlyACompleteScanOfOneGeometryIsJudged_data();
    void onlyACompleteScanOfOneGeometryIsJudged();
    void clearingTheSlotsForgetsTheFrames();
};

// The rows fit weights of 1, 3, 3 and 1 eighths, rounded to nearest with halves going up. For 0
// 255 255 0 that is 6 × 255 / 8 = 191.25, so 191; one inner 1 gives 0.375, so 0; two give 0.75, so
// 1; an outer 4 gives exactly 0.5, so 1.
void TestScanFrames::sliceIsTheRoundedWeightedMean_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("mean");
    QTest::addRow("0 255 255 0") << 0 << 255 << 255 << 0 << 191;
    QTest::addRow("all 255") << 255 << 255 << 255 << 255 << 255;
    QTest::addRow("lone 1 first") << 1 << 0 << 0 << 0 << 0;
    QTest::addRow("lone 1 last") << 0 << 0 << 0 << 1 << 0;
    QTest::addRow("lone 1 inner rounds down") << 0 << 1 << 0 << 0 << 0;
    QTest::addRow("two inner ones round up") << 0 << 1 << 1 << 0 << 1;
    QTest::addRow("4 rounds to half") << 4 << 0 << 0 << 0 << 1;
}

void TestScanFrames::sliceIsTheRoundedWeightedMean() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, d);
    QFETCH(int, mean);
    FillScan({uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)});
    std::vector<uint8_t> slice(SlotBytes);
    BuildSlice(FrameStore, 1, slice.data());
    for (int r = 0; r < 2; ++r) {
        // Slice rows lie SliceStride bytes apart, whatever the frame's own row width: the second
        // row starts at slice[SliceStride], not at slice[4].
        for (int x = 0; x < 4; ++x)
            QCOMPARE(int(slice[size_t(r * SliceStride + x)]), mean);
    }
}

void TestScanFrames::sliceRowsAreReversed() {
    ClearSlots();
    // Frame rows are stored bottom-up: memory row r becomes picture row height − 1 − r.
    std::vector<uint8_t> pixels{10, 11, 12, 0, 20, 21, 22, 0, 30, 31, 32, 0};
    // Frames 5 to 8 belong to slice 2. All four hold the same pixels, so the weighted mean leaves
    // each value as it is and the order of the rows is the one thing that can change.
    for (int f = 5; f <= 8; ++f)
        QVERIFY(StoreFrame(f, FrameOf(pixels.data(), 3, 3, 4)));
    std::vector<uint8_t> slice(SlotBytes);
    BuildSlice(FrameStore, 2, slice.data());
    // Three pixels per row plus one padding byte of 0. Memory row 2 (30, 31, 32) must come out
    // first and memory row 0 (10, 11, 12) last, while the order within a row stays.
    const uint8_t expected[3][4] = {{30, 31, 32, 0}, {20, 21, 22, 0}, {10, 11, 12, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int x = 0; x < 4; ++x)
            QCOMPARE(slice[size_t(r * SliceStride + x)], expected[r][x]);
    }
}

// The product of gain and value is cut to its low byte, not clamped at 255. 127 × 128 = 16256 = 63
// × 256 + 128 leaves 128, and 127 × 255 = 32385 = 126 × 256 + 129 leaves 129.
void TestScanFrames::greyToBitmapKeepsTheLowEightBits_data() {
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("grey");
    QTest::addRow("0") << 127 << 0 << 0;
    QTest::addRow("1") << 127 << 1 << 127;
    QTest::addRow("2") << 127 << 2 << 254;
    QTest::addRow("128 wraps") << 127 << 128 << 128;
    QTest::addRow("255 wraps") << 127 << 255 << 129;
    QTest::addRow("gain 1") << 1 << 200 << 200;
}

void TestScanFrames::greyToBitmapKeepsTheLowEightBits() {
    QFETCH(int, gain);
    QFETCH(int, value);
    QFETCH(int, grey);
    // Two rows of three pixels in a stride of five; the padding bytes must not be read as pixels.
    std::vector<uint8_t> pixels(10, 77);
    for (std::ptrdiff_t r = 0; r < 2; ++r)
        std::fill_n(pixels.begin() + r * 5, 3, uint8_t(value));
    // A filler that no expected pixel equals, so a pixel left unwritten, or a fourth byte not set
    // to 0, makes the comparison fail.
    std::vector<uint32_t> target(6, 0xdeadbeef);
    GreyToBitmap(gain, pixels.data(), 2, 3, 5, target.data());
    // The grey is repeated in the three low bytes: 127 must give 0x007f7f7f.
    const uint32_t g = uint32_t(grey);
    for (uint32_t pixel : target)
        QCOMPARE(pixel, g | (g << 8) | (g << 16)); // fourth byte 0
}

// The rows sit on both sides of each limit: frame numbers 1 to 24, at most 480 rows, at most 600
// bytes per row. Zero or negative sizes and a null pixel pointer are refused as well.
void TestScanFrames::framesThatDoNotFitAreNotStored_data() {
    QTest::addColumn<int>("frameNumber");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytesPerRow");
    QTest::addColumn<bool>("nullPixels");
    QTest::addColumn<bool>("stored");
    QTest::addRow("frame 1, full size") << 1 << 480 << 600 << false << true;
    QTest::addRow("frame 24") << 24 << 10 << 8 << false << true;
    QTest::addRow("frame 0") << 0 << 10 << 8 << false << false;
    QTest::addRow("frame 25") << 25 << 10 << 8 << false << false;
    QTest::addRow("no pixel memory") << 3 << 10 << 8 << true << false;
    QTest::addRow("row wider than a slot") << 3 << 10 << 604 << false << false;
    QTest::addRow("more rows than a slot") << 3 << 481 << 8 << false << false;
    QTest::addRow("top-down (negative height)") << 3 << -10 << 8 << false << false;
    QTest::addRow("no rows") << 3 << 0 << 8 << false << false;
    QTest::addRow("negative row width") << 3 << 10 << -8 << false << false;
}

void TestScanFrames::framesThatDoNotFitAreNotStored() {
    QFETCH(int, frameNumber);
    QFETCH(int, height);
    QFETCH(int, bytesPerRow);
    QFETCH(bool, nullPixels);
    QFETCH(bool, stored);
    ClearSlots();
    // Marker values that no row of the table uses. They are set after ClearSlots so that it cannot
    // overwrite them, and a refused frame must leave both as they are; a stored one replaces them
    // with its own geometry.
    FrameStore.frameHeight = 7;
    FrameStore.frameStride = 9;
    // Sized from the absolute values and never empty, so that the rows with a zero or negative
    // size still pass a real buffer and are refused for their size, not for a null pointer. −10
    // rows of 8 bytes give 80 bytes.
    std::vector<uint8_t> pixels(size_t(std::max(1, std::abs(height) * std::abs(bytesPerRow))), 42);
    const CoreDibDescription dib =
        FrameOf(nullPixels ? nullptr : pixels.data(), bytesPerRow, height, bytesPerRow);
    QCOMPARE(StoreFrame(frameNumber, dib), stored);
    QCOMPARE(FrameStore.frameHeight, stored ? height : 7);
    QCOMPARE(FrameStore.frameStride, stored ? bytesPerRow : 9);
    if (stored) {
        QCOMPARE(FrameStore.frames[frameNumber - 1][0], uint8_t(42));
        // For 10 rows of 8 bytes the copy covers bytes 0 to 79, so the last byte checked is 79.
        const std::ptrdiff_t size = std::ptrdiff_t{height} * bytesPerRow;
        QCOMPARE(FrameStore.frames[frameNumber - 1][size - 1], uint8_t(42));
        QCOMPARE(FrameStore.frames[frameNumber - 1][size], uint8_t(0));
    }
}

// A calibration passes when each slice has passed and the volumes strictly increase. Equal or
// swapped neighbours fail the whole calibration but leave their cells at passed, because no single
// slice is to blame. A failed slice with 9999 is shown as air; failed slices with 9000 or 130 are
// shown as out of range.
void TestScanFrames::crossSliceRules_data() {
    QTest::addColumn<std::vector<int32_t>>("volumes");
    QTest::addColumn<std::vector<int32_t>>("passed"); // 1 or 0 per slice
    QTest::addColumn<bool>("calibrationPassed");
    QTest::addColumn<std::vector<int32_t>>("cells"); // 0 passed, 1 air, 2 out of range

    using V = std::vector<int32_t>;
    QTest::addRow("all pass, increasing")
        << V{25, 50, 100, 250, 500, 1000} << V{1, 1, 1, 1, 1, 1} << true << V{0, 0, 0, 0, 0, 0};
    QTest::addRow("equal neighbours")
        << V{25, 50, 50, 250, 500, 1000} << V{1, 1, 1, 1, 1, 1} << false << V{0, 0, 0, 0, 0, 0};
    QTest::addRow("slices 1 and 2 out of order are not exchanged")
        << V{40, 35, 100, 250, 500, 1000} << V{1, 1, 1, 1, 1, 1} << false << V{0, 0, 0, 0, 0, 0};
    QTest::addRow("air") << V{25, 50, 9999, 250, 500, 1000} << V{1, 1, 0, 1, 1, 1} << false
                         << V{0, 0, 1, 0, 0, 0};
    QTest::addRow("implausible") << V{25, 9000, 100, 250, 500, 1000} << V{1, 0, 1, 1, 1, 1} << false
                                 << V{0, 2, 0, 0, 0, 0};
    QTest::addRow("outside the limits, reported as measured")
        << V{25, 50, 130, 250, 500, 1000} << V{1, 1, 0, 1, 1, 1} << false << V{0, 0, 2, 0, 0, 0};
}

void TestScanFrames::crossSliceRules() {
    QFETCH(std::vector<int32_t>, volumes);
    QFETCH(std::vector<int32_t>, passed);
    QFETCH(bool, calibrationPassed);
    QFETCH(std::vector<int32_t>, cells);
    std::array<SliceResult, 6> results{};
    for (size_t i = 0; i < 6; ++i)
        results[i] = Judged(passed[i] != 0, volumes[i]);
    const CrossSliceOutcome outcome = ApplyCrossSliceRules(results);
    QCOMPARE(outcome.calibrationPassed, calibrationPassed);
    // The reported volumes must equal the measured ones in every row, also where a slice failed or
    // two volumes are out of order.
    for (size_t i = 0; i < 6; ++i) {
        QCOMPARE(outcome.reportedVolumes[i], volumes[i]);
        QCOMPARE(int(outcome.cells[i]), int(cells[i]));
    }
}

// framesArrived counts frames that share one geometry, not all frames stored. One odd frame gives
// 23 whether it is frame 5 or frame 24, so the frame stored last does not decide which geometry
// counts; two equal halves give 12.
void TestScanFrames::onlyACompleteScanOfOneGeometryIsJudged_data() {
    QTest::addColumn<std::vector<int32_t>>("missing");   // frames that never arrive
    QTest::addColumn<std::vector<int32_t>>("otherSize"); // frames of 6 × 3 instead of 8 × 2
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("framesArrived");
    using V = std::vector<int32_t>;
    QTest::addRow("all 24") << V{} << V{} << true << 24;
    QTest::addRow("frame 24 missing") << V{24} << V{} << false << 23;
    QTest::addRow("six missing") << V{2, 7, 11, 14, 20, 23} << V{} << false << 18;
    QTest::addRow("one of another size") << V{} << V{5} << false << 23;
    QTest::addRow("the last of another size") << V{} << V{24} << false << 23;
    QTest::addRow("half and half") << V{} << V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << false << 12;
    QTest::addRow("none") << V{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                               13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}
                          << V{} << false << 0;
}

void TestScanFrames::onlyACompleteScanOfOneGeometryIsJudged() {
    QFETCH(std::vector<int32_t>, missing);
    QFETCH(std::vector<int32_t>, otherSize);
    QFETCH(bool, complete);
    QFETCH(int, framesArrived);
    ClearSlots();
    std::vector<uint8_t> pixels(16, 200);
    for (int f = 1; f <= FrameCount; ++f) {
        if (std::find(missing.begin(), missing.end(), f) != missing.end()) continue;
        const bool other = std::find(otherSize.begin(), otherSize.end(), f) != otherSize.end();
        // The other size has the same 2 rows but 6 bytes per row instead of 8, so the row width
        // alone tells the two apart. It reads 12 of the 16 bytes in the buffer.
        QVERIFY(StoreFrame(f, other ? FrameOf(pixels.data(), 6, 2, 6) : FrameOf(pixels.data(), 8, 2, 8)));
    }
    const ScanOutcome outcome = EvaluateScan(FrameStore);
    QCOMPARE(outcome.complete, complete);
    QCOMPARE(outcome.framesArrived, framesArrived);
    if (!complete) {
        QVERIFY(!outcome.passed());
        for (const SliceResult& slice : outcome.slices)
            QVERIFY(!slice.picture); // nothing analysed
        return;
    }
    QCOMPARE(outcome.width, 8);
    QCOMPARE(outcome.height, 2);
    // Far too small for a phantom: every slice analysed and judged implausible.
    const CrossSliceOutcome judged = ApplyCrossSliceRules(outcome.slices);
    // Applying the rules again to the returned slices must give the volumes that EvaluateScan
    // stored in its own judgement, so both are known to come from the same slices.
    for (size_t i = 0; i < outcome.slices.size(); ++i) {
        QVERIFY(outcome.slices[i].picture);
        QCOMPARE(outcome.judged.reportedVolumes[i], judged.reportedVolumes[i]);
        QCOMPARE(int(outcome.judged.cells[i]), int(SliceCell::OutOfRange));
    }
    QVERIFY(!outcome.passed());
}

void TestScanFrames::clearingTheSlotsForgetsTheFrames() {
    std::vector<uint8_t> pixels(16, 200);
    // No ClearSlots is needed before this loop, as it overwrites every slot.
    for (int f = 1; f <= FrameCount; ++f)
        QVERIFY(StoreFrame(f, FrameOf(pixels.data(), 8, 2, 8)));
    QVERIFY(EvaluateScan(FrameStore).complete);
    // A new scan starts from nothing: the frames of the one before do not count.
    ClearSlots();
    QCOMPARE(EvaluateScan(FrameStore).framesArrived, 0);
    // A single frame after clearing must count as 1; if an old slot had survived, the count would
    // be higher.
    QVERIFY(StoreFrame(3, FrameOf(pixels.data(), 8, 2, 8)));
    QCOMPARE(EvaluateScan(FrameStore).framesArrived, 1);
}

// Starts a QCoreApplication without a GUI, so this test needs no display; nothing here paints or
// loads fonts.
QTEST_GUILESS_MAIN(TestScanFrames)
#include "tst_scan_frames.moc"
