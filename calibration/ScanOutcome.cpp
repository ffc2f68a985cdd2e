#include "calibration/ScanOutcome.h"

namespace {

using ScanFrames::FrameCount;
using ScanFrames::SliceCount;
using ScanFrames::SlotBytes;

uint8_t sliceImage[SlotBytes];
// One marked picture per slice: the console draws all six after the analyses.
uint8_t markedPictures[SliceCount][SlotBytes];

// How many slots hold a frame of the most common geometry, and that geometry.
int CountOfCommonGeometry(const ScanFrames::Store& store, int32_t* height, int32_t* stride) {
    int best = 0;
    for (int i = 0; i < FrameCount; ++i) {
        if (store.slotHeight[i] <= 0) continue;
        int same = 0;
        for (int j = 0; j < FrameCount; ++j)
            same += store.slotHeight[j] == store.slotHeight[i] && store.slotStride[j] == store.slotStride[i];
        if (same > best) {
            best = same;
            *height = store.slotHeight[i];
            *stride = store.slotStride[i];
        }
    }
    return best;
}

} // namespace

ScanOutcome EvaluateScan(const ScanFrames::Store& store) {
    ScanOutcome outcome;
    outcome.framesArrived = CountOfCommonGeometry(store, &outcome.height, &outcome.width);
    // Missing, unusable or odd-sized frames would be averaged in as if they were measurements.
    outcome.complete = outcome.framesArrived == FrameCount && outcome.height == store.frameHeight &&
                       outcome.width == store.frameStride;
    if (!outcome.complete) return outcome;

    for (int slice = 1; slice <= SliceCount; ++slice) {
        const size_t i = size_t(slice - 1);
        ScanFrames::BuildSlice(store, slice, sliceImage);
        const SliceSpec& spec = SliceTable()[i];
        const SliceInput input{sliceImage,     ScanFrames::SliceStride, outcome.width,
                               outcome.height, spec.expectedVolume,     spec.scaleFactor};
        outcome.slices[i] = SliceResult{};
        outcome.slices[i].picture = markedPictures[i];
        AnalyseSlice(input, outcome.slices[i]);
    }
    outcome.judged = ApplyCrossSliceRules(outcome.slices);
    return outcome;
}
