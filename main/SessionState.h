#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <optional>

// The data of the logged-in session that the console, the calibration and the certificate share.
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
    std::array<QImage, 6> SliceOverlayBitmaps;
};
