#include "KPW_MainUnit.h"

void TFormMain::ButtonViewCalibrationCertificateClick(QObject*) {
    if (!Session.CalibrationComplete) return;
}
