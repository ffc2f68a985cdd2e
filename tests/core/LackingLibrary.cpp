// A probe library that lacks exactly one of the twelve functions: the one named by KPW_OMIT (none when that
// names no function); with KPW_ADD_SIM_FUNCTION it also has one of the simulator's test functions.
#include "core/TessaronCore.h"

extern "C" {

#ifndef KPW_OMIT_StartCore
TESSARON_EXPORT int32_t TESSARON_CALL StartCore(CoreEventCallbackFn) {
    return 0;
}
#endif
#ifndef KPW_OMIT_UseDarkSkin
TESSARON_EXPORT int32_t TESSARON_CALL UseDarkSkin(int32_t) {
    return 0;
}
#endif
#ifndef KPW_OMIT_StopCore
TESSARON_EXPORT int32_t TESSARON_CALL StopCore(void) {
    return 0;
}
#endif
#ifndef KPW_OMIT_IsProbeConnected
TESSARON_EXPORT int32_t TESSARON_CALL IsProbeConnected(void) {
    return 1;
}
#endif
#ifndef KPW_OMIT_GetFirmwareVersion
TESSARON_EXPORT const char* TESSARON_CALL GetFirmwareVersion(void) {
    return nullptr;
}
#endif
#ifndef KPW_OMIT_SetRotationPositions
TESSARON_EXPORT int32_t TESSARON_CALL SetRotationPositions(int32_t) {
    return 0;
}
#endif
#ifndef KPW_OMIT_SetPhantomCorrection
TESSARON_EXPORT int32_t TESSARON_CALL SetPhantomCorrection(int32_t) {
    return 0;
}
#endif
#ifndef KPW_OMIT_SetScanDepth
TESSARON_EXPORT int32_t TESSARON_CALL SetScanDepth(int32_t) {
    return 0;
}
#endif
#ifndef KPW_OMIT_SetOverlayActive
TESSARON_EXPORT int32_t TESSARON_CALL SetOverlayActive(int32_t) {
    return 0;
}
#endif
#ifndef KPW_OMIT_Restart
TESSARON_EXPORT int32_t TESSARON_CALL Restart(void) {
    return 0;
}
#endif
#ifndef KPW_OMIT_PreScan
TESSARON_EXPORT int32_t TESSARON_CALL PreScan(void) {
    return 0;
}
#endif
#ifndef KPW_OMIT_Scan
TESSARON_EXPORT int32_t TESSARON_CALL Scan(void) {
    return 0;
}
#endif
#ifdef KPW_ADD_SIM_FUNCTION
TESSARON_EXPORT const char* TESSARON_CALL SimLastError(void) {
    return "";
}
#endif
}
