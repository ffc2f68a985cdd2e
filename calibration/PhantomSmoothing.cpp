// Smoothing and threshold of a slice. Every smoothed value is the single-precision sum of the 7 × 7 kernel's
// products, added row by row and left to right; the vector code keeps one such sum per output column in each
// lane, so it rounds exactly like one column at a time. Only the kernel's zero outer ring is left out: its
// products are +0 (the pixels are non-negative) and adding +0 to a non-negative sum leaves it unchanged.

#include "calibration/PhantomAnalysisDetail.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

// x86 in both editions: the 64-bit Linux one and the 32-bit Windows one, which is built with SSE2.
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define KPW_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace PhantomAnalysisDetail {

namespace {

// The inner 5 × 5 of the 7 × 7 smoothing kernel (its outer ring is zero), at four decimals: the verdicts
// depend on exactly these single-precision values.
constexpr float SmoothingKernel[5][5] = {{0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f},
                                         {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                                         {0.0278f, 0.0833f, 0.1111f, 0.0833f, 0.0278f},
                                         {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                                         {0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f}};

// Rows of binary pixels held back while the binary picture is the slice itself, a band at a time and the two
// rows before it.
constexpr int32_t HeldBandRows = 64;
uint8_t heldRows[HeldBandRows + 2][MaxCols];

float PixelAt(const uint8_t* pixels, int32_t stride, int32_t r, int32_t c) {
    return static_cast<float>(pixels[static_cast<ptrdiff_t>(r) * stride + c]);
}

// Rows 0 to 2 and rows − 4 on, and columns 0 to 2 and cols − 4 on, are not smoothed: their values are the
// pixels themselves.
template <class Visit> void ForEachBorderPixel(int32_t rows, int32_t cols, const Visit& visit) {
    for (int32_t r = 0; r < rows; ++r) {
        const bool smoothedRow = r >= 3 && r <= rows - 5 && cols > 7;
        if (!smoothedRow) {
            for (int32_t c = 0; c < cols; ++c)
                visit(r, c);
            continue;
        }
        for (int32_t c = 0; c < 3; ++c)
            visit(r, c);
        for (int32_t c = cols - 4; c < cols; ++c)
            visit(r, c);
    }
}

void ThresholdBorder(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float threshold,
                     BinaryPicture& binary) {
    ForEachBorderPixel(rows, cols, [&](int32_t r, int32_t c) {
        binary.at(r, c) = PixelAt(pixels, stride, r, c) >= threshold ? 1 : 0;
    });
}

void BorderValues(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float* values,
                  int32_t valuesStride) {
    ForEachBorderPixel(rows, cols, [&](int32_t r, int32_t c) {
        values[static_cast<ptrdiff_t>(r) * valuesStride + c] = PixelAt(pixels, stride, r, c);
    });
}

// The 32-bit build has half the vector registers: fewer sums in flight there keep them out of memory.
constexpr int32_t VectorRegisters = sizeof(void*) == 8 ? 16 : 8;

// Whether any pixel of the slice lies under the binary pixels it is thresholded to.
bool Overlaps(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, BinaryPicture& binary) {
    if (binary.outside == nullptr) return false;
    const auto begin = reinterpret_cast<uintptr_t>(pixels);
    const auto end = begin + static_cast<uintptr_t>((rows - 1) * static_cast<ptrdiff_t>(stride) + cols);
    const auto targetBegin = reinterpret_cast<uintptr_t>(binary.row(0));
    const auto targetEnd = reinterpret_cast<uintptr_t>(binary.row(rows - 1) + cols);
    return begin < targetEnd && targetBegin < end;
}

// Byte i of entry m is bit i of m: turns the lane bits of a comparison into binary pixels.
constexpr std::array<uint64_t, 256> BitsAsBytes = [] {
    std::array<uint64_t, 256> table{};
    for (uint32_t m = 0; m < 256; ++m)
        for (uint32_t i = 0; i < 8; ++i)
            table[m] |= static_cast<uint64_t>((m >> i) & 1u) << (8 * i);
    return table;
}();

namespace baseline {
constexpr int32_t LaneCount = 4;
// Five sums a vector, its pixels and a product: two vectors side by side where there are sixteen registers.
constexpr int32_t StripVectors = VectorRegisters / 8;
using Vec = float __attribute__((vector_size(LaneCount * sizeof(float))));
using Mask = int32_t __attribute__((vector_size(LaneCount * sizeof(int32_t))));

#if defined(KPW_X86_VECTORS)
Vec LoadPixels(const uint8_t* p) {
    int32_t packed = 0;
    std::memcpy(&packed, p, sizeof packed);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero);
    return reinterpret_cast<Vec>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
}
uint32_t LaneBits(Mask m) {
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
}
#else
Vec LoadPixels(const uint8_t* p) {
    Vec v;
    for (int32_t i = 0; i < LaneCount; ++i)
        v[i] = static_cast<float>(p[i]);
    return v;
}
uint32_t LaneBits(Mask m) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < LaneCount; ++i)
        bits |= (m[i] != 0 ? 1u : 0u) << i;
    return bits;
}
#endif

#include "calibration/PhantomSmoothRow.inc"
} // namespace baseline

struct Kernels {
    void (*threshold)(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float threshold,
                      BinaryPicture& binary);
    void (*values)(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float* values,
                   int32_t valuesStride);
};

#if defined(KPW_X86_VECTORS) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
// AVX2 only, chosen at run time; no "fma", so nothing can be fused even by accident.
#pragma GCC target("avx2")
namespace avx2 {
constexpr int32_t LaneCount = 8;
constexpr int32_t StripVectors = 1;
using Vec = float __attribute__((vector_size(LaneCount * sizeof(float))));
using Mask = int32_t __attribute__((vector_size(LaneCount * sizeof(int32_t))));

Vec LoadPixels(const uint8_t* p) {
    // An 8-byte load that a 32-bit build has too (it lacks the 64-bit general-register move).
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return reinterpret_cast<Vec>(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
}
uint32_t LaneBits(Mask m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
}

#include "calibration/PhantomSmoothRow.inc"
} // namespace avx2
#pragma GCC pop_options

Kernels BestKernels() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return {avx2::SmoothAndThresholdRows, avx2::SmoothedRows};
    return {baseline::SmoothAndThresholdRows, baseline::SmoothedRows};
}
#else
Kernels BestKernels() {
    return {baseline::SmoothAndThresholdRows, baseline::SmoothedRows};
}
#endif

Kernels kernels = BestKernels();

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
            sum = sum + SmoothingKernel[k][l] * pixel(r - 2 + k, c - 2 + l);
    return sum;
}

} // namespace

void SetKernelPath(KernelPath path) {
    kernels = path == KernelPath::Baseline ? Kernels{baseline::SmoothAndThresholdRows, baseline::SmoothedRows}
                                           : BestKernels();
}

bool WideKernelActive() {
    return kernels.threshold != baseline::SmoothAndThresholdRows;
}

void BinaryPicture::reset(int32_t newRows, int32_t newCols) {
    outside = nullptr;
    outsideStride = 0;
    data.fill(0);
    rows = newRows;
    cols = newCols;
}

void ThresholdSmoothed(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float threshold,
                       BinaryPicture& binary) {
    binary.rows = rows;
    binary.cols = cols;
    kernels.threshold(pixels, stride, rows, cols, threshold, binary);
}

void SmoothedValues(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float* values,
                    int32_t valuesStride) {
    kernels.values(pixels, stride, rows, cols, values, valuesStride);
}

float SmoothAndThreshold(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, int32_t rowStart,
                         int32_t rowEnd, BinaryPicture& binary) {
    float sum = 0.0f;
    for (int32_t r = rowStart; r < rowEnd; ++r)
        sum = sum + SmoothedAt(pixels, stride, rows, cols, r, cols / 2);
    // The divisor is one more than the number of values summed, which puts the threshold a little below their
    // mean; the verdicts depend on it.
    const float threshold = sum / static_cast<float>(rowEnd - rowStart + 1);

    ThresholdSmoothed(pixels, stride, rows, cols, threshold, binary);
    return threshold;
}

} // namespace PhantomAnalysisDetail
