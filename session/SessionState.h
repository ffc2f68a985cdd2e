#pragma once

#include "webservice/ReportDelivery.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the console knows of the probe and of the last calibration in this session, besides the run's record.
// Only ConsoleSession changes it, through its named transitions.
struct SessionState {
    bool probeAttached = false;
    // probeAttached when the last status tick ended; none before the first.
    std::optional<bool> probeSeen;
    // The record on show is of a judged run of the probe now attached.
    bool calibrationComplete = false;
    // The certificate of that calibration was saved, or its one attempt failed.
    bool certificateSaved = false;
    QByteArray requiredFirmware;
    // What the service gave for the customer of the last customer run; a query that failed leaves its field
    // empty.
    NS_webservice::CustomerDetails customer;
};
