#include "history/Trend.h"

#include "common/LanguageTable.h"

#include <array>

TrendDirection MovingTowardsLimit(const std::vector<TrendSample>& series) {
    std::array<const TrendSample*, TrendRunCount> last{};
    int found = 0;
    for (auto it = series.rbegin(); it != series.rend() && found < TrendRunCount; ++it) {
        if (it->passed) last[size_t(TrendRunCount - 1 - found++)] = &*it;
    }
    if (found < TrendRunCount) return TrendDirection::Steady;

    bool rising = true;
    bool falling = true;
    for (size_t i = 1; i < last.size(); ++i) {
        rising = rising && last[i]->measured > last[i - 1]->measured;
        falling = falling && last[i]->measured < last[i - 1]->measured;
    }
    const TrendSample& newest = *last.back();
    // Twice the value against the sum of the limits: the middle of the band without rounding.
    const int64_t twice = int64_t(newest.measured) * 2;
    const int64_t middle = int64_t(newest.lower) + newest.upper;
    if (rising && twice > middle) return TrendDirection::TowardsUpper;
    if (falling && twice < middle) return TrendDirection::TowardsLower;
    return TrendDirection::Steady;
}

QString TrendWarningText(int slice, TrendDirection direction) {
    const LanguageTable& table = MainLanguageTable();
    switch (direction) {
    case TrendDirection::Steady:
        return {};
    case TrendDirection::TowardsUpper:
        return table
            .translate(
                QStringLiteral("Slice %1 has moved towards its upper limit over the last five passed runs."))
            .arg(slice);
    case TrendDirection::TowardsLower:
        return table
            .translate(
                QStringLiteral("Slice %1 has moved towards its lower limit over the last five passed runs."))
            .arg(slice);
    }
    return {};
}
