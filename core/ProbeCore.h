#pragma once

#include "core/TessaronCore.h"

#include <QString>

// The twelve functions of the probe core library, resolved by name.
struct ProbeCoreFunctions {
    StartCoreFn StartCore = nullptr;
    UseDarkSkinFn UseDarkSkin = nullptr;
    StopCoreFn StopCore = nullptr;
    IsProbeConnectedFn IsProbeConnected = nullptr;
    GetFirmwareVersionFn GetFirmwareVersion = nullptr;
    SetRotationPositionsFn SetRotationPositions = nullptr;
    SetPhantomCorrectionFn SetPhantomCorrection = nullptr;
    SetScanDepthFn SetScanDepth = nullptr;
    SetOverlayActiveFn SetOverlayActive = nullptr;
    RestartFn Restart = nullptr;
    PreScanFn PreScan = nullptr;
    ScanFn Scan = nullptr;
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
