#pragma once

// Slice images built in the tests: a phantom seen by the probe (a bright ellipse in speckle), noise, and
// uniform pictures, of any size and stride.

#include "calibration/PhantomAnalysis.h"

#include <cstdint>
#include <vector>

struct SyntheticSlice {
    int32_t height = 0;
    int32_t width = 0;
    int32_t stride = 0;
    std::vector<uint8_t> pixels; // height × stride; the bytes past width are filled too

    SliceInput input(float expectedVolume, float scaleFactor) const {
        return {pixels.data(), stride, width, height, expectedVolume, scaleFactor};
    }
};

struct PhantomShape {
    double centreCol;  // column of the ellipse's centre
    double topRow;     // row of its top at the centre
    double halfWidth;  // horizontal semi-axis in pixels
    double halfHeight; // vertical semi-axis in pixels
    double tiltDegrees;
    double inside;  // mean grey inside
    double outside; // mean grey of the background
};

// A phantom of roughly the given volume in ml, placed a little off centre and tilted by the seed.
PhantomShape ShapeForVolume(double volumeMl, int32_t height, int32_t width, uint32_t seed);

SyntheticSlice MakePhantomSlice(int32_t height, int32_t width, int32_t stride, const PhantomShape& shape,
                                uint32_t seed);
SyntheticSlice MakeNoiseSlice(int32_t height, int32_t width, int32_t stride, uint32_t seed);
SyntheticSlice MakeUniformSlice(int32_t height, int32_t width, int32_t stride, uint8_t value);

// Sets rows top to bottom of columns left to right (both inclusive) to value.
void PaintBox(SyntheticSlice& slice, int32_t top, int32_t bottom, int32_t left, int32_t right, uint8_t value);
