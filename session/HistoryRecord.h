#pragma once

#include "history/StoredRun.h"
#include "session/CalibrationRecord.h"

// What the history keeps of a run: the record's values, the failed run's marked pictures as PNG, the
// language of the console, and whether a report of it goes to the service.
StoredRun StoredRunOf(const CalibrationRecord& record, const QString& language);
