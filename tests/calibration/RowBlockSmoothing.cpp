/*
 * Runs one smoothing routine at two vector widths. The same include is compiled in two namespaces,
 * each supplying its own LaneCount, Vec, Mask, LoadPixels and LaneBits, and the public Threshold
 * and Values pick one of them by the width asked for. Where the AVX2 variant is not built, a
 * request for it runs the baseline.
 */
#include "tests/calibration/RowBlockSmoothing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define KPW_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace rowblocks {

using PhantomAnalysisDetail::BinaryPicture;
using PhantomAnalysisDetail::MaxCols;

namespace {

// The same weights as the inner 5 × 5 of the reference's K1; the two must stay equal for the
// results to match bit for bit.
constexpr float Kernel[5][5] = {{0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f},
                                {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                                {0.0278f, 0.0833f, 0.1111f, 0.0833f, 0.0278f},
                                {0.0208f, 0.0625f, 0.0833f, 0.0625f, 0.0208f},
                                {0.0069f, 0.0208f, 0.0278f, 0.0208f, 0.0069f}};

// Whole blocks run past the used columns: the rows and the values' rows need this many spare elements.
constexpr int32_t BlockSlack = 64 + 16;
constexpr int32_t RingRows = 8;
constexpr int32_t RingPitch = MaxCols + BlockSlack;

alignas(64) float inputRing[RingRows][RingPitch];

// Spreads the 8 bits of the index over 8 bytes, bit i to byte i: entry 5 is 0x010001. Stored
// little-endian, that is one 0 or 1 byte per pixel in column order.
constexpr std::array<uint64_t, 256> BitsAsBytes = [] {
    std::array<uint64_t, 256> table{};
    for (uint32_t m = 0; m < 256; ++m)
        for (uint32_t i = 0; i < 8; ++i)
            table[m] |= static_cast<uint64_t>((m >> i) & 1u) << (8 * i);
    return table;
}();

namespace baseline {
constexpr int32_t LaneCount = 4;
using Vec = float __attribute__((vector_size(LaneCount * sizeof(float))));
using Mask = int32_t __attribute__((vector_size(LaneCount * sizeof(int32_t))));

Vec LoadPixels(const uint8_t* p) {
    Vec v;
    for (int32_t i = 0; i < LaneCount; ++i)
        v[i] = static_cast<float>(p[i]);
    return v;
}
// Lane i goes to bit i, so lanes 0 and 2 set give 5.
uint32_t LaneBits(Mask m) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < LaneCount; ++i)
        bits |= (m[i] != 0 ? 1u : 0u) << i;
    return bits;
}

#include "tests/calibration/RowBlockSmoothRows.inc"
} // namespace baseline

#if defined(KPW_X86_VECTORS) && defined(__GNUC__) && !defined(__clang__)
#define KPW_ROWBLOCKS_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
constexpr int32_t LaneCount = 8;
using Vec = float __attribute__((vector_size(LaneCount * sizeof(float))));
using Mask = int32_t __attribute__((vector_size(LaneCount * sizeof(int32_t))));

// Reads exactly 8 bytes and widens them to 32-bit integers, then to floats.
Vec LoadPixels(const uint8_t* p) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return reinterpret_cast<Vec>(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
}
// Takes the sign bit of each lane, so it needs masks of 0 or −1 as vector comparisons give; the
// baseline accepts any nonzero lane.
uint32_t LaneBits(Mask m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
}

#include "tests/calibration/RowBlockSmoothRows.inc"
} // namespace avx2
#pragma GCC pop_options
#endif

} // namespace

bool Avx2Runs() {
#if defined(KPW_ROWBLOCKS_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The processor is not checked here: callers ask Avx2Runs before they pass Width::Avx2.
void Threshold(Width width, const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols,
               float threshold, BinaryPicture& binary) {
    binary.rows = rows;
    binary.cols = cols;
#if defined(KPW_ROWBLOCKS_AVX2)
    if (width == Width::Avx2) return avx2::Threshold(pixels, stride, rows, cols, threshold, binary);
#endif
    (void)width;
    baseline::Threshold(pixels, stride, rows, cols, threshold, binary);
}

void Values(Width width, const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float* values,
            int32_t valuesStride) {
#if defined(KPW_ROWBLOCKS_AVX2)
    if (width == Width::Avx2) return avx2::Values(pixels, stride, rows, cols, values, valuesStride);
#endif
    (void)width;
    baseline::Values(pixels, stride, rows, cols, values, valuesStride);
}

} // namespace rowblocks
