#pragma once

// The smoothing the analysis used before the products were shared: every output sums its own 25 products
// of the input rows held as floats, one or two output rows at a time. Kept here to compare the analysis
// with, bit for bit.

#include "calibration/PhantomAnalysisDetail.h"

#include <cstdint>

namespace rowblocks {

enum class Width { Baseline, Avx2 };

// True when the AVX2 code can run on this processor.
bool Avx2Runs();

// The binary picture for a threshold, as ThresholdSmoothed makes it.
void Threshold(Width width, const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols,
               float threshold, PhantomAnalysisDetail::BinaryPicture& binary);

// The smoothed picture, rows × cols floats (row r at values + r × valuesStride); the unsmoothed border keeps
// its pixel values.
void Values(Width width, const uint8_t* pixels, int32_t stride, int32_t rows, int32_t cols, float* values,
            int32_t valuesStride);

} // namespace rowblocks
