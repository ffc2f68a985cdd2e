/* The probe core library's interface: twelve functions and the event callback, shared by the client
 * (which resolves the functions by name at run time) and by our probe simulator (which exports them). */
#pragma once

#include "core/CoreBitmap.h"

#include <stdint.h>

#if defined(_WIN32)
#define TESSARON_CALL __stdcall
#else
#define TESSARON_CALL
#endif

#if defined(_WIN32)
#define TESSARON_EXPORT __declspec(dllexport)
#else
#define TESSARON_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum CoreEventKind {
    CoreEventImage = 0,        /* bitmap: an image to show */
    CoreEventScanComplete = 3, /* bitmap: the final image of the scan */
    CoreEventFrame = 4         /* bitmap: 8-bit section holding rotation frame frameNumber (1 to 24) */
};

typedef void(TESSARON_CALL* CoreEventCallbackFn)(int32_t frameNumber, int32_t unused1, int32_t eventKind,
                                                 CoreBitmapHandle bitmap, int32_t unused2, int32_t unused3,
                                                 int32_t unused4);

typedef int32_t(TESSARON_CALL* StartCoreFn)(CoreEventCallbackFn callback);
typedef int32_t(TESSARON_CALL* UseDarkSkinFn)(int32_t flag);
typedef int32_t(TESSARON_CALL* StopCoreFn)(void);
typedef int32_t(TESSARON_CALL* IsProbeConnectedFn)(void); /* 0: a probe is attached */
typedef const char*(TESSARON_CALL* GetFirmwareVersionFn)(void);
typedef int32_t(TESSARON_CALL* SetRotationPositionsFn)(int32_t positions);
typedef int32_t(TESSARON_CALL* SetPhantomCorrectionFn)(int32_t on);
typedef int32_t(TESSARON_CALL* SetScanDepthFn)(int32_t depth);
typedef int32_t(TESSARON_CALL* SetOverlayActiveFn)(int32_t on);
typedef int32_t(TESSARON_CALL* RestartFn)(void);
typedef int32_t(TESSARON_CALL* PreScanFn)(void);
typedef int32_t(TESSARON_CALL* ScanFn)(void);

#ifdef __cplusplus
}
#endif
