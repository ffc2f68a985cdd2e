#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One run's result for one slice, as a trend sees it.
struct TrendSample {
    std::optional<int32_t> measured; // ml; none when the slice gave no volume (air, out of range)
    int32_t lower = 0;               // the limits the slice was judged with, inclusive
    int32_t upper = 0;
    bool passed = false; // the whole run passed
};

enum class TrendLimit { None, Lower, Upper };

// The rule, written out with its reasons and measured figures in docs/trend.md. Over a slice's last passed
// runs with a measured volume (at most TrendMaxRuns of them):
//  - drift: with at least TrendMinRuns of them, the least-squares line through them has a slope that differs
//    from zero at the 95 % level (two-sided t-test), and at that slope the line reaches the limit it moves
//    towards within the next TrendLookAhead runs;
//  - near: the newest value lies within a tenth of the band from a limit.
// Failed runs, and slices without a volume, are left out. The newest run's limits are the ones used.
constexpr int TrendMinRuns = 5;
constexpr int TrendMaxRuns = 10;
constexpr int TrendLookAhead = 3;

struct TrendWarning {
    TrendLimit drift = TrendLimit::None;
    TrendLimit nearLimit = TrendLimit::None;
    int runs = 0;       // the passed runs the line was fitted over; 0 when there were too few
    double slope = 0.0; // ml per run, of the fitted line
    int32_t newest = 0; // ml, the newest value
    int32_t lower = 0;  // the newest run's limits
    int32_t upper = 0;

    bool any() const { return drift != TrendLimit::None || nearLimit != TrendLimit::None; }
};

// The series is oldest first.
TrendWarning AssessTrend(const std::vector<TrendSample>& series);

// The words under the plot for a slice (1 to 6): one sentence per reason, empty when nothing is to be said.
QString TrendWarningText(int slice, const TrendWarning& warning);
