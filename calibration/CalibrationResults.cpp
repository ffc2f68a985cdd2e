#include "calibration/CalibrationResults.h"

#include <cstddef>

CrossSliceOutcome ApplyCrossSliceRules(const std::array<SliceResult, 6>& results) {
    CrossSliceOutcome outcome;
    outcome.calibrationPassed = true;
    for (std::size_t i = 0; i < results.size(); ++i)
        outcome.reportedVolumes[i] = results[i].reportedVolume;
    for (std::size_t i = 0; i + 1 < results.size(); ++i) {
        if (outcome.reportedVolumes[i] >= outcome.reportedVolumes[i + 1]) {
            outcome.calibrationPassed = false;
            break;
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].passed) {
            outcome.cells[i] = SliceCell::Passed;
        } else {
            outcome.cells[i] = results[i].reportedVolume == VolumeAirDetected ? SliceCell::AirDetected
                                                                              : SliceCell::OutOfRange;
            outcome.calibrationPassed = false;
        }
    }
    return outcome;
}
