#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the console knows of the probe and of the last calibration in this session, besides the run's record.
struct SessionState {
    bool ProbeAttached = false;
    std::optional<bool>
        PreviousProbeState; // ProbeAttached at the end of the last status tick; none before the first
    bool CalibrationComplete = false;
    bool CalibrationPassed = false;
    bool CertificateSaved = false;
    QByteArray RequiredFirmware;
    QString CustomerFacility;
    QString CustomerAddress;
    QString CustomerCityZip;
    QString CustomerCountry;
    QString CustomerEmail;
};
