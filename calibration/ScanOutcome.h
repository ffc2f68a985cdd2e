#pragma once

#include "calibration/CalibrationResults.h"
#include "calibration/PhantomAnalysis.h"
#include "calibration/ScanFrames.h"

#include <array>
#include <cstdint>

// What the end of one scan yields: everything the console draws, writes into the results grid and reports.
struct ScanOutcome {
    // All 24 frames stored with one geometry. Only such a scan is analysed; otherwise nothing below
    // framesArrived is filled.
    bool complete = false;
    // The frames stored with the scan's most common geometry: 24 for a complete scan.
    int framesArrived = 0;
    // The slices' size: the frames' bytes per row and rows.
    int32_t width = 0;
    int32_t height = 0;
    // Each slice's analysis; its picture is the marked picture (stride ScanFrames::SliceStride), valid until
    // the next EvaluateScan.
    std::array<SliceResult, ScanFrames::SliceCount> slices{};
    // The verdict across the slices: reported volumes, grid cells and whether the calibration passed.
    CrossSliceOutcome judged;

    bool passed() const { return complete && judged.calibrationPassed; }
};

// The stored scan's six slices built, analysed and judged, when the scan is complete. Works in static
// buffers, so it is not re-entrant.
ScanOutcome EvaluateScan(const ScanFrames::Store& store);
