#pragma once

#include "common/CustomerDetails.h"
#include "webservice/CalibrationReport.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportOutbox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace NS_webservice {

struct FailedCall {
    QString operation;
    ServiceErrorKind kind;
    RequestFate fate;
    QString message;
    TlsProblem tlsProblem = TlsProblem::None; // a refused TLS connection: why, and the TLS layer's account
    QString tlsReason = {};
};

// What became of the calibration part of a report.
enum class ReportFate {
    Delivered,   // the service answered calibration (and setUsedcode when it was owed)
    Owed,        // calibration is certainly not stored: it can be sent again
    Unconfirmed, // calibration went out without a usable answer: the service may have stored it
    Refused      // the service answered calibration with a fault
};

using ::CustomerDetails;

struct ReportOutcome {
    ReportFate fate = ReportFate::Delivered;
    QList<FailedCall> failures; // in call order
    CustomerDetails customer;   // a field whose query failed stays empty
    // What is still owed when Owed; what was sent when Unconfirmed or Refused. Holds the code only while
    // setUsedcode is owed.
    CalibrationReport remaining;
    // A call got no answer at all (refused, no route, time-out, connection closed): the calls after it were
    // not tried. An HTTP error or a fault is an answer.
    bool silent = false;
};

// True for a failure in which the service said nothing (or could not be trusted to hear): the next call would
// most likely fail the same way.
bool IsSilence(const FailedCall& failure);

struct ReportSteps {
    // Once the customer queries have been answered or have failed (or could not be asked), before the
    // second setUsedcode and calibration: the certificate of a passed run is made from them then.
    std::function<void(const CustomerDetails&)> customerAnswered;
};

// The report after a scan: setUsedcode when owed, the five customer queries, setUsedcode again, calibration.
// A customer query the service answered with an error leaves its field empty and the report goes on; a
// failing setUsedcode or calibration ends it, and so does any call that got no answer. service may be null
// (no proxy): nothing is sent and everything is owed.
// Test-only: it sends without writing ahead into an outbox; the console reports through ReportAfterScan.
ReportOutcome SendCalibrationReport(CalibrationSoftwareWSPortType* service, const CalibrationReport& report,
                                    const ReportSteps& steps = {});

// Where a report's outcome was filed.
struct Filing {
    bool kept = false;   // an owed report is in the outbox, or a copy of an unconfirmed or refused one aside
    QString path;        // the copy aside (or, when it could not be moved there, the file in the outbox)
    QString error;       // why it could not be kept
    QString aheadError;  // the report could not be written ahead of its first call: it went out unrecorded
    QString recordError; // a rewrite after an answered call failed: the file says less than the service got
    QString moveError;   // a rename failed: the file stayed where it was (it is moved at the next start)
};
// An owed report goes into the outbox; one the service may have stored, or refused, is kept aside; a
// delivered one leaves nothing.
Filing FileReport(ReportOutbox& outbox, const ReportOutcome& outcome);

// A waiting report that left the outbox without being delivered.
struct SetAsideReport {
    QString path;     // where it is kept now
    FailedCall cause; // the failed calibration call
};

// A report whose calibration was on the wire when the program stopped.
struct InterruptedReport {
    QString path; // where it is kept now
    CalibrationReport report;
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
    QList<InterruptedReport> interruptedReports; // those of them that could be read
    QStringList couldNotMove;                    // of those, what stayed in the outbox (still never sent)
    QString moveError;                           // why they could not be moved
    QStringList notFolders;         // "Set aside" or "Delivered" that is no folder, named once per process
    QString outboxError;            // a report's file could not be renamed: sending stopped there
    QString recordError;            // a report's file could not be rewritten: sending stopped there
    bool recordOfDelivered = false; // that report was delivered all the same
    bool silent = false;            // a call got no answer: nothing more was tried
    // What the calls of each report tried got, by its run: the truth even where its file could not say it.
    QList<std::pair<QUuid, ReportOutbox::RunState>> settled;
};
// Sends the waiting reports in their original order (but the one named by except); each leaves the outbox
// only after the service answered it, and its file records each call as it is answered. Stops at the
// first report the service cannot be reached for, or may have stored without an answer; a refused one is
// set aside and the next one follows.
FlushOutcome SendOwedReports(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox,
                             const QString& except = {});

struct ScanReport {
    FlushOutcome earlier; // the reports that were waiting, sent first
    ReportOutcome report;
    Filing filing;
};
// The report of a scan, written into the outbox before its first call and rewritten as each call is
// answered, behind the reports still owed: those go first, so that the service receives calibrations in
// the order they were made. While any still wait, this one's setUsedcode and calibration wait behind them;
// its customer queries go all the same, unless the service gave no answer to the owed ones.
ScanReport ReportAfterScan(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox,
                           const CalibrationReport& report, const ReportSteps& steps = {});

// What the report of a scan got, for its run's record: delivered, waiting, set aside, or nothing certain
// (not kept, or its calibration unanswered and not kept either).
ReportOutbox::RunState RunStateAfter(const ScanReport& scan);

} // namespace NS_webservice
