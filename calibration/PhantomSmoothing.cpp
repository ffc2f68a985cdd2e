// Smoothing and threshold of a slice. Every smoothed value is the single-precision sum of the 7 × 7 kernel's
// products, added row by row and left to right; the vector code keeps one such sum per output column in each
// lane, so it rounds exactly like one column at a time. Only the kernel's zero outer ring is left out: its
// products are +0 (the pixels are non-negative) and adding +0 to a non-negative sum leaves it unchanged.

#include "PhantomAnalysisDetail.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace PhantomAnalysisDetail {

namespace {

// The inner 5 × 5 of the 7 × 7 smoothing kernel, stored with four decimals as the device software has them.
constexpr float kSmoothing[5][5] = {{0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f},
                                    {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                                    {0.0278f, 0.0833f, 0.1111f, 0.0833f, 0.0278f},
                                    {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                                    {0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f}};

// The last block of a row may run past the used columns; the slack keeps its reads and writes in the buffers.
constexpr int32_t kBlockSlack = 64 + 16;
constexpr int32_t kRingRows = 8; // the five input rows of one output row, as a power of two
constexpr int32_t kRingPitch = kMaxCols + kBlockSlack;

alignas(64) float inputRing[kRingRows][kRingPitch];
alignas(64) float smoothedRow[kMaxCols + kBlockSlack];

using SmoothRowFn = void (*)(const float* const* in, float* out, int32_t count);

namespace baseline {
constexpr int32_t kLanes = 4;
#include "PhantomSmoothRow.inc"
} // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
// AVX2 only, chosen at run time; no "fma", so nothing can be fused even by accident.
#pragma GCC target("avx2")
namespace avx2 {
constexpr int32_t kLanes = 8;
#include "PhantomSmoothRow.inc"
} // namespace avx2
#pragma GCC pop_options

SmoothRowFn BestSmoothRow() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? avx2::SmoothRow : baseline::SmoothRow;
}
#else
SmoothRowFn BestSmoothRow() {
    return baseline::SmoothRow;
}
#endif

SmoothRowFn smoothRowKernel = BestSmoothRow();

// The smoothed value at (r, c), one value at a time in the same order; for the threshold, which is needed
// before the rows are smoothed.
float SmoothedAt(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, int32_t r, int32_t c) {
    const auto pixel = [&](int32_t row, int32_t col) {
        return static_cast<float>(pixels[static_cast<ptrdiff_t>(row) * stride + col]);
    };
    if (r < 3 || r > rows - 5 || c < 3 || c > cols - 5) return pixel(r, c);
    float sum = 0.0f;
    for (int k = 0; k < 5; ++k)
        for (int l = 0; l < 5; ++l)
            sum = sum + kSmoothing[k][l] * pixel(r - 2 + k, c - 2 + l);
    return sum;
}

void LoadRow(const uint8_t* pixels, int32_t stride, int32_t cols, int32_t r) {
    const uint8_t* source = pixels + static_cast<ptrdiff_t>(r) * stride;
    float* target = inputRing[r % kRingRows];
    for (int32_t c = 0; c < cols; ++c)
        target[c] = static_cast<float>(source[c]);
}

void ThresholdRow(const float* raw, const float* smoothed, int32_t smoothedFrom, int32_t smoothedTo,
                  int32_t cols, float threshold, uint8_t* target) {
    for (int32_t c = 0; c < cols; ++c) {
        const float value = (c >= smoothedFrom && c < smoothedTo) ? smoothed[c - smoothedFrom] : raw[c];
        target[c] = value >= threshold ? 1 : 0;
    }
    // The trace reads past the used columns and must see 0 there.
    std::memset(target + cols, 0, static_cast<size_t>(kMaxCols - cols));
}

} // namespace

void SetKernelPath(KernelPath path) {
    smoothRowKernel = path == KernelPath::Baseline ? baseline::SmoothRow : BestSmoothRow();
}

bool WideKernelActive() {
    return smoothRowKernel != baseline::SmoothRow;
}

void BinaryPicture::Reset(int32_t newRows, int32_t newCols) {
    data.fill(0);
    rows = newRows;
    cols = newCols;
}

float SmoothAndThreshold(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, int32_t rowStart,
                         int32_t rowEnd, BinaryPicture& binary) {
    float sum = 0.0f;
    for (int32_t r = rowStart; r < rowEnd; ++r)
        sum = sum + SmoothedAt(pixels, stride, rows, cols, r, cols / 2);
    // One more than the number of values summed, as the device software divides.
    const float threshold = sum / static_cast<float>(rowEnd - rowStart + 1);

    binary.rows = rows;
    binary.cols = cols;
    int32_t loaded = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (const int32_t needed = std::min(r + 2, rows - 1); loaded <= needed; ++loaded)
            LoadRow(pixels, stride, cols, loaded);
        const float* raw = inputRing[r % kRingRows];
        // Rows 3 to rows − 5 and columns 3 to cols − 5 are smoothed, the rest keeps its pixel values.
        if (r >= 3 && r <= rows - 5 && cols > 7) {
            const float* in[5];
            for (int k = 0; k < 5; ++k)
                in[k] = inputRing[(r - 2 + k) % kRingRows];
            smoothRowKernel(in, smoothedRow, cols - 7);
            ThresholdRow(raw, smoothedRow, 3, cols - 4, cols, threshold, binary.row(r));
        } else {
            ThresholdRow(raw, smoothedRow, 0, 0, cols, threshold, binary.row(r));
        }
    }
    return threshold;
}

} // namespace PhantomAnalysisDetail
