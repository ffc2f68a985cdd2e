/* The probe core library's twelve functions, one X(name) each, in one list: the loader resolves them, the
 * simulator exports them and the tests build a library that lacks each. CMake reads the same lines
 * (cmake/KpwProbeCore.cmake), so keep one X(name) to a line. */
#pragma once

#define TESSARON_CORE_FUNCTIONS(X)                                                                           \
    X(StartCore)                                                                                             \
    X(UseDarkSkin)                                                                                           \
    X(StopCore)                                                                                              \
    X(IsProbeConnected)                                                                                      \
    X(GetFirmwareVersion)                                                                                    \
    X(SetRotationPositions)                                                                                  \
    X(SetPhantomCorrection)                                                                                  \
    X(SetScanDepth)                                                                                          \
    X(SetOverlayActive)                                                                                      \
    X(Restart)                                                                                               \
    X(PreScan)                                                                                               \
    X(Scan)
