#pragma once

#include <QDateTime>
#include <QString>

#include <array>

// One calibration as reported to the service, and what of it the service is still owed.
struct CalibrationReport {
    QString userName;
    qint64 probeSerial = 0;
    std::array<qint64, 6> volumes{};
    QDateTime measuredAt; // UTC
    // setUsedcode is (still) to be sent: a passed run whose code the service has not marked as used twice.
    // The code is held only while it is.
    bool setUsedcodeOwed = false;
    QString code;

    friend bool operator==(const CalibrationReport&, const CalibrationReport&) = default;
};
