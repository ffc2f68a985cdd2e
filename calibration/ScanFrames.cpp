/*
 * Keeps one scan's raw frames in static memory and averages them, four at a time, into slice
 * images. ClearSlots comes before a scan, and StoreFrame then fills slots in any order.
 * EvaluateScan calls BuildSlice only when all 24 slots share the geometry of the last stored
 * frame.
 */
#include "calibration/ScanFrames.h"

#include <cstddef>
#include <cstring>

namespace ScanFrames {

Store FrameStore;

void ClearSlots() {
    std::memset(FrameStore.frames, 0, sizeof FrameStore.frames);
    // A zero height makes EvaluateScan's count skip the slot; frameHeight and frameStride keep
    // their last values.
    std::memset(FrameStore.slotHeight, 0, sizeof FrameStore.slotHeight);
    std::memset(FrameStore.slotStride, 0, sizeof FrameStore.slotStride);
}

bool StoreFrame(int32_t frameNumber, const CoreDibDescription& dib) {
    if (frameNumber < 1 || frameNumber > FrameCount || !dib.pixels) return false;
    if (dib.height <= 0 || dib.bytesPerRow <= 0 || dib.height > MaxHeight || dib.bytesPerRow > MaxStride)
        return false;
    FrameStore.frameHeight = dib.height;
    FrameStore.frameStride = dib.bytesPerRow;
    FrameStore.slotHeight[frameNumber - 1] = dib.height;
    FrameStore.slotStride[frameNumber - 1] = dib.bytesPerRow;
    std::memcpy(FrameStore.frames[frameNumber - 1], dib.pixels, size_t(dib.height) * size_t(dib.bytesPerRow));
    return true;
}

void BuildSlice(const Store& store, int slice, uint8_t* target) {
    const int32_t height = store.frameHeight;
    const int32_t stride = store.frameStride;
    // Slice 1 reads slots 0 to 3, slice 6 slots 20 to 23.
    const uint8_t* a = store.frames[4 * slice - 4];
    const uint8_t* b = store.frames[4 * slice - 3];
    const uint8_t* c = store.frames[4 * slice - 2];
    const uint8_t* d = store.frames[4 * slice - 1];
    for (int32_t r = 0; r < height; ++r) {
        const int32_t from = r * stride;
        uint8_t* to = target + std::ptrdiff_t(height - 1 - r) * SliceStride;
        // The weights add up to 8, so four samples of 255 give 2044 / 8 = 255, which still fits a
        // byte.
        for (int32_t x = 0; x < stride; ++x)
            to[x] = uint8_t((a[from + x] + 3 * b[from + x] + 3 * c[from + x] + d[from + x] + 4) / 8);
    }
}

void GreyToBitmap(int32_t gain, const uint8_t* pixels, int32_t height, int32_t width, int32_t stride,
                  uint32_t* target) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t x = 0; x < width; ++x) {
            // Unsigned, so that any gain keeps the low 8 bits of the product instead of overflowing.
            const uint32_t g = (uint32_t(gain) * pixels[r * stride + x]) & 0xffu;
            // Gain 2 on a sample of 200 gives 400, kept as 144: pixel 0x00909090.
            target[r * width + x] = g | (g << 8) | (g << 16);
        }
    }
}

} // namespace ScanFrames
