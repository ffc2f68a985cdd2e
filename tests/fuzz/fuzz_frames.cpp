// The frame events of a scan with arbitrary bitmap descriptions, then the end-of-scan work on what was kept:
// the six slices built, analysed and rendered as the client does. A description whose rows and row width
// are positive and plausible comes with pixel memory of exactly that size, as a real section would; the
// client must refuse what does not fit its slots and never reach past any buffer.

#include "calibration/PhantomAnalysis.h"
#include "calibration/ScanFrames.h"
#include "tests/fuzz/FuzzInput.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Pixel memory of a section is only made up to this size; larger descriptions point at a few bytes.
constexpr int64_t kMaxSectionBytes = int64_t{4} << 20;

struct Frame {
    int32_t number;
    CoreDibDescription dib;
    std::unique_ptr<uint8_t[]> memory;
    int64_t memoryBytes;
};

Frame MakeFrame(FuzzInput& in, int32_t index) {
    Frame frame{};
    const uint8_t mode = in.Byte();
    switch (mode & 0x03) {
    case 0:
        frame.number = index + 1;
        break;
    case 1:
        frame.number = in.IntIn(-2, 27);
        break;
    default:
        frame.number = in.Take<int32_t>();
        break;
    }
    if (mode & 0x04) {
        frame.dib.width = in.Take<int32_t>();
        frame.dib.height = in.Take<int32_t>();
        frame.dib.bytesPerRow = in.Take<int32_t>();
        frame.dib.bitsPerPixel = in.Take<int32_t>();
    } else {
        // Around the slot's limits of 480 rows and 600 bytes per row.
        frame.dib.width = in.IntIn(-1, 700);
        frame.dib.height = in.IntIn(-1, 500);
        frame.dib.bytesPerRow = (mode & 0x08) ? in.IntIn(-1, 620) : CoreDibStride(frame.dib.width, 8);
        frame.dib.bitsPerPixel = (mode & 0x10) ? 32 : 8;
    }
    const int64_t bytes = int64_t{frame.dib.height} * frame.dib.bytesPerRow;
    const bool plausible = frame.dib.height > 0 && frame.dib.bytesPerRow > 0 && bytes <= kMaxSectionBytes;
    if (mode & 0x20) {
        frame.dib.pixels = nullptr;
    } else {
        frame.memoryBytes = plausible ? bytes : 8;
        frame.memory.reset(new uint8_t[static_cast<size_t>(frame.memoryBytes)]);
        const uint8_t fill = in.Byte();
        size_t count = 0;
        const uint8_t* pattern = in.TakeBytes(in.Byte(), count);
        if (count == 0) pattern = &fill, count = 1;
        FillRepeating(frame.memory.get(), static_cast<size_t>(frame.memoryBytes), pattern, count);
        frame.dib.pixels = frame.memory.get();
    }
    return frame;
}

bool Fits(const Frame& frame) {
    const CoreDibDescription& dib = frame.dib;
    return frame.number >= 1 && frame.number <= ScanFrames::FrameCount && dib.pixels != nullptr &&
           dib.height > 0 && dib.height <= ScanFrames::MaxHeight && dib.bytesPerRow > 0 &&
           dib.bytesPerRow <= ScanFrames::MaxStride;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // A fresh start: no geometry yet, slots zeroed as before every scan.
    ScanFrames::FrameStore.FrameHeight = 0;
    ScanFrames::FrameStore.FrameStride = 0;
    ScanFrames::ClearSlots();

    const int32_t events = in.Byte() % 32;
    for (int32_t i = 0; i < events; ++i) {
        const Frame frame = MakeFrame(in, i);
        const int32_t heightBefore = ScanFrames::FrameStore.FrameHeight;
        const int32_t strideBefore = ScanFrames::FrameStore.FrameStride;
        const bool stored = ScanFrames::StoreFrame(frame.number, frame.dib);
        FUZZ_CHECK(stored == Fits(frame));
        if (stored) {
            FUZZ_CHECK(ScanFrames::FrameStore.FrameHeight == frame.dib.height);
            FUZZ_CHECK(ScanFrames::FrameStore.FrameStride == frame.dib.bytesPerRow);
            const size_t bytes = size_t(frame.dib.height) * size_t(frame.dib.bytesPerRow);
            FUZZ_CHECK(
                std::memcmp(ScanFrames::FrameStore.frames[frame.number - 1], frame.dib.pixels, bytes) == 0);
        } else {
            FUZZ_CHECK(ScanFrames::FrameStore.FrameHeight == heightBefore);
            FUZZ_CHECK(ScanFrames::FrameStore.FrameStride == strideBefore);
        }
    }

    // The end of the scan, as the client handles it.
    const int32_t height = ScanFrames::FrameStore.FrameHeight;
    const int32_t width = ScanFrames::FrameStore.FrameStride;
    const uint8_t endMode = in.Byte();
    const int32_t gain = (endMode & 1) ? in.Take<int32_t>() : 127;
    // The analysis has a target of its own; here it runs on some inputs only, so that the frame handling
    // gets most of the time.
    const bool analyse = (endMode & 2) == 0;
    for (int slice = 1; slice <= ScanFrames::SliceCount; ++slice) {
        ScanFrames::BuildSlice(slice);
        const SliceSpec& spec = SliceTable()[size_t(slice - 1)];
        const SliceInput input{ScanFrames::SliceBuffer, ScanFrames::SliceStride, width, height,
                               spec.expectedVolume,     spec.scaleFactor};
        SliceResult result{};
        result.picture = ScanFrames::AnalysedBuffer;
        if (analyse) AnalyseSlice(input, result);
        if (height <= 0 || width <= 0) continue;
        // Exactly one picture's worth of pixels.
        std::vector<uint32_t> overlay(size_t(height) * size_t(width));
        ScanFrames::GreyToBitmap(gain, ScanFrames::AnalysedBuffer, height, width, ScanFrames::SliceStride,
                                 overlay.data());
        for (size_t p = 0; p < overlay.size(); ++p) {
            const uint32_t g = overlay[p] & 0xffu;
            FUZZ_CHECK(overlay[p] == (g | (g << 8) | (g << 16)));
        }
    }
    return 0;
}
