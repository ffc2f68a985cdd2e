#pragma once

#include "certificate/CertificateFill.h"

#include <QString>

class CertificateReport;

namespace Fixtures {
// A completed calibration of probe 01234 on 2016-09-13, every slice within its limits.
CertificateInputs PassedCalibration();
// The same calibration with slice 3 failed on air; the six slice pictures are 640 x 480, each of its own
// colour (sliceColour) with a white ring, and like the console's pictures their fourth byte is 0.
CertificateInputs FailedCalibration();
QColor SliceColour(int slice); // 1 to 6
// A picture of one colour, so that its place on the page can be found again.
QImage SolidImage(int width, int height, QColor colour);
// Writes the report as PDF to path; fails the test on error.
bool WritePdf(const CertificateReport& report, const QString& path);
} // namespace Fixtures
