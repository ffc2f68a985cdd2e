/*
 * Keeps one table of the simulator's test functions, which Load fills from the library ProbeCore
 * holds and Sim hands out by reference, so a later load changes what earlier callers see. Load
 * tries the library already loaded first; LoadIndependent empties the table and resolves nothing.
 */
#include "tests/simulator/SimulatorControl.h"

#include "core/ProbeCore.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace SimulatorControl {

namespace {

TestApi api;

bool ResolveTestFunctions() {
    api.loadScenario = reinterpret_cast<SimLoadScenarioFn>(ProbeCore::Resolve("SimLoadScenario"));
    api.setAttached = reinterpret_cast<SimSetAttachedFn>(ProbeCore::Resolve("SimSetAttached"));
    api.callLog = reinterpret_cast<SimCallLogFn>(ProbeCore::Resolve("SimCallLog"));
    api.clearCallLog = reinterpret_cast<SimClearCallLogFn>(ProbeCore::Resolve("SimClearCallLog"));
    api.lastError = reinterpret_cast<SimLastErrorFn>(ProbeCore::Resolve("SimLastError"));
    api.setFrameInterval = reinterpret_cast<SimSetFrameIntervalFn>(ProbeCore::Resolve("SimSetFrameInterval"));
    return api.loadScenario && api.setAttached && api.callLog && api.clearCallLog && api.lastError &&
           api.setFrameInterval;
}

} // namespace

bool Load(QString* error) {
    // Being loaded is not enough: after LoadIndependent a library is loaded that has no test
    // functions, so the simulator must replace it.
    if (ProbeCore::IsLoaded() && ResolveTestFunctions()) return true;
    QString problem;
    if (!ProbeCore::LoadFrom(QFileInfo(QStringLiteral(KPW_SIMULATOR_PATH)).path(),
                             QFileInfo(QStringLiteral(KPW_SIMULATOR_PATH)).fileName(), &problem)) {
        // The attempt above may have set some pointers before it gave up; after a failed load none
        // may remain.
        api = {};
    } else if (!ResolveTestFunctions()) {
        problem = u"the simulator lacks one of its test functions"_s;
    } else {
        return true;
    }
    if (error) *error = problem;
    return false;
}

bool LoadIndependent(QString* error) {
    // Cleared before loading, so that no pointer into the previous library outlives it, whether or
    // not this load succeeds.
    api = {};
    const QFileInfo library(QStringLiteral(KPW_INDEPENDENT_PATH));
    return ProbeCore::LoadFrom(library.path(), library.fileName(), error);
}

const TestApi& Sim() {
    return api;
}

QString ScenarioFile(const QString& fileName) {
    return QDir(QStringLiteral(KPW_SCENARIO_DIR)).filePath(fileName);
}

} // namespace SimulatorControl
