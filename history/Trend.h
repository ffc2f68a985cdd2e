#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One run's result for one slice, as a trend sees it.
struct TrendSample {
    int32_t measured = 0; // ml
    int32_t lower = 0;    // the limits the slice was judged with, inclusive
    int32_t upper = 0;
    bool passed = false; // the whole run passed
};

enum class TrendDirection { Steady, TowardsLower, TowardsUpper };

// How many passed runs a drift is looked for over.
constexpr int TrendRunCount = 5;

// A slice is moving towards a limit when, over its last five passed runs (series oldest first), every step
// moved the measured volume the same way and the last one lies in the half of the band on that side. Failed
// runs are left out; fewer than five passed runs show no drift.
TrendDirection MovingTowardsLimit(const std::vector<TrendSample>& series);

// The words under the plot for a slice (1 to 6) that drifts; empty when it is steady.
QString TrendWarningText(int slice, TrendDirection direction);
