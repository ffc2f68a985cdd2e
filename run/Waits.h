#pragma once

#include <cstdint>

// Waits at least the given time while the application keeps handling its events (timers, repaints, the
// probe library's callbacks, clicks). 0 returns at once without handling anything.
void WaitWithMessages(uint32_t milliseconds);
// Tests whose subject is not the operator's pace (the countdown, the steps' progress, "Probe Found") make
// every wait of WaitWithMessages this many times shorter, though never shorter than a millisecond; 1, the
// operator's pace, is the default.
void SetWaitDivisor(uint32_t divisor);
