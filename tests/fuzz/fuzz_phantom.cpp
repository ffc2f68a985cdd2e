// The slice analysis on arbitrary pictures and geometry. Inside the limits the pixel and picture buffers are
// exactly as large as the geometry needs, so any access past them is caught; outside the limits the analysis
// must refuse without touching the pixels.

#include "FuzzInput.h"
#include "PhantomAnalysis.h"
#include "PhantomAnalysisDetail.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace PhantomAnalysisDetail;

namespace {

constexpr uint8_t kUntouched = 0xA5;
// Larger pictures than this are only described, never allocated.
constexpr int64_t kMaxBufferBytes = int64_t{8} << 20;

bool WithinLimits(int32_t height, int32_t width, int32_t stride) {
    return height > 104 && height <= kMaxRows && width > 324 && width <= kMaxCols && stride >= width;
}

// Bytes from the first pixel to one past the last one in use; 0 when the geometry describes none.
int64_t Footprint(int32_t height, int32_t width, int32_t stride) {
    if (height <= 0 || width <= 0 || stride <= 0) return 0;
    return (int64_t{height} - 1) * stride + width;
}

// A bright ellipse on a darker background, as the probe sees the phantom, with some of the input as noise.
void PaintPhantom(FuzzInput& in, int32_t height, int32_t width, int32_t stride, uint8_t* pixels) {
    const float pixelCm = 16.43f / static_cast<float>(height);
    const float centreCol = static_cast<float>(width / 2 + in.IntIn(-40, 40));
    const float centreRow = 5.4f / pixelCm + static_cast<float>(in.IntIn(-40, 40));
    const float halfWidth = static_cast<float>(in.IntIn(1, width / 2 + 40));
    const float halfHeight = static_cast<float>(in.IntIn(1, height / 3));
    const float shear = static_cast<float>(in.IntIn(-100, 100)) / 1000.0f;
    const uint8_t inside = in.Byte();
    const uint8_t outside = in.Byte();
    const uint8_t noiseMask = in.Byte();
    size_t noiseCount = 0;
    const uint8_t* noise = in.TakeBytes(in.Remaining(), noiseCount);
    size_t k = 0;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const float dx = (static_cast<float>(c) - centreCol) / halfWidth;
            const float dy =
                (static_cast<float>(r) - centreRow + shear * (static_cast<float>(c) - centreCol)) /
                halfHeight;
            uint8_t value = dx * dx + dy * dy <= 1.0f ? inside : outside;
            if (noiseCount > 0) value ^= noise[k++ % noiseCount] & noiseMask;
            pixels[static_cast<size_t>(r) * stride + c] = value;
        }
    }
}

struct Outcome {
    SliceResult result;
    std::vector<uint8_t> picture;
};

void CheckRefused(const SliceResult& result) {
    FUZZ_CHECK(!result.passed);
    FUZZ_CHECK(result.reportedVolume == kVolumeOutOfRange);
    FUZZ_CHECK(result.offCentreMm == 0.0f);
    FUZZ_CHECK(result.tiltDegrees == 0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();

    int32_t height = 0;
    int32_t width = 0;
    int32_t stride = 0;
    if (mode & 0x01) {
        // Any geometry at all: negative, tiny, huge, stride shorter than a row.
        height = in.Take<int32_t>();
        width = in.Take<int32_t>();
        stride = in.Take<int32_t>();
    } else if (mode & 0x02) {
        // Near the limits, on both sides of them.
        height = in.IntIn(95, 530);
        width = in.IntIn(315, 790);
        stride = width + in.IntIn(-8, 64);
    } else {
        height = in.IntIn(105, kMaxRows);
        width = in.IntIn(325, kMaxCols);
        stride = width + in.IntIn(0, 64);
    }

    float expectedVolume = 0.0f;
    float scaleFactor = 0.0f;
    if (mode & 0x04) {
        // NaN, infinities, negatives, denormals.
        expectedVolume = in.Take<float>();
        scaleFactor = in.Take<float>();
    } else {
        const SliceSpec& spec = SliceTable()[in.Byte() % SliceTable().size()];
        expectedVolume = spec.expectedVolume;
        scaleFactor = spec.scaleFactor;
    }
    const bool withPicture = (mode & 0x08) == 0;
    const bool nullPixels = (mode & 0xF0) == 0xF0;

    const int64_t footprint = Footprint(height, width, stride);
    const bool allocated = footprint > 0 && footprint <= kMaxBufferBytes;
    const bool analysable = WithinLimits(height, width, stride) && !nullPixels;

    // Exactly the footprint, on the heap, so that the sanitizer sees the first byte past it.
    std::unique_ptr<uint8_t[]> pixels;
    std::unique_ptr<uint8_t[]> picture;
    const size_t bufferBytes = allocated ? static_cast<size_t>(footprint) : 16;
    pixels.reset(new uint8_t[bufferBytes]);
    if (allocated && (mode & 0x30) == 0x10 && WithinLimits(height, width, stride)) {
        std::memset(pixels.get(), 0, bufferBytes);
        PaintPhantom(in, height, width, stride, pixels.get());
    } else {
        size_t count = 0;
        const uint8_t* bytes = in.TakeBytes(in.Remaining(), count);
        FillRepeating(pixels.get(), bufferBytes, bytes, count);
    }
    // A picture as large as the geometry claims can only be handed over when it could be allocated; for a
    // geometry without rows or columns any buffer is as large as claimed.
    const bool pictureFits = allocated || footprint == 0;
    if (withPicture && pictureFits) {
        picture.reset(new uint8_t[bufferBytes]);
        std::memset(picture.get(), kUntouched, bufferBytes);
    }

    const SliceInput input{
        nullPixels ? nullptr : pixels.get(), stride, width, height, expectedVolume, scaleFactor};
    SliceResult result{};
    result.passed = true;
    result.reportedVolume = -1;
    result.picture = picture.get();
    SetKernelPath(KernelPath::Best);
    AnalyseSlice(input, result);

    if (!analysable) {
        CheckRefused(result);
        // A refused slice leaves a blank picture, and nothing past the width of each row.
        if (picture && footprint > 0) {
            for (int32_t r = 0; r < height; ++r) {
                const uint8_t* row = picture.get() + static_cast<ptrdiff_t>(r) * stride;
                for (int32_t c = 0; c < std::min(width, stride); ++c)
                    FUZZ_CHECK(row[c] == 0);
            }
        }
        return 0;
    }

    FUZZ_CHECK(result.reportedVolume != -1);
    FUZZ_CHECK(!result.passed ||
               (result.reportedVolume != kVolumeOutOfRange && result.reportedVolume != kVolumeAirDetected));
    FUZZ_CHECK(std::isnan(result.offCentreMm) || result.offCentreMm >= 0.0f);
    FUZZ_CHECK(std::isnan(result.tiltDegrees) || (result.tiltDegrees >= 0.0f && result.tiltDegrees <= 90.0f));
    if (picture) {
        for (int32_t r = 0; r < height; ++r) {
            const uint8_t* row = picture.get() + static_cast<ptrdiff_t>(r) * stride;
            for (int32_t c = 0; c < width; ++c)
                FUZZ_CHECK(row[c] == 0 || row[c] == 1 || row[c] == 2 || row[c] == 128);
            // The padding of a row belongs to the caller.
            if (r + 1 < height)
                for (int32_t c = width; c < stride; ++c)
                    FUZZ_CHECK(row[c] == kUntouched);
        }
    }

    // Where the wider vector code runs, the baseline must give the same bits.
    if (WideKernelActive()) {
        std::unique_ptr<uint8_t[]> baselinePicture;
        SliceResult baseline{};
        if (picture) {
            baselinePicture.reset(new uint8_t[bufferBytes]);
            std::memset(baselinePicture.get(), kUntouched, bufferBytes);
            baseline.picture = baselinePicture.get();
        }
        SetKernelPath(KernelPath::Baseline);
        AnalyseSlice(input, baseline);
        SetKernelPath(KernelPath::Best);
        FUZZ_CHECK(baseline.passed == result.passed);
        FUZZ_CHECK(baseline.reportedVolume == result.reportedVolume);
        FUZZ_CHECK(std::memcmp(&baseline.offCentreMm, &result.offCentreMm, sizeof(float)) == 0);
        FUZZ_CHECK(std::memcmp(&baseline.tiltDegrees, &result.tiltDegrees, sizeof(float)) == 0);
        if (picture) FUZZ_CHECK(std::memcmp(baselinePicture.get(), picture.get(), bufferBytes) == 0);
    }
    return 0;
}
