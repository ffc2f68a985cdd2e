/*
 * Builds ready-made certificate inputs, plain and patterned pictures, and a PDF file on disk for
 * the certificate tests. The failed calibration starts as a copy of the passed one, so a change to
 * the passed values shows up in both. Only the failed one carries slice pictures.
 */
#include "tests/certificate/CertificateFixtures.h"

#include "certificate/CertificatePdf.h"
#include "certificate/CertificateReport.h"

#include <QFile>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace Fixtures {

CertificateInputs PassedCalibration() {
    CertificateInputs in;
    in.calibrationPassed = true;
    in.guestSession = false;
    in.loginUserName = u"dr house"_s;
    in.loginSerialNumber = u"01234"_s;
    in.mainSerialNumber = u"01234"_s;
    in.firmwareLine = u"Firmware version : 2.16    FPGA version : 7"_s; // as the console's status strip
    // Index k holds slice k + 1 here, in the results and in the limits; each volume lies within
    // its limits, such as 247 in 223 to 276.
    in.measuredCells = {u"   24   "_s,  u"   51   "_s,  u"   98   "_s,
                        u"   247   "_s, u"   503   "_s, u"   1004   "_s};
    in.resultCells = {u" Passed "_s, u" Passed "_s, u" Passed "_s,
                      u" Passed "_s, u" Passed "_s, u" Passed "_s};
    in.judgedLimits = {{{5, 45}, {30, 70}, {80, 120}, {223, 276}, {450, 551}, {900, 1100}}};
    in.customer.facility = u"Clinique du Parc"_s;
    in.customer.address = u"3 rue des Lilas"_s;
    in.customer.cityZip = u"69003 Lyon"_s;
    in.customer.country = u"France"_s;
    in.customer.email = u"biomed@clinique-parc.example"_s;
    in.today = QDate(2016, 9, 13);
    return in;
}

// Slices count from 1 and the colours repeat after six, so 7 gives the colour of 1; 0 would index
// before the array.
QColor SliceColour(int slice) {
    static const QColor colours[6] = {Qt::darkBlue,    Qt::darkGreen,  Qt::darkCyan,
                                      Qt::darkMagenta, Qt::darkYellow, Qt::darkRed};
    return colours[(slice - 1) % 6];
}

CertificateInputs FailedCalibration() {
    CertificateInputs in = PassedCalibration();
    in.calibrationPassed = false;
    // Index 2 is slice 3; the other five keep their passing cells.
    in.measuredCells[2] = u" Air detected "_s;
    in.resultCells[2] = u" Failed "_s;
    for (int k = 0; k < 6; ++k) {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(SliceColour(k + 1));
        {
            // The painter's scope ends before the pixels are edited directly. The largest ellipse,
            // at k = 5, has radii 220 and 200 and still fits in 640 x 480.
            QPainter painter(&image);
            painter.setPen(QPen(Qt::white, 6));
            painter.drawEllipse(QPoint(320, 240), 120 + 20 * k, 100 + 20 * k);
        }
        // As the console's slice pictures: 32-bit pixels whose fourth byte is 0.
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] &= 0x00ffffffu;
        }
        in.sliceImages[size_t(k)] = image;
    }
    return in;
}

QImage SolidImage(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool WritePdf(const CertificateReport& report, const QString& path) {
    // If the file can't be opened, the export is not run and the result is false.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && ExportCertificatePdf(report, file);
}

} // namespace Fixtures
