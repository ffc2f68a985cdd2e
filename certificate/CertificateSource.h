#pragma once

#include "certificate/CertificateFill.h"

#include <QDate>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <utility>

// What a results-grid row of the certificate shows for a slice. Unjudged: no scan was judged yet, the row
// shows what the console's grid shows before one.
enum class CertificateCell { Unjudged, Passed, AirDetected, OutOfRange };

struct CertificateSlice {
    CertificateCell cell = CertificateCell::Unjudged;
    int32_t reportedVolume = 0; // ml, as reported to the service
    int32_t lowerLimit = 0;
    int32_t upperLimit = 0;
    QImage markedPicture;
};

// A run as its certificate needs it, whether it is the console's last run or one read back from the
// history: each side turns its own record into this, and the certificate's inputs are made from it alone.
struct CertificateSource {
    bool passed = false;
    bool guest = false;
    bool simulatedProbe = false;
    QString userName;
    QString probeSerial;
    QString firmwareLine;
    std::array<CertificateSlice, 6> slices{};
    CustomerDetails customer;
    QDate today;
    QDate recreatedOn;
    QString language; // empty: the current one
};

// A slice row's measured and result texts, in English (the certificate puts them in its own language).
std::pair<QString, QString> CertificateCellTexts(CertificateCell cell, int32_t reportedVolume);

CertificateInputs AssembleCertificateInputs(const CertificateSource& source);
