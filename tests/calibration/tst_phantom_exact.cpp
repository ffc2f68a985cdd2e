// The analysis against a literal one-element-at-a-time transcription: every result, every intermediate and
// every byte of the marked picture must be identical, with the wide vector code and with the baseline.

#include "calibration/PhantomAnalysis.h"
#include "calibration/PhantomAnalysisDetail.h"
#include "tests/calibration/PhantomReference.h"
#include "tests/calibration/SyntheticSlices.h"

#include <QTest>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

using namespace PhantomAnalysisDetail;

namespace {

enum class Kind { Phantom, Noise, Uniform };

BinaryPicture binaryUnderTest;

uint32_t Bits(float x) {
    return std::bit_cast<uint32_t>(x);
}

SyntheticSlice MakeSlice(Kind kind, int32_t height, int32_t width, int32_t stride, double volume,
                         uint32_t seed) {
    switch (kind) {
    case Kind::Phantom:
        return MakePhantomSlice(height, width, stride, ShapeForVolume(volume, height, width, seed), seed);
    case Kind::Noise:
        return MakeNoiseSlice(height, width, stride, seed);
    case Kind::Uniform:
        break;
    }
    return MakeUniformSlice(height, width, stride, static_cast<uint8_t>(seed));
}

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__) && !defined(__clang__)
// Asked of the processor directly: AVX2, and an operating system that saves the 256-bit registers.
bool ProcessorRunsAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) return false; // SSE and AVX state
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}
#endif

} // namespace

Q_DECLARE_METATYPE(Kind)

class PhantomExactTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { SetKernelPath(KernelPath::Best); }

    void matchesReference_data();
    void matchesReference();
    void smoothedValuesMatchReference_data();
    void smoothedValuesMatchReference();
    void sphereVolumeMatchesReference();
    void wideKernelRunsWhereTheProcessorHasIt();
};

// Both editions, the 32-bit one too, choose the AVX2 code on a processor that has it, so that the tests above
// compare it with the baseline there.
void PhantomExactTest::wideKernelRunsWhereTheProcessorHasIt() {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__) && !defined(__clang__)
    SetKernelPath(KernelPath::Best);
    QCOMPARE(WideKernelActive(), ProcessorRunsAvx2());
#else
    QSKIP("the wide code is built with GCC for x86 only");
#endif
}

void PhantomExactTest::matchesReference_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("stride");
    QTest::addColumn<double>("volume"); // of the phantom drawn
    QTest::addColumn<int>("slice");     // whose expected volume and scale factor are judged against
    QTest::addColumn<uint>("seed");

    const double volumes[6] = {25, 50, 100, 250, 500, 1000};
    for (int slice = 0; slice < 6; ++slice) {
        for (uint seed = 1; seed <= 4; ++seed) {
            QTest::addRow("phantom 480x600 slice %d seed %u", slice + 1, seed)
                << Kind::Phantom << 480 << 600 << 600 << volumes[slice] << slice << seed;
        }
    }
    QTest::addRow("phantom 300x400 stride 416") << Kind::Phantom << 300 << 400 << 416 << 120.0 << 2 << 11u;
    QTest::addRow("phantom 512x768") << Kind::Phantom << 512 << 768 << 768 << 600.0 << 5 << 12u;
    QTest::addRow("phantom 105x325 stride 328") << Kind::Phantom << 105 << 325 << 328 << 40.0 << 0 << 13u;
    QTest::addRow("phantom 511x767") << Kind::Phantom << 511 << 767 << 767 << 800.0 << 5 << 14u;
    QTest::addRow("phantom 400x474") << Kind::Phantom << 400 << 474 << 480 << 300.0 << 3 << 15u;
    QTest::addRow("phantom 512x325 (trace left of column 0)")
        << Kind::Phantom << 512 << 325 << 325 << 300.0 << 3 << 16u;
    QTest::addRow("phantom 375x600 (window on the air rows)")
        << Kind::Phantom << 375 << 600 << 600 << 200.0 << 3 << 17u;
    // Heights at which the pixel size, the span or the window rows round close to a boundary.
    QTest::addRow("phantom 341x600") << Kind::Phantom << 341 << 600 << 600 << 300.0 << 3 << 18u;
    QTest::addRow("phantom 484x600") << Kind::Phantom << 484 << 600 << 600 << 500.0 << 4 << 19u;
    QTest::addRow("phantom 314x600") << Kind::Phantom << 314 << 600 << 600 << 100.0 << 2 << 20u;
    // Phantoms wider than the trace: both sides run to the span's end, where its rounding shows.
    const int wideHeights[] = {512, 506, 484, 375, 341, 314};
    for (uint i = 0; i < 6; ++i) {
        QTest::addRow("phantom %dx600 to the span's ends", wideHeights[i])
            << Kind::Phantom << wideHeights[i] << 600 << 600 << 2500.0 << 5 << 5 + i;
    }
    for (uint seed = 21; seed <= 23; ++seed)
        QTest::addRow("noise 480x600 seed %u", seed) << Kind::Noise << 480 << 600 << 600 << 0.0 << 4 << seed;
    QTest::addRow("noise 512x768") << Kind::Noise << 512 << 768 << 768 << 0.0 << 5 << 24u;
    QTest::addRow("noise 300x400 stride 400") << Kind::Noise << 300 << 400 << 400 << 0.0 << 1 << 25u;
    QTest::addRow("all 0") << Kind::Uniform << 480 << 600 << 600 << 0.0 << 0 << 0u;
    QTest::addRow("all 255") << Kind::Uniform << 480 << 600 << 600 << 0.0 << 0 << 255u;
}

void PhantomExactTest::matchesReference() {
    QFETCH(Kind, kind);
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, stride);
    QFETCH(double, volume);
    QFETCH(int, slice);
    QFETCH(uint, seed);

    const SyntheticSlice image = MakeSlice(kind, height, width, stride, volume, seed);
    const SliceSpec spec = SliceTable()[static_cast<size_t>(slice)];
    const SliceInput input = image.input(spec.expectedVolume, spec.scaleFactor);

    // Bytes past the width of each row must stay as the caller left them.
    std::vector<uint8_t> expectedPicture(image.pixels.size(), 0xA5);
    const reference::Outcome expected = reference::Analyse(input, expectedPicture.data());

    const float pixelCm = 16.43f / static_cast<float>(height);
    const int32_t rowStart = static_cast<int32_t>(4.4f / pixelCm);
    const int32_t rowEnd = static_cast<int32_t>(6.4f / pixelCm);
    const int32_t span =
        static_cast<int32_t>(7.4f / pixelCm + 0.5f); // NOLINT(bugprone-incorrect-roundings): as the analysis

    for (const KernelPath path : {KernelPath::Best, KernelPath::Baseline}) {
        SetKernelPath(path);
        const QByteArray pathName = WideKernelActive() ? "wide" : "baseline";

        const float threshold = SmoothAndThreshold(input.pixels, input.stride, input.height, input.width,
                                                   rowStart, rowEnd, binaryUnderTest);
        QCOMPARE(Bits(threshold), Bits(expected.threshold));
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                if (static_cast<float>(binaryUnderTest.at(r, c)) != reference::BinaryBeforeTrace(r, c))
                    QFAIL(qPrintable(QStringLiteral("%1: binary picture differs at row %2, column %3")
                                         .arg(QLatin1StringView(pathName))
                                         .arg(r)
                                         .arg(c)));
            }
        }
        const TraceResult left = TraceEdge(-1, binaryUnderTest, rowStart, rowEnd, span);
        const TraceResult right = TraceEdge(+1, binaryUnderTest, rowStart, rowEnd, span);
        QCOMPARE(left.halfWidth, expected.leftHalfWidth);
        QCOMPARE(left.lastRow, expected.leftRow);
        QCOMPARE(right.halfWidth, expected.rightHalfWidth);
        QCOMPARE(right.lastRow, expected.rightRow);

        std::vector<uint8_t> picture(image.pixels.size(), 0xA5);
        SliceResult result{true, picture.data(), -1, -1.0f, -1.0f};
        AnalyseSlice(input, result);
        QCOMPARE(result.passed, expected.result.passed);
        QCOMPARE(result.reportedVolume, expected.result.reportedVolume);
        QCOMPARE(Bits(result.offCentreMm), Bits(expected.result.offCentreMm));
        QCOMPARE(Bits(result.tiltDegrees), Bits(expected.result.tiltDegrees));
        QCOMPARE(result.picture, picture.data());
        QVERIFY2(std::memcmp(picture.data(), expectedPicture.data(), picture.size()) == 0,
                 pathName.constData());

        // Without a picture the verdict is the same.
        SliceResult bare{true, nullptr, -1, -1.0f, -1.0f};
        AnalyseSlice(input, bare);
        QCOMPARE(bare.reportedVolume, result.reportedVolume);
        QCOMPARE(bare.passed, result.passed);
        QCOMPARE(Bits(bare.tiltDegrees), Bits(result.tiltDegrees));
        QCOMPARE(Bits(bare.offCentreMm), Bits(result.offCentreMm));
    }

    // The phantom fixtures must really exercise the trace, not fall back on its corner cases.
    if (kind == Kind::Phantom) {
        if (height >= 400) QCOMPARE(expected.air, 0.0f);
        QVERIFY2(
            expected.leftHalfWidth > 5 && expected.rightHalfWidth > 5,
            qPrintable(
                QStringLiteral("traced %1 | %2").arg(expected.leftHalfWidth).arg(expected.rightHalfWidth)));
        if (volume >= 2000) {
            QCOMPARE(expected.leftHalfWidth, span + 3);
            QCOMPARE(expected.rightHalfWidth, span + 3);
        }
    }
}

void PhantomExactTest::smoothedValuesMatchReference_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<uint>("seed");
    QTest::newRow("phantom 480x600") << Kind::Phantom << 480 << 600 << 31u;
    QTest::newRow("noise 480x600") << Kind::Noise << 480 << 600 << 32u;
    QTest::newRow("noise 301x333") << Kind::Noise << 301 << 333 << 33u;
}

// The binary picture only shows which side of the threshold a value lies on. With the threshold set to a
// smoothed value and to the next float above it, the pixel must flip exactly there: any other rounding of
// that value shows.
void PhantomExactTest::smoothedValuesMatchReference() {
    QFETCH(Kind, kind);
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(uint, seed);
    const SyntheticSlice image = MakeSlice(kind, height, width, width, 300.0, seed);
    reference::Analyse(image.input(100.0f, 1.0f), nullptr);

    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> row(0, height - 1);
    std::uniform_int_distribution<int32_t> col(0, width - 1);
    for (const KernelPath path : {KernelPath::Best, KernelPath::Baseline}) {
        SetKernelPath(path);
        for (int probe = 0; probe < 150; ++probe) {
            const int32_t r = row(random);
            const int32_t c = col(random);
            const float value = reference::Smoothed(r, c);
            ThresholdSmoothed(image.pixels.data(), width, height, width, value, binaryUnderTest);
            QCOMPARE(binaryUnderTest.at(r, c), uint8_t(1));
            ThresholdSmoothed(image.pixels.data(), width, height, width,
                              std::nextafter(value, std::numeric_limits<float>::infinity()), binaryUnderTest);
            QCOMPARE(binaryUnderTest.at(r, c), uint8_t(0));
        }
    }
}

void PhantomExactTest::sphereVolumeMatchesReference() {
    // Every radius the analysis can produce: half-widths up to the widest trace at every picture height.
    for (int32_t height = 105; height <= 512; ++height) {
        const float pixelCm = 16.43f / static_cast<float>(height);
        for (int32_t half = 0; half <= 250; ++half) {
            const float radius = static_cast<float>(half) * pixelCm;
            if (SphereVolume(radius) != reference::SphereVolume(radius))
                QFAIL(qPrintable(QStringLiteral("radius %1").arg(double(radius), 0, 'g', 9)));
        }
    }
}

QTEST_GUILESS_MAIN(PhantomExactTest)
#include "tst_phantom_exact.moc"
