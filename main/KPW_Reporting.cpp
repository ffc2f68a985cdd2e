// The console's side of the reports: the report of a scan, the reports still owed and their count.
#include "calibration/ScanOutcome.h"
#include "common/LanguageTable.h"
#include "common/UserSettings.h"
#include "login/KPW_LoginUnit.h"
#include "main/KPW_MainUnit.h"
#include "main/ReportMessages.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"
#include "widgets/KPW_Dialogs.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

void TFormMain::ReportToService(const ScanOutcome& outcome) {
    CalibrationReport report;
    report.userName = FormLogin->UserName();
    report.probeSerial = FormLogin->ProbeSerialNumber().toInt();
    const auto& volumes = outcome.judged.reportedVolumes;
    std::copy(volumes.begin(), volumes.end(), report.volumes.begin());
    report.measuredAt = QDateTime::currentDateTimeUtc();
    // The code is marked as used only when the outcome passed.
    report.setUsedcodeOwed = outcome.passed();
    if (report.setUsedcodeOwed) report.code = FormLogin->CalibrationCode();

    const PortTypeReference service = ServiceProxy; // held for the length of the report
    ReportOutbox outbox = ReportOutbox::inDataFolder(DataFolder);
    const ScanReport result = ReportAfterScan(service.get(), outbox, report);
    // A query that failed leaves its field empty; the certificate then falls back as for a guest.
    Session.CustomerAddress = result.report.customer.address;
    Session.CustomerCityZip = result.report.customer.cityZip;
    Session.CustomerCountry = result.report.customer.country;
    Session.CustomerFacility = result.report.customer.facility;
    Session.CustomerEmail = result.report.customer.email;
    ShowReportsWaiting(outbox.waitingCount());
    if (const QString message = ReportMessage(result); !message.isEmpty())
        Dialogs::ShowMessage(this, message, Dialogs::Kind::Warning);
}

void TFormMain::ButtonSendReportsNowClick(QObject*) {
    SendWaitingReports(true);
}

void TFormMain::SendWaitingReports(bool askedByOperator) {
    if (sendingReports_) return;
    sendingReports_ = true;
    UpdateSendNowButton();
    const PortTypeReference service = ServiceProxy;
    ReportOutbox outbox = ReportOutbox::inDataFolder(DataFolder);
    const FlushOutcome flush = SendOwedReports(service.get(), outbox);
    sendingReports_ = false;
    ShowReportsWaiting(flush.waiting);
    const bool trouble = flush.waiting > 0 || !flush.failures.isEmpty() || !flush.setAside.isEmpty() ||
                         !flush.interrupted.isEmpty() || !flush.outboxError.isEmpty();
    if (const QString message = FlushMessage(flush, askedByOperator); !message.isEmpty())
        Dialogs::ShowMessage(this, message, trouble ? Dialogs::Kind::Warning : Dialogs::Kind::Information);
}

void TFormMain::ShowReportsWaiting(int count) {
    reportsWaiting_ = count;
    LabelReportsWaiting->setText(TranslateText(u"Reports waiting to be sent: %1"_s).arg(count));
    UpdateSendNowButton();
}

void TFormMain::UpdateSendNowButton() {
    // Only between steps (Exit is usable exactly then), and never in a guest session, which sends nothing.
    ButtonSendReportsNow->setEnabled(reportsWaiting_ > 0 && !sendingReports_ && ButtonExit->isEnabled() &&
                                     FormLogin && !IsGuestSession());
}
