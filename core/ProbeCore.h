#pragma once

#include "core/TessaronCore.h"
#include "core/TessaronCoreFunctions.h"

#include <QString>

// The twelve functions of the probe core library, resolved by name: a member `Name` of type `NameFn` each.
struct ProbeCoreFunctions {
#define KPW_PROBE_CORE_MEMBER(name) name##Fn name = nullptr;
    TESSARON_CORE_FUNCTIONS(KPW_PROBE_CORE_MEMBER)
#undef KPW_PROBE_CORE_MEMBER
};

// Their names, in the order of the list.
inline constexpr const char* ProbeCoreFunctionNames[] = {
#define KPW_PROBE_CORE_NAME(name) #name,
    TESSARON_CORE_FUNCTIONS(KPW_PROBE_CORE_NAME)
#undef KPW_PROBE_CORE_NAME
};

namespace ProbeCore {

// The library a run was made with, as its record and certificate name it.
struct LibraryIdentity {
    QString fileName; // as deployment.ini names it
    QString sha256;   // of the file loaded, lower-case hex
    // It exports the simulator's test functions: a run made with it measured no probe.
    bool simulator = false;
};

// The Sim* functions only the probe simulator exports, beside the twelve.
inline constexpr const char* SimulatorTestFunctionNames[] = {
    "SimLoadScenario", "SimSetAttached", "SimCallLog",
    "SimClearCallLog", "SimLastError",   "SimSetFrameInterval",
};

// Windows: limits where DLLs loaded at run time are looked for to the program's folder and System32; called
// once at start-up. Nothing elsewhere.
void LimitLibrarySearch();
// Loads the library fileName from the program's folder (and nowhere else) and resolves all twelve functions.
bool Load(const QString& fileName, QString* errorMessage);
// The same from another folder (the tests' and benchmarks' builds). A fileName that is a path is refused.
// On failure nothing is kept and errorMessage says, in the current language, whether the file is missing
// from the folder, is built for another word size, or lacks a function, naming it.
bool LoadFrom(const QString& folder, const QString& fileName, QString* errorMessage);
bool IsLoaded();
// The loaded library's name, digest and kind; empty when none is loaded.
const LibraryIdentity& Loaded();
// The resolved functions; only valid after a successful Load.
const ProbeCoreFunctions& Api();
// Resolves an extra symbol of the loaded library (the simulator's test functions); null when absent.
void* Resolve(const char* symbol);
void Unload();

} // namespace ProbeCore
