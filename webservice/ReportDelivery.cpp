#include "webservice/ReportDelivery.h"

#include "common/LanguageTable.h"
#include "webservice/ReportOutbox.h"

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

namespace {

// The outbox file of the report being sent: rewritten as each call is answered, so that after a crash it
// says exactly what is still owed. A rewrite that fails (a full disk) leaves the last record, which owes
// more than is owed, never less; a rename that fails leaves the file where it was. Either is kept for the
// operator's message, the first of each.
class Journal {
public:
    Journal(ReportOutbox& outbox, QString fileName)
        : outbox_(outbox)
        , fileName_(std::move(fileName)) {}

    void record(const CalibrationReport& report) { rewrite(fileName_, report); }
    // calibration is about to go out: from now on the report is never sent again by itself.
    bool beginSending() {
        if (outbox_.beginSending(fileName_)) return true;
        noteMove();
        return false;
    }
    void delivered(const CalibrationReport& report) {
        // The record says calibration was answered: wherever a failed move leaves it, it is never sent again.
        rewrite(ReportOutbox::sendingName(fileName_), report);
        if (!outbox_.finishSending(fileName_)) noteMove();
    }
    void owedAgain(const CalibrationReport& report) {
        if (!outbox_.returnToWaiting(fileName_, report)) note(recordError_);
    }
    QString setAside(const CalibrationReport& report, bool refused) {
        rewrite(ReportOutbox::sendingName(fileName_), report); // drops a code no longer owed
        QString path = outbox_.setAsideSending(fileName_, refused);
        if (path.isEmpty()) noteMove();
        return path;
    }
    const QString& recordError() const { return recordError_; }
    const QString& moveError() const { return moveError_; }
    bool failed() const { return !recordError_.isEmpty() || !moveError_.isEmpty(); }

private:
    void rewrite(const QString& name, const CalibrationReport& report) {
        if (!outbox_.update(name, report)) note(recordError_);
    }
    void noteMove() { note(moveError_); }
    void note(QString& first) {
        if (first.isEmpty()) first = outbox_.errorString();
    }

    ReportOutbox& outbox_;
    QString fileName_;
    QString recordError_;
    QString moveError_;
};

// One report's calls in order, remembering what failed and what is still owed.
class ReportSender {
public:
    ReportSender(CalibrationSoftwareWSPortType* service, const CalibrationReport& report, Journal* journal)
        : service_(service)
        , journal_(journal) {
        outcome_.remaining = report;
    }

    // The five customer queries, in the service's order; an answered failure only leaves its field empty,
    // silence ends the report.
    bool customerQueries() {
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
            const QString operation = QString::fromUtf16(query.operation);
            QString& field = outcome_.customer.*query.field;
            field.clear();
            try {
                field = (port().*query.call)(outcome_.remaining.userName);
                answered(operation);
            } catch (const ServiceError& error) {
                if (!fail(operation, error)) return endOwed();
            }
        }
        return true;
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
            if (journal_) journal_->record(r);
            return endOwed();
        }
        if (last) forgetCode();
        answered(u"setUsedcode"_s);
        return true;
    }

    void calibration() {
        const CalibrationReport& r = outcome_.remaining;
        const auto& v = r.volumes;
        // Without the mark on its file, a crash while it is out would send it a second time.
        if (journal_ && !journal_->beginSending()) {
            outcome_.fate = ReportFate::Owed;
            return;
        }
        try {
            port().calibration(r.userName, r.probeSerial, v[0], v[1], v[2], v[3], v[4], v[5]);
            outcome_.fate = ReportFate::Delivered;
            outcome_.remaining.answered.append(u"calibration"_s);
        } catch (const ServiceError& error) {
            fail(u"calibration"_s, error);
            if (error.kind() == ServiceErrorKind::Fault)
                outcome_.fate = ReportFate::Refused;
            else if (error.requestFate() == RequestFate::NotSent)
                outcome_.fate = ReportFate::Owed;
            else
                outcome_.fate = ReportFate::Unconfirmed;
        }
        if (!journal_) return;
        switch (outcome_.fate) {
        case ReportFate::Delivered:
            journal_->delivered(outcome_.remaining);
            break;
        case ReportFate::Owed:
            journal_->owedAgain(outcome_.remaining);
            break;
        case ReportFate::Unconfirmed:
        case ReportFate::Refused:
            setAsidePath_ = journal_->setAside(outcome_.remaining, outcome_.fate == ReportFate::Refused);
            break;
        }
    }

    // Nothing more is tried; what is left is owed.
    bool endOwed() {
        outcome_.fate = ReportFate::Owed;
        return false;
    }

    ReportOutcome& outcome() { return outcome_; }
    const QString& setAsidePath() const { return setAsidePath_; }

private:
    CalibrationSoftwareWSPortType& port() {
        if (!service_)
            throw ServiceError(ServiceErrorKind::Transport,
                               TranslateText(u"the calibration service is not set up"_s),
                               RequestFate::NotSent);
        return *service_;
    }
    void answered(const QString& operation) {
        outcome_.remaining.answered.append(operation);
        if (journal_) journal_->record(outcome_.remaining);
    }
    // False when the service said nothing.
    bool fail(const QString& operation, const ServiceError& error) {
        outcome_.failures.append({operation, error.kind(), error.requestFate(), error.message(),
                                  error.tlsProblem(), error.qtReason()});
        if (IsSilence(outcome_.failures.last())) outcome_.silent = true;
        return !outcome_.silent;
    }
    void forgetCode() {
        outcome_.remaining.setUsedcodeOwed = false;
        outcome_.remaining.code.clear();
    }

    CalibrationSoftwareWSPortType* service_;
    Journal* journal_;
    ReportOutcome outcome_;
    QString setAsidePath_;
};

void CustomerAnswered(const ReportSteps& steps, const CustomerDetails& customer) {
    if (steps.customerAnswered) steps.customerAnswered(customer);
}

// The whole report of a scan. The hook runs exactly once, however far the report got.
void SendWholeReport(ReportSender& sender, bool markCode, const ReportSteps& steps) {
    // The code of a passed run is marked before and again after the customer queries: the service expects
    // both calls, and the second is part of that sequence, not a retry to be removed.
    bool goOn = !markCode || sender.setUsedcode(false);
    if (goOn) goOn = sender.customerQueries();
    CustomerAnswered(steps, sender.outcome().customer);
    if (goOn && markCode) goOn = sender.setUsedcode(true);
    if (goOn) sender.calibration();
}

void SendOwed(ReportSender& sender, bool markCode) {
    if (!markCode || sender.setUsedcode(true)) sender.calibration();
}

} // namespace

bool IsSilence(const FailedCall& failure) {
    // A refused TLS connection too: the next call would meet the same certificate.
    return failure.kind == ServiceErrorKind::Transport || failure.kind == ServiceErrorKind::Timeout ||
           failure.kind == ServiceErrorKind::Tls;
}

ReportOutcome SendCalibrationReport(CalibrationSoftwareWSPortType* service, const CalibrationReport& report,
                                    const ReportSteps& steps) {
    ReportSender sender(service, report, nullptr);
    SendWholeReport(sender, report.setUsedcodeOwed, steps);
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
        filing.path = outbox.keepAside(outcome.remaining, outcome.fate == ReportFate::Unconfirmed);
        filing.kept = !filing.path.isEmpty();
        break;
    }
    if (!filing.kept) filing.error = outbox.errorString();
    return filing;
}

FlushOutcome SendOwedReports(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox,
                             const QString& except) {
    FlushOutcome flush;
    ReportOutbox::Scan scan = outbox.scan();
    flush.setAsideFolder = outbox.setAsideFolder();
    flush.setAside = scan.setAside;
    flush.interrupted = scan.interrupted;
    flush.couldNotMove = scan.couldNotMove;
    flush.moveError = scan.moveError;
    flush.notFolders = scan.notFolders;
    for (const ReportOutbox::Entry& entry : std::as_const(scan.interruptedReports))
        flush.interruptedReports.append({entry.fileName, entry.report});
    const bool exceptWaits = std::any_of(scan.waiting.cbegin(), scan.waiting.cend(),
                                         [&except](const auto& entry) { return entry.fileName == except; });
    for (const ReportOutbox::Entry& entry : std::as_const(scan.waiting)) {
        if (entry.fileName == except) continue;
        flush.tried = true;
        Journal journal(outbox, entry.fileName);
        ReportSender sender(service, entry.report, &journal);
        SendOwed(sender, entry.report.setUsedcodeOwed);
        const ReportOutcome& outcome = sender.outcome();
        flush.failures += outcome.failures;
        flush.outboxError = journal.moveError();
        if (!journal.recordError().isEmpty()) {
            flush.recordError = journal.recordError();
            flush.recordOfDelivered = outcome.fate == ReportFate::Delivered;
        }
        bool goOn = true;
        switch (outcome.fate) {
        case ReportFate::Delivered:
            ++flush.sent;
            break;
        case ReportFate::Owed:
            goOn = false; // the service cannot be reached: the later ones would fail the same way
            break;
        case ReportFate::Unconfirmed:
        case ReportFate::Refused: {
            // Should the move fail, the sending file stays behind and is never sent again either.
            const bool refused = outcome.fate == ReportFate::Refused;
            const QString& path = sender.setAsidePath();
            (refused ? flush.refused : flush.unconfirmed)
                .append({path.isEmpty() ? entry.fileName : path, outcome.failures.last()});
            goOn = refused; // the service answered: the next report may go
            break;
        }
        }
        if (!entry.report.runId.isNull()) {
            ScanReport one;
            one.report = outcome;
            one.filing.kept = true; // what is not delivered stays on disk, waiting or never to be sent again
            flush.settled.append({entry.report.runId, RunStateAfter(one)});
        }
        if (outcome.silent) flush.silent = true;
        if (!goOn || flush.silent || journal.failed()) break;
    }
    flush.tried =
        flush.tried || !scan.setAside.isEmpty() || !scan.interrupted.isEmpty() || !scan.notFolders.isEmpty();
    flush.waiting = outbox.waitingCount() - (exceptWaits ? 1 : 0);
    return flush;
}

ScanReport ReportAfterScan(CalibrationSoftwareWSPortType* service, ReportOutbox& outbox,
                           const CalibrationReport& report, const ReportSteps& steps) {
    ScanReport result;
    // Written ahead: whatever happens from here on, the file says what the service is still owed.
    const QString fileName = outbox.add(report);
    const QString aheadError = fileName.isEmpty() ? outbox.errorString() : QString();
    const int earlier = outbox.waitingCount() - (fileName.isEmpty() ? 0 : 1);
    if (earlier > 0) result.earlier = SendOwedReports(service, outbox, fileName);

    std::optional<Journal> journal;
    if (!fileName.isEmpty()) journal.emplace(outbox, fileName);
    ReportSender sender(service, report, journal ? &*journal : nullptr);
    if (result.earlier.silent) {
        // The service just said nothing to the owed ones: asking it more would only wait again.
        sender.outcome().silent = true;
        sender.endOwed();
        CustomerAnswered(steps, sender.outcome().customer);
    } else if (result.earlier.waiting > 0) {
        sender.customerQueries();
        CustomerAnswered(steps, sender.outcome().customer);
        sender.endOwed();
    } else {
        SendWholeReport(sender, report.setUsedcodeOwed, steps);
    }
    result.report = sender.outcome();

    if (!journal) {
        result.filing = FileReport(outbox, result.report);
        if (!result.filing.kept && result.filing.error.isEmpty()) result.filing.error = aheadError;
        result.filing.aheadError = aheadError;
        return result;
    }
    result.filing.recordError = journal->recordError();
    result.filing.moveError = journal->moveError();
    switch (result.report.fate) {
    case ReportFate::Delivered:
        break;
    case ReportFate::Owed:
        // The file waits with what is owed (an older state of it at worst, which owes more, never less).
        result.filing.kept = outbox.holdsWaiting(fileName);
        if (!result.filing.kept)
            result.filing.error =
                result.filing.recordError.isEmpty() ? result.filing.moveError : result.filing.recordError;
        break;
    case ReportFate::Unconfirmed:
    case ReportFate::Refused:
        result.filing.path = sender.setAsidePath();
        // Should the move fail, the sending file stays in the outbox, whole, and is never sent again.
        result.filing.kept = !result.filing.path.isEmpty() || outbox.holdsSending(fileName);
        if (result.filing.path.isEmpty()) result.filing.path = outbox.sendingPath(fileName);
        if (!result.filing.kept) result.filing.error = result.filing.moveError;
        break;
    }
    return result;
}

ReportOutbox::RunState RunStateAfter(const ScanReport& scan) {
    using State = ReportOutbox::RunState;
    switch (scan.report.fate) {
    case ReportFate::Delivered:
        return State::Delivered;
    case ReportFate::Owed:
        return scan.filing.kept ? State::Waiting : State::Unknown;
    case ReportFate::Unconfirmed:
        return scan.filing.kept ? State::SetAside : State::Unknown;
    case ReportFate::Refused:
        return State::SetAside; // never sent again, kept or not
    }
    return State::Unknown;
}

} // namespace NS_webservice
