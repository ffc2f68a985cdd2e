#pragma once

#include "webservice/CalibrationReport.h"
#include "webservice/CalibrationService.h"

#include <QList>
#include <QString>
#include <QStringList>

class ReportOutbox;

namespace NS_webservice {

struct FailedCall {
    QString operation;
    ServiceErrorKind kind;
    RequestFate fate;
    QString message;
};

// What became of the calibration part of a report.
enum class ReportFate {
    Delivered,   // the service answered calibration (and setUsedcode when it was owed)
    Owed,        // calibration is certainly not stored: it can be sent again
    Unconfirmed, // calibration went out without a usable answer: the service may have stored it
    Refused      // the service answered calibration with a fault
};

struct CustomerDetails {
    QString address;
    QString cityZip;
    QString country;
    QString facility;
    QString email;
};

struct ReportOutcome {
    ReportFate fate = ReportFate::Delivered;
    QList<FailedCall> failures; // in call order
    CustomerDetails customer;   // a field whose query failed stays empty
    // What is still owed when Owed; what was sent when Unconfirmed or Refused. Holds the code only while
    // setUsedcode is owed.
    CalibrationReport remaining;
};

// The report after a scan: setUsedcode when owed, the five customer queries, setUsedcode again, calibration.
// A failing customer query leaves its field empty and the report goes on; a failing setUsedcode or
// calibration ends it. service may be null (no proxy): nothing is sent and everything is owed.
ReportOutcome SendCalibrationReport(CalibrationSoftwareWSPortType* service, const CalibrationReport& report);

// A report from the outbox: setUsedcode when still owed, then calibration.
ReportOutcome ResendReport(CalibrationSoftwareWSPortType* service, const CalibrationReport& report);

// Where a report's outcome was filed.
struct Filing {
    bool kept = false; // an owed report is in the outbox, or a copy of an unconfirmed or refused one aside
    QString path;      // the copy aside
    QString error;     // why it could not be kept
};
// An owed report goes into the outbox; one the service may have stored, or refused, is kept aside; a
// delivered one leaves nothing.
Filing FileReport(ReportOutbox& outbox, const ReportOutcome& outcome);

// A waiting report that left the outbox without being delivered.
struct SetAsideReport {
    QString path;     // where it is kept now
    FailedCall cause; // the failed calibration call
};

struct FlushOutcome {
    bool tried = false; // there were files to look at
    int sent = 0;
    int waiting = 0;                   // still waiting afterwards
    QList<FailedCall> failures;        // of every report tried
    QList<SetAsideReport> unconfirmed; // the service may have stored them
    QList<SetAsideReport> refused;
    QString setAsideFolder;  // where those below went
    QStringList setAside;    // names of files that were no reports to send
    QStringList interrupted; // names of reports found on the wire from an earlier run, set aside
    QString outboxError;     // the outbox could not be changed: sending stopped there
};
// Sends the waiting reports in their original order; each leaves the outbox only after the service
// answered it. Stops at the first report the service cannot be reached for, or may have stored without an
// answer; a refused one is set aside and the next one follows.
FlushOutcome SendOwedReports(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox);

struct ScanReport {
    FlushOutcome earlier; // the reports that were waiting, sent first
    ReportOutcome report;
    Filing filing;
};
// The report of a scan, behind the reports still owed: those go first, so that the service receives
// calibrations in the order they were made. While any still wait, this one's setUsedcode and calibration
// wait behind them in the outbox; its customer queries go all the same.
ScanReport ReportAfterScan(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox,
                           const CalibrationReport& report);

} // namespace NS_webservice
