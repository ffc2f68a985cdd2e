// The certificate routine: filled from the session and the results grid, then previewed or saved once.
#include "calibration/PhantomAnalysis.h"
#include "certificate/CertificateFill.h"
#include "certificate/CertificatePreview.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "login/KPW_LoginUnit.h"
#include "main/KPW_MainUnit.h"
#include "main/ResultsGrid.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace {

CertificateInputs CollectInputs(const TFormMain& form) {
    CertificateInputs in;
    in.calibrationPassed = form.Session.CalibrationPassed;
    in.guestSession = form.IsGuestSession();
    in.loginUserName = FormLogin->UserName();
    in.loginSerialNumber = FormLogin->ProbeSerialNumber();
    in.mainSerialNumber = form.LabeledEditLogInProbeSerialNumber->text();
    in.firmwareLine = form.LabelFirmwareVersion->text();
    for (int row = 1; row <= 6; ++row) {
        const size_t i = size_t(row - 1);
        in.measuredCells[i] = ResultsGridCell(form.StringGridCalibrationResults, row, 2);
        in.resultCells[i] = ResultsGridCell(form.StringGridCalibrationResults, row, 3);
        in.sliceImages[i] = form.Session.SliceOverlayBitmaps[i];
        const SliceSpec& spec = SliceTable()[i];
        const VolumeLimits limits = ComputeVolumeLimits(spec.expectedVolume, spec.scaleFactor);
        in.judgedLimits[i] = {limits.lower, limits.upper};
    }
    in.customerFacility = form.Session.CustomerFacility;
    in.customerAddress = form.Session.CustomerAddress;
    in.customerCityZip = form.Session.CustomerCityZip;
    in.customerCountry = form.Session.CustomerCountry;
    in.customerEmail = form.Session.CustomerEmail;
    in.today = QDate::currentDate();
    return in;
}

} // namespace

void TFormMain::ButtonViewCalibrationCertificateClick(QObject* sender) {
    if (!Session.CalibrationComplete) return;
    FillCertificate(*frxReport1, CollectInputs(*this));

    if (sender && sender == ButtonViewCalibrationCertificate) {
        ShowCertificatePreview(*frxReport1, this);
        return;
    }
    if (Session.CertificateSaved) return;
    // Set before the attempt: a failed save is not repeated for this calibration.
    Session.CertificateSaved = true;
    try {
        const SaveResult result = SaveCertificatePdf(
            *frxReport1, QDir::currentPath(), FormLogin->ProbeSerialNumber(), QDateTime::currentDateTime());
        if (!result.saved())
            Dialogs::ShowMessage(this, CertificateSaveFailureMessage(), Dialogs::Kind::Error);
    } catch (...) {
        Dialogs::ShowMessage(this,
                             CertificateSaveFailureMessage(IsGuestSession()
                                                               ? SaveFailureKind::OtherErrorInGuestSession
                                                               : SaveFailureKind::SaveFailed),
                             Dialogs::Kind::Error);
    }
}
