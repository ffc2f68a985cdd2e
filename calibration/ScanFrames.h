#pragma once

#include "core/CoreBitmap.h"

#include <cstdint>

// Raw pixels of the 24 rotation frames of one scan, and the slice images built from them. All of it static.
namespace ScanFrames {

constexpr int FrameCount = 24;
constexpr int SliceCount = 6;
constexpr int MaxStride = 600;
constexpr int MaxHeight = 480;
constexpr int SlotBytes = MaxStride * MaxHeight; // 288,000
constexpr int SliceStride = 600;

struct Store {
    uint8_t frames[FrameCount][SlotBytes];
    int32_t frameHeight;
    int32_t frameStride;
    // The geometry each slot was stored with; 0 rows: nothing stored since the slots were cleared.
    int32_t slotHeight[FrameCount];
    int32_t slotStride[FrameCount];
};

extern Store FrameStore;

// Zeroes the 24 slots before a scan and forgets what was stored in them.
void ClearSlots();

// Copies a frame into slot frameNumber − 1 and takes its geometry. A frame outside 1–24, without pixel memory
// or larger than a slot (more than 600 bytes per row or 480 rows) is not stored; returns whether it was.
bool StoreFrame(int32_t frameNumber, const CoreDibDescription& dib);

// target (stride SliceStride) ← the rounded weighted mean (a + 3b + 3c + d + 4) / 8 of the store's frames
// 4s−3 … 4s, with its frameHeight × frameStride, rows reversed so that row 0 is the top of the picture (the
// frames are stored bottom-up).
void BuildSlice(const Store& store, int slice, uint8_t* target);

// 32-bit grey pixels (blue = green = red = the low 8 bits of gain × v, fourth byte 0) into target, which
// holds height rows of width pixels.
void GreyToBitmap(int32_t gain, const uint8_t* pixels, int32_t height, int32_t width, int32_t stride,
                  uint32_t* target);

} // namespace ScanFrames
