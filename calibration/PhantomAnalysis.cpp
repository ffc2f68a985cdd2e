// The slice analysis. All arithmetic is single precision in the order written (the build forbids contracting
// into fused multiply-adds), because the verdicts depend on the roundings at their boundaries.

#include "calibration/PhantomAnalysis.h"

#include "calibration/PhantomAnalysisDetail.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace PhantomAnalysisDetail;

namespace {

constexpr float PictureDepthCm = 16.43f;
constexpr float WindowCentreCm = 5.4f;
constexpr float WindowTopCm = 4.4f;    // window centre − half-height
constexpr float WindowBottomCm = 6.4f; // window centre + half-height
constexpr float TraceSpanCm = 7.4f;
constexpr float DegreesPerRadian = 57.295784f;
constexpr float CubeRootExponent = 0.33333334f;
constexpr uint8_t DepthLine = 128;
constexpr uint8_t AirWindowMarker = 2;

// The air windows: rows 100 to 104 of columns 190 to 199 and of columns 315 to 324.
constexpr int32_t AirFirstRow = 100;
constexpr int32_t AirLastRow = 104;
constexpr int32_t AirWindowCols[2][2] = {{190, 199}, {315, 324}};

// Drops the fraction. Values beyond int32 (only from nonsensical slice tables) saturate instead of being
// undefined.
int32_t Truncate(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (x < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

int32_t Round(float x) {
    return Truncate(x + 0.5f);
}

BinaryPicture binary;

// The geometry works only for pictures that fit the buffers and hold both air windows.
bool GeometryIsSafe(const SliceInput& input) {
    return input.pixels != nullptr && input.height > AirLastRow && input.height <= MaxRows &&
           input.width > AirWindowCols[1][1] && input.width <= MaxCols && input.stride >= input.width;
}

void ClearPicture(const SliceInput& input, uint8_t* picture) {
    if (picture == nullptr || input.height <= 0 || input.width <= 0 || input.stride <= 0) return;
    // Rows never overlap, so a picture of height × stride bytes is not written past its end.
    const size_t rowBytes = static_cast<size_t>(std::min(input.width, input.stride));
    for (int32_t r = 0; r < input.height; ++r)
        std::memset(picture + static_cast<ptrdiff_t>(r) * input.stride, 0, rowBytes);
}

int32_t AirSum(const BinaryPicture& picture) {
    int32_t sum = 0;
    for (const auto& window : AirWindowCols)
        for (int32_t c = window[0]; c <= window[1]; ++c)
            for (int32_t r = AirFirstRow; r <= AirLastRow; ++r)
                sum += picture.at(r, c);
    return sum;
}

void MarkPicture(const SliceInput& input, int32_t rowStart, int32_t rowMid, int32_t rowEnd,
                 uint8_t* picture) {
    const auto target = [&](int32_t r) { return picture + static_cast<ptrdiff_t>(r) * input.stride; };
    if (binary.outside != picture) {
        for (int32_t r = 0; r < input.height; ++r)
            std::memcpy(target(r), binary.row(r), static_cast<size_t>(input.width));
    }
    for (const int32_t r : {rowEnd, rowMid, rowStart})
        std::memset(target(r), DepthLine, static_cast<size_t>(input.width));
    // Painted after the depth lines, so the windows stay visible where they cross one.
    for (const auto& window : AirWindowCols)
        for (int32_t r = AirFirstRow; r <= AirLastRow; ++r) {
            const int32_t width = window[1] - window[0] + 1;
            std::memset(target(r) + window[0], AirWindowMarker, static_cast<size_t>(width));
        }
}

} // namespace

namespace PhantomAnalysisDetail {

int32_t SphereVolume(float radius) {
    // 4/3 π is a single-precision constant like the others; the cube is taken in double, the product and the
    // sum in extended precision, rounded to a float before floor. Each choice moves some volumes by 1 ml.
    constexpr float SphereFactor = 1.3333334f * 3.1415927f;
    const double cube = std::pow(static_cast<double>(radius), 3.0);
    const float volume =
        static_cast<float>(static_cast<long double>(cube) * static_cast<long double>(SphereFactor) + 0.5L);
    return Truncate(std::floor(volume));
}

std::optional<PlausibilityBand> PlausibilityBandFor(int32_t expectedVolume) {
    if (expectedVolume < 45) return PlausibilityBand{24, 200};
    if (expectedVolume < 70) return PlausibilityBand{50, 330};
    if (expectedVolume < 120) return PlausibilityBand{100, 500};
    if (expectedVolume < 270) return PlausibilityBand{230, 900};
    if (expectedVolume < 520) return PlausibilityBand{500, 1650};
    if (expectedVolume < 1200) return PlausibilityBand{24, 2200};
    return std::nullopt;
}

int32_t JudgeVolume(int32_t expected, int32_t lower, int32_t upper, int32_t measured) {
    if (lower <= measured && measured <= upper) return measured;
    const std::optional<PlausibilityBand> band = PlausibilityBandFor(expected);
    if (band && band->low <= measured && measured <= band->high) return measured;
    return VolumeOutOfRange;
}

Verdict JudgeSlice(const VolumeLimits& limits, int32_t measured, bool airDetected) {
    if (airDetected) return {false, VolumeAirDetected};
    return {limits.lower <= measured && measured <= limits.upper,
            JudgeVolume(limits.expected, limits.lower, limits.upper, measured)};
}

} // namespace PhantomAnalysisDetail

VolumeLimits ComputeVolumeLimits(float expectedVolume, float scaleFactor) {
    // Limits are taken on the unscaled volume and scaled back.
    const float x = expectedVolume / scaleFactor;
    int32_t lower = 0;
    int32_t upper = 0;
    if (0.1f * x > 20.0f) {
        lower = Round(0.9f * x);
        upper = Round(1.1f * x);
    } else {
        lower = Round(x - 20.0f);
        upper = Round(x + 20.0f);
    }
    return {Round(scaleFactor * x), Round(static_cast<float>(lower) * scaleFactor),
            Round(static_cast<float>(upper) * scaleFactor)};
}

const std::array<SliceSpec, 6>& SliceTable() {
    static constexpr std::array<SliceSpec, 6> table{
        {{25.0f, 1.0f}, {50.0f, 1.0f}, {100.0f, 1.0f}, {250.0f, 1.32f}, {500.0f, 1.38f}, {1000.0f, 1.56f}}};
    return table;
}

void AnalyseSlice(const SliceInput& input, SliceResult& result) {
    result.passed = false;
    result.reportedVolume = VolumeOutOfRange;
    result.offCentreMm = 0.0f;
    result.tiltDegrees = 0.0f;
    if (!GeometryIsSafe(input)) {
        ClearPicture(input, result.picture);
        return;
    }

    const float pixelCm = PictureDepthCm / static_cast<float>(input.height);
    const int32_t span = Round(TraceSpanCm / pixelCm);
    const int32_t rowStart = Truncate(WindowTopCm / pixelCm);
    const int32_t rowEnd = Truncate(WindowBottomCm / pixelCm);
    const int32_t rowMid = Truncate(WindowCentreCm / pixelCm);

    // Straight into the caller's picture, which may be the slice itself: each pixel is read before the
    // binary pixel over it is written (the smoothing's products run ahead, the border comes last).
    binary.outside = result.picture;
    binary.outsideStride = result.picture != nullptr ? input.stride : 0;
    SmoothAndThreshold(input.pixels, input.stride, input.height, input.width, rowStart, rowEnd, binary);
    // Left first: its markers are part of what the right trace sees.
    const TraceResult left = TraceEdge(-1, binary, rowStart, rowEnd, span);
    const TraceResult right = TraceEdge(+1, binary, rowStart, rowEnd, span);
    const int32_t widthCols = left.halfWidth + right.halfWidth;

    const int32_t half = widthCols / 2;
    const float radius = static_cast<float>(half) * pixelCm;

    // Nothing traced on either side leaves no slope: level rather than 0 / 0.
    if (widthCols != 0) {
        const float slope =
            static_cast<float>(std::abs(left.lastRow - right.lastRow)) / static_cast<float>(widthCols);
        result.tiltDegrees = static_cast<float>(std::atan(static_cast<double>(slope)) * DegreesPerRadian);
    }

    const float cubeRoot = std::pow(input.scaleFactor, CubeRootExponent);
    const float leftMm = static_cast<float>(left.halfWidth * 10) * pixelCm * cubeRoot;
    const float rightMm = static_cast<float>(right.halfWidth * 10) * pixelCm * cubeRoot;
    result.offCentreMm = std::fabs(leftMm - rightMm);

    const int32_t measured = SphereVolume(radius);
    const VolumeLimits limits = ComputeVolumeLimits(input.expectedVolume, input.scaleFactor);
    const Verdict verdict = JudgeSlice(limits, measured, AirSum(binary) != 0);
    result.passed = verdict.passed;
    result.reportedVolume = verdict.reportedVolume;

    if (result.picture != nullptr) MarkPicture(input, rowStart, rowMid, rowEnd, result.picture);
    binary.outside = nullptr;
}
