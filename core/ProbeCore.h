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

// Loads the library (a file name is looked up beside the program first) and resolves all twelve functions.
// On failure nothing is kept and errorMessage names the library and, where it applies, the missing function.
bool Load(const QString& name, QString* errorMessage);
bool IsLoaded();
// The resolved functions; only valid after a successful Load.
const ProbeCoreFunctions& Api();
// Resolves an extra symbol of the loaded library (the simulator's test functions); null when absent.
void* Resolve(const char* symbol);
void Unload();

} // namespace ProbeCore
