// The smoothing that shares each pixel's products against the row-block smoothing it replaced: every
// smoothed float, bit for bit, and every binary pixel at thresholds that sit exactly on smoothed values, on
// both code paths, for random and extreme pictures.

#include "calibration/PhantomAnalysisDetail.h"
#include "tests/calibration/RowBlockSmoothing.h"
#include "tests/calibration/SyntheticSlices.h"

#include <QByteArray>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace PhantomAnalysisDetail;

namespace {

// Whole blocks of the row-block smoothing run past the used columns: its values need that much room.
constexpr int32_t ReferenceStride = MaxCols + 96;

BinaryPicture referenceBinary;
BinaryPicture binaryUnderTest;

QByteArray Pixels(const SyntheticSlice& slice) {
    return {reinterpret_cast<const char*>(slice.pixels.data()), static_cast<qsizetype>(slice.pixels.size())};
}

SyntheticSlice RandomBytes(int32_t height, int32_t width, int32_t stride, uint32_t seed) {
    SyntheticSlice slice = MakeUniformSlice(height, width, stride, 0);
    std::mt19937 random(seed);
    for (uint8_t& p : slice.pixels)
        p = static_cast<uint8_t>(random() & 0xFF);
    return slice;
}

SyntheticSlice Checkerboard(int32_t height, int32_t width, int32_t square) {
    SyntheticSlice slice = MakeUniformSlice(height, width, width, 0);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            if ((r / square + c / square) % 2 == 0) slice.pixels[size_t(r) * size_t(width) + size_t(c)] = 255;
    return slice;
}

SyntheticSlice BrightPixel(int32_t height, int32_t width, int32_t row, int32_t col) {
    SyntheticSlice slice = MakeUniformSlice(height, width, width, 0);
    slice.pixels[size_t(row) * size_t(width) + size_t(col)] = 255;
    return slice;
}

void AddRow(const char* name, const SyntheticSlice& slice) {
    QTest::newRow(name) << Pixels(slice) << slice.height << slice.width << slice.stride;
}

} // namespace

class PhantomSmoothingTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { SetKernelPath(KernelPath::Best); }

    void sameAsRowBlocks_data();
    void sameAsRowBlocks();
};

void PhantomSmoothingTest::sameAsRowBlocks_data() {
    QTest::addColumn<QByteArray>("pixels");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("stride");

    AddRow("random bytes 480x600", RandomBytes(480, 600, 600, 1));
    AddRow("random bytes 512x768", RandomBytes(512, 768, 768, 2));
    AddRow("random bytes 301x333 stride 340", RandomBytes(301, 333, 340, 3));
    AddRow("random bytes 105x325 stride 328", RandomBytes(105, 325, 328, 4));
    // The smallest pictures with a smoothed element, one column or one row beyond that, and ones with none.
    AddRow("random bytes 8x8", RandomBytes(8, 8, 8, 5));
    AddRow("random bytes 9x17", RandomBytes(9, 17, 17, 6));
    AddRow("random bytes 7x40", RandomBytes(7, 40, 40, 7));
    AddRow("random bytes 40x7", RandomBytes(40, 7, 7, 8));
    // Input rows in bands of 60: a last band of one row, one of a few, and many bands; the sums in progress
    // go on from one band to the next.
    AddRow("random bytes 64x40", RandomBytes(64, 40, 40, 13));
    AddRow("random bytes 72x40", RandomBytes(72, 40, 40, 11));
    AddRow("random bytes 200x53 stride 57", RandomBytes(200, 53, 57, 12));
    AddRow("speckle 480x600", MakeNoiseSlice(480, 600, 600, 9));
    AddRow("phantom 480x600", MakePhantomSlice(480, 600, 600, ShapeForVolume(250.0, 480, 600, 10), 10));
    AddRow("all 0", MakeUniformSlice(480, 600, 600, 0));
    AddRow("all 255", MakeUniformSlice(480, 600, 600, 255));
    AddRow("all 255 512x768", MakeUniformSlice(512, 768, 768, 255));
    AddRow("checkerboard of single pixels", Checkerboard(480, 600, 1));
    AddRow("checkerboard of 5-pixel squares", Checkerboard(301, 333, 5));
    // Bright pixels on the border, on the first and last smoothed rows and columns, and just inside them.
    const int32_t h = 480;
    const int32_t w = 600;
    const int32_t places[][2] = {{0, 0},     {0, w - 1},   {h - 1, 0},     {h - 1, w - 1}, {3, 3},
                                 {3, w - 5}, {h - 5, 3},   {h - 5, w - 5}, {1, 300},       {h - 3, 300},
                                 {240, 1},   {240, w - 3}, {5, 5},         {h - 7, w - 7}};
    for (const auto& place : places) {
        const QByteArray name = QByteArray("bright pixel at row ") + QByteArray::number(place[0]) +
                                " column " + QByteArray::number(place[1]);
        AddRow(name.constData(), BrightPixel(h, w, place[0], place[1]));
    }
}

void PhantomSmoothingTest::sameAsRowBlocks() {
    QFETCH(QByteArray, pixels);
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, stride);
    const auto* image = reinterpret_cast<const uint8_t*>(pixels.constData());

    std::vector<float> expected(size_t(height) * ReferenceStride);
    rowblocks::Values(rowblocks::Width::Baseline, image, stride, height, width, expected.data(),
                      ReferenceStride);
    if (rowblocks::Avx2Runs()) {
        // The two widths of the old code agree, so either is the reference.
        std::vector<float> wide(expected.size());
        rowblocks::Values(rowblocks::Width::Avx2, image, stride, height, width, wide.data(), ReferenceStride);
        for (int32_t r = 0; r < height; ++r)
            QVERIFY(std::memcmp(&wide[size_t(r) * ReferenceStride], &expected[size_t(r) * ReferenceStride],
                                sizeof(float) * size_t(width)) == 0);
    }

    // Thresholds on smoothed values and just above them, where a pixel flips with the last bit of a value.
    // Also thresholds that every value or none reaches, the least positive one, and a pixel value and the
    // float below it (the border is compared as bytes).
    std::vector<float> thresholds{0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::denorm_min(),
                                  127.0f,
                                  std::nextafter(127.0f, 0.0f),
                                  256.0f,
                                  std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 random(static_cast<uint32_t>(height * 1000 + width));
    for (int i = 0; i < 3; ++i) {
        const float value =
            expected[size_t(random() % uint32_t(height)) * ReferenceStride + random() % uint32_t(width)];
        thresholds.push_back(value);
        thresholds.push_back(std::nextafter(value, std::numeric_limits<float>::infinity()));
    }

    for (const KernelPath path : {KernelPath::Best, KernelPath::Baseline}) {
        SetKernelPath(path);
        const char* pathName = WideKernelActive() ? "wide" : "baseline";

        // Written at its own tight stride, with a guard after the last row: nothing may land past a row's
        // used columns or past the picture.
        constexpr float Guard = -1.0f;
        std::vector<float> values(size_t(height) * size_t(width) + 64, Guard);
        SmoothedValues(image, stride, height, width, values.data(), width);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c) {
                const float got = values[size_t(r) * size_t(width) + size_t(c)];
                const float want = expected[size_t(r) * ReferenceStride + size_t(c)];
                if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(want))
                    QFAIL(qPrintable(QStringLiteral("%1: value at row %2, column %3 is %4, not %5")
                                         .arg(QLatin1StringView(pathName))
                                         .arg(r)
                                         .arg(c)
                                         .arg(double(got), 0, 'g', 9)
                                         .arg(double(want), 0, 'g', 9)));
            }
        for (size_t i = size_t(height) * size_t(width); i < values.size(); ++i)
            QCOMPARE(values[i], Guard);

        for (const float threshold : thresholds) {
            rowblocks::Threshold(rowblocks::Width::Baseline, image, stride, height, width, threshold,
                                 referenceBinary);
            // Into a caller's picture of the used width, as the analysis writes the marked picture.
            std::vector<uint8_t> picture(size_t(height) * size_t(width) + 64, 0xA5);
            binaryUnderTest.reset(0, 0);
            binaryUnderTest.outside = picture.data();
            binaryUnderTest.outsideStride = width;
            ThresholdSmoothed(image, stride, height, width, threshold, binaryUnderTest);
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < width; ++c)
                    if (picture[size_t(r) * size_t(width) + size_t(c)] != referenceBinary.at(r, c))
                        QFAIL(qPrintable(QStringLiteral("%1: threshold %2, binary pixel differs at row %3, "
                                                        "column %4")
                                             .arg(QLatin1StringView(pathName))
                                             .arg(double(threshold), 0, 'g', 9)
                                             .arg(r)
                                             .arg(c)));
            for (size_t i = size_t(height) * size_t(width); i < picture.size(); ++i)
                QCOMPARE(picture[i], uint8_t(0xA5));

            // Over the slice itself, as the analysis may: every pixel must be read before it is overwritten.
            std::vector<uint8_t> slice(image, image + pixels.size());
            binaryUnderTest.reset(0, 0);
            binaryUnderTest.outside = slice.data();
            binaryUnderTest.outsideStride = stride;
            ThresholdSmoothed(slice.data(), stride, height, width, threshold, binaryUnderTest);
            for (int32_t r = 0; r < height; ++r)
                for (int32_t c = 0; c < width; ++c)
                    if (slice[size_t(r) * size_t(stride) + size_t(c)] != referenceBinary.at(r, c))
                        QFAIL(qPrintable(QStringLiteral("%1: threshold %2 in place, binary pixel differs at "
                                                        "row %3, column %4")
                                             .arg(QLatin1StringView(pathName))
                                             .arg(double(threshold), 0, 'g', 9)
                                             .arg(r)
                                             .arg(c)));
        }
    }
}

QTEST_GUILESS_MAIN(PhantomSmoothingTest)
#include "tst_phantom_smoothing.moc"
