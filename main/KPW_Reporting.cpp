// The console's side of the reports: the report of a scan, the reports still owed and their count.
#include "common/LanguageTable.h"
#include "main/HistoryEvents.h"
#include "main/KPW_MainUnit.h"
#include "main/ReportMessages.h"
#include "main/TimerHold.h"
#include "session/ConsoleSession.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"
#include "widgets/KPW_Dialogs.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace NS_webservice;

ScanReport TFormMain::ReportToService(const CalibrationRecord& record) {
    // The calls wait in event loops that run timers: a status tick inside could reset the session under the
    // report. It comes afterwards, and sees a probe that went meanwhile; no box opens while it is held.
    const TimerHold tickHeld(TimerUpdateTimeAndDate);
    const QString waitingText = LabelCalibrate->text();
    LabelCalibrate->setText(TranslateText(u"Sending the results to the calibration service, please wait"_s));
    LabelCalibrate->repaint();

    CalibrationReport report;
    // Ties the outbox's file to the run in the history.
    report.runId = record.runId;
    report.userName = session_.userName();
    report.probeSerial = session_.probeSerial().toInt();
    const std::array<int32_t, 6> volumes = record.reportedVolumes();
    std::copy(volumes.begin(), volumes.end(), report.volumes.begin());
    report.measuredAt = record.startedUtc.isValid() ? record.startedUtc : QDateTime::currentDateTimeUtc();
    // The code is marked as used only when the run passed.
    report.setUsedcodeOwed = record.passed();
    if (report.setUsedcodeOwed) report.code = session_.calibrationCode();

    ReportSteps steps;
    steps.customerAnswered = [this, passed = record.passed(),
                              runId = record.runId](const CustomerDetails& customer) {
        // A query that failed leaves its field empty, and the certificate's cell blank.
        SessionState& state = session_.state();
        state.CustomerAddress = customer.address;
        state.CustomerCityZip = customer.cityZip;
        state.CustomerCountry = customer.country;
        state.CustomerFacility = customer.facility;
        state.CustomerEmail = customer.email;
        NoteCustomerDetails(session_.history(), runId, state);
        // Saved now, before the code is marked and the calibration sent: whatever the rest of the report
        // meets, a kill or a silent service, the certificate is kept.
        if (passed) ButtonViewCalibrationCertificateClick(nullptr);
    };
    const PortTypeReference service = session_.serviceProxy(); // held for the length of the report
    ReportOutbox outbox = ReportOutbox::inDataFolder(session_.dataFolder());
    reporting_ = true;
    ScanReport result = ReportAfterScan(service.get(), outbox, report, steps);
    reporting_ = false;
    NoteReportState(session_.history(), record.runId, outbox.stateOfRun(record.runId));
    LabelCalibrate->setText(waitingText);
    ShowReportsWaiting(outbox.waitingCount());
    return result;
}

void TFormMain::ShowReportOutcome(const ScanReport& result) {
    // What came up while the report ran (a certificate that could not be saved) is told first.
    for (const QString& held : std::exchange(heldMessages_, {}))
        Dialogs::ShowMessage(this, held, Dialogs::Kind::Error);
    if (const QString message = ReportMessage(result); !message.isEmpty())
        Dialogs::ShowMessage(this, message, Dialogs::Kind::Warning, ReportDetails(result));
}

void TFormMain::ShowOrHoldError(const QString& message) {
    if (reporting_)
        heldMessages_.append(message);
    else
        Dialogs::ShowMessage(this, message, Dialogs::Kind::Error);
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
        NoteReportStates(session_.history(), outbox);
    }
    ShowReportsWaiting(flush.waiting);
    const bool trouble = flush.waiting > 0 || !flush.failures.isEmpty() || !flush.setAside.isEmpty() ||
                         !flush.interrupted.isEmpty() || !flush.outboxError.isEmpty();
    if (const QString message = FlushMessage(flush, askedByOperator); !message.isEmpty())
        Dialogs::ShowMessage(this, message, trouble ? Dialogs::Kind::Warning : Dialogs::Kind::Information,
                             FlushDetails(flush));
}

void TFormMain::ShowReportsWaiting(int count) {
    reportsWaiting_ = count;
    LabelReportsWaiting->setText(TranslateText(u"Reports waiting to be sent: %1"_s).arg(count));
    RefreshControls();
}
