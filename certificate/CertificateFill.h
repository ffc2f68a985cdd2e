#pragma once

#include "common/CustomerDetails.h"

#include <QColor>
#include <QDate>
#include <QImage>
#include <QString>

#include <array>
#include <utility>

class CertificateReport;

// Everything the certificate shows of the session and the last calibration.
struct CertificateInputs {
    bool calibrationPassed = false;
    bool guestSession = false;
    // The run was made with the probe simulator: every page says it is no calibration.
    bool simulatedProbe = false;
    QString loginUserName;
    QString loginSerialNumber; // as typed at login
    QString mainSerialNumber;  // the main window's copy
    QString firmwareLine;
    std::array<QString, 6> measuredCells; // results grid, column 2, rows 1 to 6 (padded with blanks)
    std::array<QString, 6> resultCells;   // results grid, column 3
    std::array<QImage, 6> sliceImages;    // the annotated slice pictures, slice 1 to 6
    std::array<std::pair<int, int>, 6> judgedLimits; // lower and upper limit each slice was judged with
    // What the calibration service returned about the customer; empty fields fall back to the maker's
    // details.
    CustomerDetails customer;
    QDate today;
    // Set on a certificate made again from the history: printed, with the date, as its mark.
    QDate recreatedOn;
    // The language the certificate speaks; empty: the current one.
    QString language;
};

// The text without carriage returns and line feeds and without the spaces at either end (the results grid
// pads its cells with them); inner spaces, tabs and non-breaking spaces stay.
QString RemoveBlanks(const QString& text);

// Sets the named text object's whole text to textPrefix + memoText (memoText through RemoveBlanks when
// stripBlanks) and its font colour. An absent name or a picture under that name: nothing happens.
void SetReportMemo(CertificateReport& report, const QString& objectName, bool stripBlanks,
                   const QString& memoText, const QString& textPrefix, const QColor& fontColour);
// The named picture object gets a copy of sourceBitmap; an absent name: nothing happens.
void SetReportPicture(CertificateReport& report, const QString& objectName, const QImage& sourceBitmap);

// Fills the certificate in its inputs' language: the page-1 texts, the limits applied, the test result,
// and, for a failed calibration, the slice pictures with page 2 made printable.
void FillCertificate(CertificateReport& report, const CertificateInputs& inputs);
