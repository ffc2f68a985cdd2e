#pragma once

// The verdicts hang on single-precision roundings: x87 arithmetic, with its wider intermediates, would give
// other pictures and volumes than the 64-bit edition.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "build the analysis and its callers with SSE2 arithmetic (-msse2 -mfpmath=sse)"
#endif

#include <array>
#include <cstdint>

// One slice image of the phantom, 8-bit grey, row 0 at the top.
struct SliceInput {
    const uint8_t* pixels;
    int32_t stride;       // bytes from one row to the next
    int32_t width;        // at most 768
    int32_t height;       // at most 512
    float expectedVolume; // ml
    float scaleFactor;
};

// Reported instead of a measurement: implausible, or air between probe and phantom.
constexpr int32_t VolumeOutOfRange = 9000;
constexpr int32_t VolumeAirDetected = 9999;

struct SliceResult {
    bool passed;
    // Set by the caller: where the marked binary picture goes (same stride as the input); null for none.
    uint8_t* picture;
    // The measured volume in ml; VolumeOutOfRange when it is implausible, VolumeAirDetected when air was
    // detected.
    int32_t reportedVolume;
    float offCentreMm;
    float tiltDegrees;
};

// Measures one slice and judges it against the limits of its expected volume. Not re-entrant: the working
// buffers are static and shared by every call.
void AnalyseSlice(const SliceInput& input, SliceResult& result);

// Inclusive limits of a slice, in ml.
struct VolumeLimits {
    int32_t expected;
    int32_t lower;
    int32_t upper;
};

// The limit step of the analysis; the results table and the certificate print these same numbers.
VolumeLimits ComputeVolumeLimits(float expectedVolume, float scaleFactor);

struct SliceSpec {
    float expectedVolume;
    float scaleFactor;
};

// The built-in slice table (25/1.0, 50/1.0, 100/1.0, 250/1.32, 500/1.38, 1000/1.56), index = slice - 1.
const std::array<SliceSpec, 6>& SliceTable();
