// The console's side of the reports: the report of a scan, the reports still owed and their count.
#include "common/LanguageTable.h"
#include "main/KPW_MainUnit.h"
#include "main/ReportMessages.h"
#include "session/ConsoleSession.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"
#include "widgets/KPW_Dialogs.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

void TFormMain::ReportToService(const CalibrationRecord& record) {
    CalibrationReport report;
    report.userName = session_.userName();
    report.probeSerial = session_.probeSerial().toInt();
    const std::array<int32_t, 6> volumes = record.reportedVolumes();
    std::copy(volumes.begin(), volumes.end(), report.volumes.begin());
    report.measuredAt = QDateTime::currentDateTimeUtc();
    // The code is marked as used only when the run passed.
    report.setUsedcodeOwed = record.passed();
    if (report.setUsedcodeOwed) report.code = session_.calibrationCode();

    const PortTypeReference service = session_.serviceProxy(); // held for the length of the report
    ReportOutbox outbox = ReportOutbox::inDataFolder(session_.dataFolder());
    const ScanReport result = ReportAfterScan(service.get(), outbox, report);
    // A query that failed leaves its field empty; the certificate then falls back as for a guest.
    SessionState& state = session_.state();
    state.CustomerAddress = result.report.customer.address;
    state.CustomerCityZip = result.report.customer.cityZip;
    state.CustomerCountry = result.report.customer.country;
    state.CustomerFacility = result.report.customer.facility;
    state.CustomerEmail = result.report.customer.email;
    ShowReportsWaiting(outbox.waitingCount());
    if (const QString message = ReportMessage(result); !message.isEmpty())
        Dialogs::ShowMessage(this, message, Dialogs::Kind::Warning);
}

void TFormMain::ButtonSendReportsNowClick(QObject*) {
    SendWaitingReports(true);
}

void TFormMain::SendWaitingReports(bool askedByOperator) {
    if (sendingReports_.raised()) return;
    FlushOutcome flush;
    {
        const BusyFlag::Hold sending(sendingReports_);
        RefreshControls();
        const PortTypeReference service = session_.serviceProxy();
        ReportOutbox outbox = ReportOutbox::inDataFolder(session_.dataFolder());
        flush = SendOwedReports(service.get(), outbox);
    }
    ShowReportsWaiting(flush.waiting);
    const bool trouble = flush.waiting > 0 || !flush.failures.isEmpty() || !flush.setAside.isEmpty() ||
                         !flush.interrupted.isEmpty() || !flush.outboxError.isEmpty();
    if (const QString message = FlushMessage(flush, askedByOperator); !message.isEmpty())
        Dialogs::ShowMessage(this, message, trouble ? Dialogs::Kind::Warning : Dialogs::Kind::Information);
}

void TFormMain::ShowReportsWaiting(int count) {
    reportsWaiting_ = count;
    LabelReportsWaiting->setText(TranslateText(u"Reports waiting to be sent: %1"_s).arg(count));
    RefreshControls();
}
