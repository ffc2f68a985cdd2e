#pragma once

// The steps of the slice analysis, visible to the tests. Not part of the interface other modules use.

#include "calibration/PhantomAnalysis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace PhantomAnalysisDetail {

constexpr int32_t MaxRows = 512;
constexpr int32_t MaxCols = 768;

using ::VolumeAirDetected;
using ::VolumeOutOfRange;

// The binary picture (values 0 and 1, 2 for boundary points), one byte per element. The small values are
// what make the boundary response exact in integers. It lives in its own storage, or in the caller's marked
// picture, which the analysis then writes once in place. Only rows 0 to rows − 1 and columns 0 to cols − 1
// are ever read or written: the trace takes what lies beyond the used columns as 0.
struct BinaryPicture {
    static constexpr int32_t Margin = 128;
    static constexpr int32_t Pitch = 1024;
    // Rows a little more than Pitch apart, so that the rows of one column do not all fall into the same few
    // sets of the processor's caches.
    static constexpr int32_t RowBytes = Pitch + 64;
    int32_t rows = 0;
    int32_t cols = 0;
    // Element (0, 0) of the caller's picture and its stride; null for the own storage.
    uint8_t* outside = nullptr;
    std::ptrdiff_t outsideStride = 0;
    alignas(64) std::array<uint8_t, std::size_t{MaxRows} * RowBytes> data{};

    uint8_t* row(int32_t r) {
        return outside != nullptr ? outside + std::ptrdiff_t{r} * outsideStride
                                  : data.data() + std::ptrdiff_t{r} * RowBytes + Margin;
    }
    const uint8_t* row(int32_t r) const {
        return outside != nullptr ? outside + std::ptrdiff_t{r} * outsideStride
                                  : data.data() + std::ptrdiff_t{r} * RowBytes + Margin;
    }
    uint8_t& at(int32_t r, int32_t c) { return row(r)[c]; }
    uint8_t at(int32_t r, int32_t c) const { return row(r)[c]; }
    // The own storage, every element 0, then the size set.
    void reset(int32_t newRows, int32_t newCols);
};

// Smooths the picture and thresholds it into `binary` (rows × cols, 1 where the smoothed value reaches the
// threshold taken at the centre column of rows rowStart to rowEnd − 1). Returns that threshold.
float SmoothAndThreshold(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, int32_t rowStart,
                         int32_t rowEnd, BinaryPicture& binary);

// The binary picture of the smoothed picture for a given threshold.
void ThresholdSmoothed(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float threshold,
                       BinaryPicture& binary);

// The smoothed picture itself, the values the threshold is compared with: rows × cols floats, row r at
// values + r × valuesStride.
void SmoothedValues(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float* values,
                    int32_t valuesStride);

struct TraceResult {
    int32_t halfWidth; // columns between the centre column and the last boundary point
    int32_t lastRow;   // row of the last boundary point
};

// Follows the boundary from the centre column in `direction` (−1 left, +1 right) over span + 3 columns and
// marks the boundary points in `binary` with 2 once the whole side is traced, so that the responses of this
// side see only the picture as it was when the side started.
TraceResult TraceEdge(int32_t direction, BinaryPicture& binary, int32_t rowStart, int32_t rowEnd,
                      int32_t span);

// Volume in ml of a sphere of the given radius in cm, rounded half up.
int32_t SphereVolume(float radius);

struct PlausibilityBand {
    int32_t low;
    int32_t high;
};

// The range of volumes a working probe can plausibly measure for a slice; none from 1200 ml on.
std::optional<PlausibilityBand> PlausibilityBandFor(int32_t expectedVolume);

// The volume reported for a measurement without air: the measurement itself when it lies inside the limits
// or the plausibility band (all bounds inclusive), VolumeOutOfRange otherwise.
int32_t JudgeVolume(int32_t expected, int32_t lower, int32_t upper, int32_t measured);

struct Verdict {
    bool passed;
    int32_t reportedVolume;
};

// Passed only for a measurement inside the limits (inclusive) without air; what is reported is the
// measurement, VolumeOutOfRange when it is implausible, VolumeAirDetected when air was seen.
Verdict JudgeSlice(const VolumeLimits& limits, int32_t measured, bool airDetected);

// Which smoothing code runs. Tests force the baseline to compare it with the wider vector code.
enum class KernelPath { Best, Baseline };
void SetKernelPath(KernelPath path);
// True when the code in use is wider than the baseline (AVX2 on x86, both editions).
bool WideKernelActive();

} // namespace PhantomAnalysisDetail
