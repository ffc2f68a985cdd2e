// Target: one save of a failed calibration's certificate (both pages, six slice pictures) under 200 ms,
// and a file under 500 KB.
#include "certificate/CertificateFill.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

CertificateInputs FailedCalibration() {
    CertificateInputs in;
    in.calibrationPassed = false;
    in.loginUserName = u"operator"_s;
    in.loginSerialNumber = in.mainSerialNumber = u"01234"_s;
    in.firmwareLine = u"Firmware version: 2.16 FPGA: 7"_s;
    in.measuredCells = {u" 24 "_s, u" 51 "_s, u" Air detected "_s, u" 247 "_s, u" 503 "_s, u" 1004 "_s};
    in.resultCells = {u" Passed "_s, u" Passed "_s, u" Failed "_s,
                      u" Passed "_s, u" Passed "_s, u" Passed "_s};
    in.judgedLimits = {{{5, 45}, {30, 70}, {80, 120}, {223, 276}, {450, 551}, {900, 1100}}};
    in.today = QDate::currentDate();
    // Slice pictures like the annotated ones: 600 x 480 with the grey levels of the marked binary picture
    // (black; 127 for the thresholded speckle blobs and the phantom object; 128 for the three depth lines;
    // 254 for the traced boundary and the air windows) and two lines of text.
    const QColor speckle(127, 127, 127), depthLine(128, 128, 128), marker(254, 254, 254);
    for (int k = 0; k < 6; ++k) {
        QImage image(600, 480, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(speckle);
        quint32 seed = 12345u + quint32(k);
        auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % quint32(range));
        };
        for (int i = 0; i < 900; ++i)
            painter.drawEllipse(QPoint(next(600), next(480)), 1 + next(4), 1 + next(3));
        const QRect object(300 - 60 - 20 * k, 240 - 50 - 18 * k, 2 * (60 + 20 * k), 2 * (50 + 18 * k));
        painter.drawEllipse(object);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(marker, 1));
        painter.drawEllipse(object);
        painter.fillRect(190, 100, 10, 5, marker);
        painter.fillRect(315, 100, 10, 5, marker);
        painter.setPen(depthLine);
        for (int row : {128, 157, 186})
            painter.drawLine(0, row, 599, row);
        painter.setPen(marker);
        painter.drawText(10, 20, u"Slice %1  Volume %2 ml"_s.arg(k + 1).arg(25 << k));
        painter.drawText(10, 40, u"Off-centre 1.2 mm  Tilt 0.4"_s);
        in.sliceImages[size_t(k)] = image;
    }
    return in;
}

void BM_SaveCertificateWithPageTwo(benchmark::State& state) {
    QTemporaryDir work;
    CertificateReport report;
    const CertificateInputs inputs = FailedCalibration();
    qint64 bytes = 0;
    for ([[maybe_unused]] auto _ : state) {
        FillCertificate(report, inputs);
        const SaveResult result =
            SaveCertificatePdf(report, work.path(), inputs.loginSerialNumber, QDateTime::currentDateTime());
        if (!result.saved()) {
            state.SkipWithError("the certificate was not saved");
            return;
        }
        bytes = QFileInfo(result.filePath).size();
    }
    state.counters["file_KB"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_SaveCertificateWithPageTwo)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Fonts and painting need a GUI application; no display is needed.
    int qtArgc = 3;
    char platformOption[] = "-platform";
    char platformName[] = "offscreen";
    char* qtArgv[] = {argv[0], platformOption, platformName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    SetDeployment(DeploymentSettings::defaults());
    CurrentLanguage = u"English"_s;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
