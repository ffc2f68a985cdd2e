#pragma once

// The real probe simulator for tests: loaded with the client's own loader, like the maker's library, and
// its Sim* test functions resolved from it. Every suite that drives the simulator goes through here.

#include "simulator/SimTestApi.h"

#include <QString>

namespace SimulatorControl {

struct TestApi {
    SimLoadScenarioFn loadScenario = nullptr;
    SimSetAttachedFn setAttached = nullptr;
    SimCallLogFn callLog = nullptr;
    SimClearCallLogFn clearCallLog = nullptr;
    SimLastErrorFn lastError = nullptr;
    SimSetFrameIntervalFn setFrameInterval = nullptr;
};

// Loads the simulator unless it is the library already loaded; false, with the reason, when it cannot be
// loaded or lacks one of its test functions.
bool Load(QString* error);
// The test functions; valid after a successful Load.
const TestApi& Sim();
// A scenario file shipped with the simulator ("pass.ini").
QString ScenarioFile(const QString& fileName);

} // namespace SimulatorControl
