#pragma once

#include "core/TessaronCore.h"

class ConsoleRun;

// The run the probe library's events go to (the library's callback carries no pointer of ours); null: none,
// and they are dropped.
void SetCoreEventTarget(ConsoleRun* run);
ConsoleRun* CoreEventTarget();

// Handed to the probe library: forwards every event to the target run, on the run's thread.
void TESSARON_CALL CoreEventCallback(int32_t frameNumber, int32_t unused1, int32_t eventKind,
                                     CoreBitmapHandle bitmap, int32_t unused2, int32_t unused3,
                                     int32_t unused4);
