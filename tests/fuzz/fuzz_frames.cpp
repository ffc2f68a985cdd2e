// The frame events of a scan with arbitrary bitmap descriptions, then the end-of-scan work on what was kept:
// the client's end-of-scan evaluation (six slices built, analysed and judged when the scan is complete) and
// the rendering of the marked pictures. A description whose rows and row width
// are positive and plausible comes with pixel memory of exactly that size, as a real section would; the
// client must refuse what does not fit its slots and never reach past any buffer.

#include "calibration/ScanFrames.h"
#include "calibration/ScanOutcome.h"
#include "tests/fuzz/FuzzInput.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Pixel memory of a section is only made up to this size; larger descriptions point at a few bytes.
constexpr int64_t MaxSectionBytes = int64_t{4} << 20;

struct Frame {
    int32_t number;
    CoreDibDescription dib;
    std::unique_ptr<uint8_t[]> memory;
    int64_t memoryBytes;
};

Frame MakeFrame(FuzzInput& in, int32_t index) {
    Frame frame{};
    const uint8_t mode = in.byte();
    switch (mode & 0x03) {
    case 0:
        frame.number = index + 1;
        break;
    case 1:
        frame.number = in.intIn(-2, 27);
        break;
    default:
        frame.number = in.take<int32_t>();
        break;
    }
    if (mode & 0x04) {
        frame.dib.width = in.take<int32_t>();
        frame.dib.height = in.take<int32_t>();
        frame.dib.bytesPerRow = in.take<int32_t>();
        frame.dib.bitsPerPixel = in.take<int32_t>();
    } else {
        // Around the slot's limits of 480 rows and 600 bytes per row.
        frame.dib.width = in.intIn(-1, 700);
        frame.dib.height = in.intIn(-1, 500);
        frame.dib.bytesPerRow = (mode & 0x08) ? in.intIn(-1, 620) : CoreDibStride(frame.dib.width, 8);
        frame.dib.bitsPerPixel = (mode & 0x10) ? 32 : 8;
    }
    const int64_t bytes = int64_t{frame.dib.height} * frame.dib.bytesPerRow;
    const bool plausible = frame.dib.height > 0 && frame.dib.bytesPerRow > 0 && bytes <= MaxSectionBytes;
    if (mode & 0x20) {
        frame.dib.pixels = nullptr;
    } else {
        frame.memoryBytes = plausible ? bytes : 8;
        frame.memory.reset(new uint8_t[static_cast<size_t>(frame.memoryBytes)]);
        const uint8_t fill = in.byte();
        size_t count = 0;
        const uint8_t* pattern = in.takeBytes(in.byte(), count);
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
    ScanFrames::FrameStore.frameHeight = 0;
    ScanFrames::FrameStore.frameStride = 0;
    ScanFrames::ClearSlots();

    const int32_t events = in.byte() % 32;
    for (int32_t i = 0; i < events; ++i) {
        const Frame frame = MakeFrame(in, i);
        const int32_t heightBefore = ScanFrames::FrameStore.frameHeight;
        const int32_t strideBefore = ScanFrames::FrameStore.frameStride;
        const bool stored = ScanFrames::StoreFrame(frame.number, frame.dib);
        FUZZ_CHECK(stored == Fits(frame));
        if (stored) {
            FUZZ_CHECK(ScanFrames::FrameStore.frameHeight == frame.dib.height);
            FUZZ_CHECK(ScanFrames::FrameStore.frameStride == frame.dib.bytesPerRow);
            const size_t bytes = size_t(frame.dib.height) * size_t(frame.dib.bytesPerRow);
            FUZZ_CHECK(
                std::memcmp(ScanFrames::FrameStore.frames[frame.number - 1], frame.dib.pixels, bytes) == 0);
        } else {
            FUZZ_CHECK(ScanFrames::FrameStore.frameHeight == heightBefore);
            FUZZ_CHECK(ScanFrames::FrameStore.frameStride == strideBefore);
        }
    }

    // The end of the scan, as the client handles it: only a complete scan of one geometry is analysed.
    int stored = 0;
    bool oneGeometry = true;
    for (int i = 0; i < ScanFrames::FrameCount; ++i) {
        if (ScanFrames::FrameStore.slotHeight[i] <= 0) continue;
        ++stored;
        oneGeometry = oneGeometry &&
                      ScanFrames::FrameStore.slotHeight[i] == ScanFrames::FrameStore.frameHeight &&
                      ScanFrames::FrameStore.slotStride[i] == ScanFrames::FrameStore.frameStride;
    }
    const ScanOutcome outcome = EvaluateScan(ScanFrames::FrameStore);
    FUZZ_CHECK(outcome.complete == (stored == ScanFrames::FrameCount && oneGeometry));
    FUZZ_CHECK(outcome.framesArrived >= 0 && outcome.framesArrived <= stored);
    FUZZ_CHECK(outcome.framesArrived > 0 || stored == 0);
    if (!outcome.complete) return 0;
    FUZZ_CHECK(outcome.height == ScanFrames::FrameStore.frameHeight);
    FUZZ_CHECK(outcome.width == ScanFrames::FrameStore.frameStride);
    FUZZ_CHECK(outcome.passed() == outcome.judged.calibrationPassed);

    const uint8_t endMode = in.byte();
    const int32_t gain = (endMode & 1) ? in.take<int32_t>() : 127;
    for (const SliceResult& result : outcome.slices) {
        FUZZ_CHECK(result.picture != nullptr);
        // Exactly one picture's worth of pixels.
        std::vector<uint32_t> overlay(size_t(outcome.height) * size_t(outcome.width));
        ScanFrames::GreyToBitmap(gain, result.picture, outcome.height, outcome.width, ScanFrames::SliceStride,
                                 overlay.data());
        for (const uint32_t pixel : overlay) {
            const uint32_t g = pixel & 0xffu;
            FUZZ_CHECK(pixel == (g | (g << 8) | (g << 16)));
        }
    }
    return 0;
}
