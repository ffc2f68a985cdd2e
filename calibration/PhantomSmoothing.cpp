// Smoothing and threshold of a slice. Every smoothed value is the single-precision sum of the 7 × 7 kernel's
// products, added row by row and left to right; the vector code keeps one such sum per output column in each
// lane, so it rounds exactly like one column at a time. Only the kernel's zero outer ring is left out: its
// products are +0 (the pixels are non-negative) and adding +0 to a non-negative sum leaves it unchanged.

#include "calibration/PhantomAnalysisDetail.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>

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

// The input rows of a band, as floats: each row is widened once, before any output of the band is written,
// with room past its last column for the reads of a strip at the right edge (whose lanes past the last
// column are dropped; the room holds zeros or earlier pixels, finite values either way). A band's sums in
// progress go on in the next one, which so needs only its own rows. A multiple of 5 rows, so that the steps
// of a band start where the unrolled sweep does.
constexpr int32_t BandRows = 60;
constexpr int32_t RowPad = 32;
constexpr int32_t BandPitch = MaxCols + RowPad;
static_assert(BandRows % 5 == 0, "bands start where the unrolled sweep does");
alignas(64) float bandPixels[BandRows][BandPitch];

// Rows 0 to 2 and rows − 4 on, and columns 0 to 2 and cols − 4 on, are not smoothed: their values are the
// pixels themselves. Visits them as runs of columns [from, to) of a row.
template <class Visit> void ForEachBorderRun(int32_t rows, int32_t cols, const Visit& visit) {
    for (int32_t r = 0; r < rows; ++r) {
        const bool smoothedRow = r >= 3 && r <= rows - 5 && cols > 7;
        if (!smoothedRow) {
            visit(r, 0, cols);
            continue;
        }
        visit(r, 0, 3);
        visit(r, cols - 4, cols);
    }
}

// The least pixel value whose float reaches the threshold, 256 when none does (above 255, or NaN): the border
// compares its bytes with that.
int32_t LeastReaching(float threshold) {
    int32_t level = 0;
    while (level < 256 && !(static_cast<float>(level) >= threshold))
        ++level;
    return level;
}

// Columns [from, to) of a row: 1 where the pixel reaches `level`. Whole rows go sixteen pixels at a time.
void ThresholdRun(const uint8_t* in, uint8_t* out, int32_t from, int32_t to, int32_t level) {
    int32_t c = from;
#if defined(KPW_X86_VECTORS)
    if (level < 256) {
        const __m128i least = _mm_set1_epi8(static_cast<char>(level));
        const __m128i one = _mm_set1_epi8(1);
        for (; c + 16 <= to; c += 16) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
            // Unsigned p >= least: least − p, saturated at 0, is 0.
            const __m128i reached = _mm_cmpeq_epi8(_mm_subs_epu8(least, p), _mm_setzero_si128());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm_and_si128(reached, one));
        }
    }
#endif
    for (; c < to; ++c)
        out[c] = in[c] >= level ? 1 : 0;
}

void ThresholdBorder(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float threshold,
                     BinaryPicture& binary) {
    const int32_t level = LeastReaching(threshold);
    ForEachBorderRun(rows, cols, [&](int32_t r, int32_t from, int32_t to) {
        ThresholdRun(pixels + static_cast<ptrdiff_t>(r) * stride, binary.row(r), from, to, level);
    });
}

void BorderValues(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float* values,
                  int32_t valuesStride) {
    ForEachBorderRun(rows, cols, [&](int32_t r, int32_t from, int32_t to) {
        const uint8_t* in = pixels + static_cast<ptrdiff_t>(r) * stride;
        float* out = values + static_cast<ptrdiff_t>(r) * valuesStride;
        for (int32_t c = from; c < to; ++c)
            out[c] = static_cast<float>(in[c]);
    });
}

// The smoothed values are sums of non-negative products: never negative, never -0, never NaN. The bits of
// such floats, read as integers, order like the values, so `value >= threshold` is `bits(value) > bound`.
int32_t ReachedBound(float threshold) {
    if (threshold > 0.0f) return std::bit_cast<int32_t>(threshold) - 1;
    // Zero or below: every value reaches it; NaN: none does.
    return threshold <= 0.0f ? -1 : std::numeric_limits<int32_t>::max();
}

// The 32-bit build has half the vector registers: fewer sums in flight there keep them out of memory.
constexpr int32_t VectorRegisters = sizeof(void*) == 8 ? 16 : 8;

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
void WidenSixteen(const uint8_t* p, float* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    _mm_storeu_ps(out, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
    _mm_storeu_ps(out + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
    _mm_storeu_ps(out + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
    _mm_storeu_ps(out + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
}
uint32_t LaneBits(Mask m) {
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
}
// A load the compiler emits as one instruction; a copy into a vector variable goes through the stack on the
// 32-bit build.
__attribute__((always_inline)) inline Vec LoadFloats(const float* p) {
    return reinterpret_cast<Vec>(_mm_loadu_ps(p));
}
#else
void WidenSixteen(const uint8_t* p, float* out) {
    for (int32_t i = 0; i < 16; ++i)
        out[i] = static_cast<float>(p[i]);
}
uint32_t LaneBits(Mask m) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < LaneCount; ++i)
        bits |= (m[i] != 0 ? 1u : 0u) << i;
    return bits;
}
Vec LoadFloats(const float* p) {
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
#endif
void CopyBinaryPixels(uint8_t* to, const uint64_t& from) {
    std::memcpy(to, &from, LaneCount);
}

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
constexpr int32_t StripVectors = VectorRegisters / 8;
using Vec = float __attribute__((vector_size(LaneCount * sizeof(float))));
using Mask = int32_t __attribute__((vector_size(LaneCount * sizeof(int32_t))));

void WidenSixteen(const uint8_t* p, float* out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm256_storeu_ps(out, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    _mm256_storeu_ps(out + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8))));
}
uint32_t LaneBits(Mask m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
}
__attribute__((always_inline)) inline Vec LoadFloats(const float* p) {
    return reinterpret_cast<Vec>(_mm256_loadu_ps(p));
}
// One 8-byte load and store, which the 32-bit build would make two of each through general registers.
void CopyBinaryPixels(uint8_t* to, const uint64_t& from) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&from)));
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

// The pixels of the five columns around the centre column, as floats, for the rows of the threshold.
alignas(16) float centrePixels[5][MaxRows];

// The sum of the smoothed values at the centre column of rows [rowStart, rowEnd), added in row order. The
// smoothed rows go four at a time, one per lane, each lane adding the same products in the same order as
// SmoothedAt; the other rows go one at a time.
float CentreColumnSum(const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, int32_t rowStart,
                      int32_t rowEnd) {
    constexpr int32_t Lanes = baseline::LaneCount;
    const int32_t c = cols / 2;
    const int32_t from = std::max(rowStart, 3);
    int32_t to = std::min(rowEnd, rows - 4);
    if (c < 3 || c > cols - 5 || rows > MaxRows || to < from) to = from;
    to -= (to - from) % Lanes;
    if (to > from)
        for (int32_t r = from - 2; r < to + 2; ++r)
            for (int32_t l = 0; l < 5; ++l)
                centrePixels[l][r] =
                    static_cast<float>(pixels[static_cast<ptrdiff_t>(r) * stride + c - 2 + l]);

    float sum = 0.0f;
    for (int32_t r = rowStart; r < rowEnd;) {
        if (r < from || r >= to) {
            sum = sum + SmoothedAt(pixels, stride, rows, cols, r, c);
            ++r;
            continue;
        }
        baseline::Vec values{};
        for (int k = 0; k < 5; ++k)
            for (int l = 0; l < 5; ++l)
                values = values + SmoothingKernel[k][l] * baseline::LoadFloats(&centrePixels[l][r - 2 + k]);
        for (int32_t i = 0; i < Lanes; ++i, ++r)
            sum = sum + values[i];
    }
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
    const float sum = CentreColumnSum(pixels, stride, rows, cols, rowStart, rowEnd);
    // The divisor is one more than the number of values summed, which puts the threshold a little below their
    // mean; the verdicts depend on it.
    const float threshold = sum / static_cast<float>(rowEnd - rowStart + 1);

    ThresholdSmoothed(pixels, stride, rows, cols, threshold, binary);
    return threshold;
}

} // namespace PhantomAnalysisDetail
