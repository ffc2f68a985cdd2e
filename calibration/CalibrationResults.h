#pragma once

#include "calibration/PhantomAnalysis.h"

#include <array>
#include <cstdint>

// What a results-grid row shows for a slice.
enum class SliceCell { Passed, AirDetected, OutOfRange };

struct CrossSliceOutcome {
    bool calibrationPassed = false;
    std::array<int32_t, 6> reportedVolumes{};
    std::array<SliceCell, 6> cells{};
};

// The verdict of a whole run: every slice passed and the reported volumes strictly increase. The volumes
// are taken as measured; none is exchanged to make the order hold.
CrossSliceOutcome ApplyCrossSliceRules(const std::array<SliceResult, 6>& results);
