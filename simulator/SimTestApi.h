/* Test functions of the probe simulator, beside the twelve functions of the probe core library. Tests resolve
 * them by name from the loaded library; the client never uses them. */
#pragma once

#include "core/TessaronCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads a scenario file and applies it at once (the attachment timeline restarts from now). A null or empty
 * path returns to the scenario named by TESSARON_SIM_SCENARIO, or to the built-in one when that is not set.
 * 0 on success; otherwise the current scenario stays and SimLastError tells why. */
typedef int32_t(TESSARON_CALL* SimLoadScenarioFn)(const char* path);
/* Attaches (non-zero) or detaches (0) the probe now; the scenario's pending attach and detach times are
 * dropped. 1 when the core is not started. */
typedef int32_t(TESSARON_CALL* SimSetAttachedFn)(int32_t attached);
/* The calls received since the last clearing, one per line ("SetRotationPositions 24\n"), and "ScanComplete
 * delivered" when an end-of-scan event went to the callback; the polling calls IsProbeConnected and
 * GetFirmwareVersion are not recorded. Valid until the next call of a Sim function. */
typedef const char*(TESSARON_CALL* SimCallLogFn)(void);
typedef void(TESSARON_CALL* SimClearCallLogFn)(void);
/* The message of the last failed scenario load, empty when there is none. Valid until the next Sim call. */
typedef const char*(TESSARON_CALL* SimLastErrorFn)(void);
/* Frames come this many ms apart whatever the scenario says (so does the pre-scan image, and the end of the
 * scan when the scenario gives it no delay of its own), from the next scan on and across scenario loads and
 * core restarts; 0 goes back to each scenario's own interval. 2 when negative. */
typedef int32_t(TESSARON_CALL* SimSetFrameIntervalFn)(int32_t milliseconds);

#ifdef __cplusplus
}
#endif
