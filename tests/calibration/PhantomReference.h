#pragma once

// A plain transcription of the slice analysis, one element at a time on full float matrices, with no
// shortcut of any kind. The library must agree with it bit for bit.

#include "calibration/PhantomAnalysis.h"

#include <cstdint>

namespace reference {

struct Outcome {
    float threshold;
    int32_t leftHalfWidth;
    int32_t rightHalfWidth;
    int32_t leftRow;
    int32_t rightRow;
    int32_t measured;
    VolumeLimits limits;
    float air;
    SliceResult result;
};

// Same contract as AnalyseSlice for pictures that fit (height 105 to 512, width 325 to 768).
Outcome Analyse(const SliceInput& input, uint8_t* picture);

int32_t SphereVolume(float radius);

// The smoothed picture of the last Analyse, element (r, c).
float Smoothed(int32_t r, int32_t c);

// The binary picture of the last Analyse before the traces, element (r, c).
float BinaryBeforeTrace(int32_t r, int32_t c);

} // namespace reference
