#pragma once

#include <QString>

namespace NS_webservice {
struct FlushOutcome;
struct ScanReport;
} // namespace NS_webservice

// The operator's message after a scan's report, in the current language: what became of the results and what
// to do; empty when everything reached the service.
QString ReportMessage(const NS_webservice::ScanReport& scan);
// Its details: where copies are kept, the calls that failed and why.
QString ReportDetails(const NS_webservice::ScanReport& scan);

// After sending the waiting reports. Empty when there is nothing to say, unless the operator asked
// (Send now), who always gets an answer.
QString FlushMessage(const NS_webservice::FlushOutcome& flush, bool askedByOperator);
QString FlushDetails(const NS_webservice::FlushOutcome& flush);
