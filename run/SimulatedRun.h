#pragma once

#include <QString>

struct CalibrationRecord;

// A run made with the probe simulator measured no probe: it is no calibration, and only a service that the
// deployment says takes such runs (one for tests) hears of it (CalibrationRecord::reportOwed).

// The console's line at the end of a judged run, in the current language: a simulated one says it is none.
QString FinishedLine(const CalibrationRecord& record);

// Why a simulated run was not reported and what to do, in the current language; the details name the
// library and the setting.
QString NotReportedMessage(const CalibrationRecord& record);
QString NotReportedDetails(const CalibrationRecord& record);
