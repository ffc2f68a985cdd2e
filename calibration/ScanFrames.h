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
    int32_t FrameHeight;
    int32_t FrameStride;
    // The geometry each slot was stored with; 0 rows: nothing stored since the slots were cleared.
    int32_t SlotHeight[FrameCount];
    int32_t SlotStride[FrameCount];
};

extern Store FrameStore;
extern uint8_t SliceBuffer[SlotBytes];

// Zeroes the 24 slots before a scan and forgets what was stored in them.
void ClearSlots();

// Copies a frame into slot frameNumber − 1 and takes its geometry. A frame outside 1–24, without pixel memory
// or larger than a slot (more than 600 bytes per row or 480 rows) is not stored; returns whether it was.
bool StoreFrame(int32_t frameNumber, const CoreDibDescription& dib);

// SliceBuffer ← the rounded weighted mean (a + 3b + 3c + d + 4) / 8 of frames 4s−3 … 4s, rows reversed so
// that row 0 is the top of the picture (the frames are stored bottom-up).
void BuildSlice(int slice);
// The same from any store, with its FrameHeight × FrameStride, into target (stride SliceStride).
void BuildSlice(const Store& store, int slice, uint8_t* target);

// 32-bit grey pixels (blue = green = red = the low 8 bits of gain × v, fourth byte 0) into target, which
// holds height rows of width pixels.
void GreyToBitmap(int32_t gain, const uint8_t* pixels, int32_t height, int32_t width, int32_t stride,
                  uint32_t* target);

} // namespace ScanFrames
