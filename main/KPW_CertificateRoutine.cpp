// The certificate routine: filled from the session and its run's record, then previewed or saved once.
#include "certificate/CertificateFill.h"
#include "certificate/CertificatePreview.h"
#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "common/LanguageTable.h"
#include "main/HistoryEvents.h"
#include "main/KPW_MainUnit.h"
#include "main/ResultsGrid.h"
#include "session/ConsoleSession.h"
#include "widgets/KPW_Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

CertificateInputs CollectInputs(const ConsoleSession& session) {
    const SessionState& state = session.state();
    CertificateInputs in;
    in.calibrationPassed = state.CalibrationPassed;
    in.guestSession = session.isGuest();
    in.loginUserName = session.userName();
    in.loginSerialNumber = session.probeSerial();
    in.mainSerialNumber = session.probeSerial();
    in.firmwareLine = session.firmwareLine();
    // Before any scan was judged, what the grid shows before one.
    const CalibrationRecord none = CalibrationRecord::withoutScan(session, {}, RunOutcomeKind::Stopped);
    const bool judged = session.record() && session.record()->judged();
    const CalibrationRecord& record = judged ? *session.record() : none;
    for (size_t i = 0; i < record.slices.size(); ++i) {
        const SliceRecord& slice = record.slices[i];
        in.measuredCells[i] = judged ? slice.measuredText : QString::fromUtf16(InitialMeasuredText);
        in.resultCells[i] = judged ? slice.verdictText : QString::fromUtf16(InitialVerdictText);
        in.sliceImages[i] = slice.markedPicture;
        in.judgedLimits[i] = {slice.lowerLimit, slice.upperLimit};
    }
    in.customerFacility = state.CustomerFacility;
    in.customerAddress = state.CustomerAddress;
    in.customerCityZip = state.CustomerCityZip;
    in.customerCountry = state.CustomerCountry;
    in.customerEmail = state.CustomerEmail;
    in.today = QDate::currentDate();
    return in;
}

} // namespace

void TFormMain::ButtonViewCalibrationCertificateClick(QObject* sender) {
    SessionState& state = session_.state();
    if (!state.CalibrationComplete) return;
    FillCertificate(*frxReport1, CollectInputs(session_));

    if (sender && sender == ButtonViewCalibrationCertificate) {
        ShowCertificatePreview(*frxReport1, this);
        return;
    }
    if (state.CertificateSaved) return;
    // Set before the attempt: a failed save is not repeated for this calibration.
    state.CertificateSaved = true;
    try {
        const SaveResult result = SaveCertificatePdf(*frxReport1, QDir::currentPath(), session_.probeSerial(),
                                                     QDateTime::currentDateTime());
        if (result.saved()) {
            ShowCertificateSaved(result.filePath);
            if (session_.record())
                NoteCertificateSaved(session_.history(), session_.record()->runId, result.filePath);
        } else {
            ShowOrHoldError(CertificateSaveFailureMessage(result));
        }
    } catch (...) {
        ShowOrHoldError(CertificateSaveFailureMessage(
            session_.isGuest() ? SaveFailureKind::OtherErrorInGuestSession : SaveFailureKind::SaveFailed));
    }
}

void TFormMain::ShowCertificateSaved(const QString& filePath) {
    if (filePath.isEmpty()) {
        LabelCertificateSaved->clear();
        LabelCertificateSaved->setToolTip({});
        return;
    }
    const QFileInfo file(filePath);
    // The name on a line of its own, shortened in the middle should it not fit.
    const QString name = LabelCertificateSaved->fontMetrics().elidedText(file.fileName(), Qt::ElideMiddle,
                                                                         LabelCertificateSaved->width());
    LabelCertificateSaved->setText(TranslateText(u"Certificate saved:"_s) + u'\n' + name);
    LabelCertificateSaved->setToolTip(
        TranslateText(u"In the folder %1"_s).arg(QDir::toNativeSeparators(file.absolutePath())));
}
