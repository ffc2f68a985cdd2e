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
// The simulator's probe without its test functions (TessaronCoreIndependent), loaded as any other probe
// library is: a library the client must not take for the simulator. Its scenario is the file that
// TESSARON_SIM_SCENARIO names when its core starts. Load brings the simulator back.
bool LoadIndependent(QString* error);
// The test functions; valid after a successful Load.
const TestApi& Sim();
// A scenario file shipped with the simulator ("pass.ini").
QString ScenarioFile(const QString& fileName);

} // namespace SimulatorControl
