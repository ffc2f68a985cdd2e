#include "webservice/ReportDelivery.h"

#include "webservice/ReportOutbox.h"

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

namespace {

// One report's calls in order, remembering what failed and what is still owed.
class ReportSender {
public:
    ReportSender(CalibrationSoftwareWSPortType* service, const CalibrationReport& report)
        : service_(service) {
        outcome_.remaining = report;
    }

    // The five customer queries, in the service's order; a failure only leaves its field empty.
    void customerQueries() {
        using Port = CalibrationSoftwareWSPortType;
        struct Query {
            const char16_t* operation;
            QString (Port::*call)(const QString&);
            QString CustomerDetails::*field;
        };
        static constexpr Query queries[] = {
            {u"getAddress", &Port::getAddress, &CustomerDetails::address},
            {u"getCityzip", &Port::getCityzip, &CustomerDetails::cityZip},
            {u"getCountry", &Port::getCountry, &CustomerDetails::country},
            {u"getFacility", &Port::getFacility, &CustomerDetails::facility},
            {u"getEmail", &Port::getEmail, &CustomerDetails::email},
        };
        for (const Query& query : queries) {
            QString& field = outcome_.customer.*query.field;
            field.clear();
            try {
                field = (port().*query.call)(outcome_.remaining.userName);
            } catch (const ServiceError& error) {
                fail(QString::fromUtf16(query.operation), error);
            }
        }
    }

    // setUsedcode: a failure ends the report; calibration, not yet sent, stays owed.
    bool setUsedcode(bool last) {
        CalibrationReport& r = outcome_.remaining;
        try {
            port().setUsedcode(r.userName, r.code);
        } catch (const ServiceError& error) {
            fail(u"setUsedcode"_s, error);
            // A refused one would only be refused again; any other may go again, as marking a code twice
            // changes nothing.
            if (error.kind() == ServiceErrorKind::Fault) forgetCode();
            outcome_.fate = ReportFate::Owed;
            return false;
        }
        if (last) forgetCode();
        return true;
    }

    void calibration() {
        const CalibrationReport& r = outcome_.remaining;
        const auto& v = r.volumes;
        try {
            port().calibration(r.userName, r.probeSerial, v[0], v[1], v[2], v[3], v[4], v[5]);
            outcome_.fate = ReportFate::Delivered;
        } catch (const ServiceError& error) {
            fail(u"calibration"_s, error);
            if (error.kind() == ServiceErrorKind::Fault)
                outcome_.fate = ReportFate::Refused;
            else if (error.requestFate() == RequestFate::NotSent)
                outcome_.fate = ReportFate::Owed;
            else
                outcome_.fate = ReportFate::Unconfirmed;
        }
    }

    ReportOutcome& outcome() { return outcome_; }

private:
    CalibrationSoftwareWSPortType& port() {
        if (!service_) throw ServiceError(ServiceErrorKind::Transport, u"no proxy"_s, RequestFate::NotSent);
        return *service_;
    }
    void fail(const QString& operation, const ServiceError& error) {
        outcome_.failures.append({operation, error.kind(), error.requestFate(), error.message()});
    }
    void forgetCode() {
        outcome_.remaining.setUsedcodeOwed = false;
        outcome_.remaining.code.clear();
    }

    CalibrationSoftwareWSPortType* service_;
    ReportOutcome outcome_;
};

} // namespace

ReportOutcome SendCalibrationReport(CalibrationSoftwareWSPortType* service, const CalibrationReport& report) {
    ReportSender sender(service, report);
    const bool markCode = report.setUsedcodeOwed;
    // The code of a passed run is marked before and again after the customer queries: the service expects
    // both calls, and the second is part of that sequence, not a retry to be removed.
    if (markCode && !sender.setUsedcode(false)) return sender.outcome();
    sender.customerQueries();
    if (markCode && !sender.setUsedcode(true)) return sender.outcome();
    sender.calibration();
    return sender.outcome();
}

ReportOutcome ResendReport(CalibrationSoftwareWSPortType* service, const CalibrationReport& report) {
    ReportSender sender(service, report);
    if (report.setUsedcodeOwed && !sender.setUsedcode(true)) return sender.outcome();
    sender.calibration();
    return sender.outcome();
}

Filing FileReport(ReportOutbox& outbox, const ReportOutcome& outcome) {
    Filing filing;
    switch (outcome.fate) {
    case ReportFate::Delivered:
        return filing;
    case ReportFate::Owed:
        filing.kept = !outbox.add(outcome.remaining).isEmpty();
        break;
    case ReportFate::Unconfirmed:
    case ReportFate::Refused:
        filing.path = outbox.keepAside(outcome.remaining);
        filing.kept = !filing.path.isEmpty();
        break;
    }
    if (!filing.kept) filing.error = outbox.errorString();
    return filing;
}

FlushOutcome SendOwedReports(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox) {
    FlushOutcome flush;
    ReportOutbox::Scan scan = outbox.scan();
    flush.tried = !scan.waiting.isEmpty() || !scan.setAside.isEmpty() || !scan.interrupted.isEmpty();
    flush.setAsideFolder = outbox.setAsideFolder();
    flush.setAside = scan.setAside;
    flush.interrupted = scan.interrupted;
    for (const ReportOutbox::Entry& entry : std::as_const(scan.waiting)) {
        // A report whose file cannot be marked could not be kept from going out twice: nothing is sent.
        if (!outbox.beginSending(entry.fileName)) {
            flush.outboxError = outbox.errorString();
            break;
        }
        const ReportOutcome outcome = ResendReport(service, entry.report);
        flush.failures += outcome.failures;
        bool goOn = true;
        switch (outcome.fate) {
        case ReportFate::Delivered:
            ++flush.sent;
            // Left as a sending file, it is set aside next time rather than sent again.
            if (!outbox.finishSending(entry.fileName)) flush.outboxError = outbox.errorString();
            break;
        case ReportFate::Owed:
            if (!outbox.returnToWaiting(entry.fileName, outcome.remaining))
                flush.outboxError = outbox.errorString();
            goOn = false; // the service cannot be reached: the later ones would fail the same way
            break;
        case ReportFate::Unconfirmed:
        case ReportFate::Refused: {
            // Should the move fail, the sending file stays behind and is never sent again either.
            const QString path = outbox.setAsideSending(entry.fileName, outcome.remaining);
            if (path.isEmpty()) flush.outboxError = outbox.errorString();
            const bool refused = outcome.fate == ReportFate::Refused;
            (refused ? flush.refused : flush.unconfirmed)
                .append({path.isEmpty() ? entry.fileName : path, outcome.failures.last()});
            goOn = refused; // the service answered: the next report may go
            break;
        }
        }
        if (!goOn || !flush.outboxError.isEmpty()) break;
    }
    flush.waiting = outbox.waitingCount();
    return flush;
}

ScanReport ReportAfterScan(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox,
                           const CalibrationReport& report) {
    ScanReport result;
    if (outbox.waitingCount() > 0) result.earlier = SendOwedReports(service, outbox);
    if (result.earlier.waiting == 0) {
        result.report = SendCalibrationReport(service, report);
    } else {
        ReportSender sender(service, report);
        sender.customerQueries();
        sender.outcome().fate = ReportFate::Owed;
        result.report = sender.outcome();
    }
    result.filing = FileReport(outbox, result.report);
    return result;
}

} // namespace NS_webservice
