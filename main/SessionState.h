#pragma once

#include <QByteArray>
#include <QImage>

#include <array>

// The data of the logged-in session that the console, the calibration and the certificate share.
struct SessionState {
    bool ProbeAttached = false;
    int PreviousProbeState = -1;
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
