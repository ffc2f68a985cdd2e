#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>

// One calibration as reported to the service, and what of it the service is still owed.
struct CalibrationReport {
    // The run the report belongs to; null for a report kept by an earlier version of the program.
    QUuid runId;
    QString userName;
    qint64 probeSerial = 0;
    std::array<qint64, 6> volumes{};
    QDateTime measuredAt; // UTC
    // setUsedcode is (still) to be sent: a passed run whose code the service has not marked as used twice.
    // The code is held only while it is.
    bool setUsedcodeOwed = false;
    QString code;
    // The calls of this report the service has answered so far, in the order they were answered.
    QStringList answered;

    friend bool operator==(const CalibrationReport&, const CalibrationReport&) = default;
};
