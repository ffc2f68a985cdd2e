#include "history/StoredRun.h"

#include "history/RunEvent.h"

#include <QJsonObject>

#include <array>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

template <typename E, size_t N>
QString KeyOf(const std::array<std::pair<E, const char16_t*>, N>& keys, E value) {
    for (const auto& [e, key] : keys)
        if (e == value) return QString::fromUtf16(key);
    return {};
}

template <typename E, size_t N>
bool FromKey(const std::array<std::pair<E, const char16_t*>, N>& keys, const QString& key, E& value) {
    for (const auto& [e, k] : keys) {
        if (key == QString::fromUtf16(k)) {
            value = e;
            return true;
        }
    }
    return false;
}

constexpr std::array<std::pair<RunOutcome, const char16_t*>, 5> OutcomeKeys{{
    {RunOutcome::Passed, u"passed"},
    {RunOutcome::Failed, u"failed"},
    {RunOutcome::Incomplete, u"incomplete"},
    {RunOutcome::DidNotFinish, u"did not finish"},
    {RunOutcome::Stopped, u"stopped"},
}};

constexpr std::array<std::pair<SliceVerdict, const char16_t*>, 4> VerdictKeys{{
    {SliceVerdict::None, u""},
    {SliceVerdict::Passed, u"passed"},
    {SliceVerdict::AirDetected, u"air detected"},
    {SliceVerdict::OutOfRange, u"out of range"},
}};

constexpr std::array<std::pair<ReportState, const char16_t*>, 5> ReportStateKeys{{
    {ReportState::NotReported, u"not reported"},
    {ReportState::Waiting, u"waiting"},
    {ReportState::Delivered, u"delivered"},
    {ReportState::SetAside, u"set aside"},
    {ReportState::Uncertain, u"uncertain"},
}};

constexpr std::array<std::pair<RunEventKind, const char16_t*>, 10> EventKeys{{
    {RunEventKind::CustomerDetails, u"customer details"},
    {RunEventKind::CertificateSaved, u"certificate saved"},
    {RunEventKind::CertificateRecreated, u"certificate re-created"},
    {RunEventKind::ReportDelivered, u"report delivered"},
    {RunEventKind::ReportWaiting, u"report waiting"},
    {RunEventKind::ReportSetAside, u"report set aside"},
    {RunEventKind::Exported, u"exported"},
    {RunEventKind::ReportUncertain, u"report uncertain"},
    {RunEventKind::CertificateFromRecord, u"certificate made from the record"},
    {RunEventKind::RecordedFromOutbox, u"recorded from the outbox"},
}};

} // namespace

QString StoredFirmwareLine(const StoredRun& run) {
    if (!run.firmwareLine.isEmpty()) return run.firmwareLine;
    return u"Firmware version : "_s + run.firmwareVersion + u"    FPGA version : "_s + run.fpgaVersion;
}

QString OutcomeKey(RunOutcome outcome) {
    return KeyOf(OutcomeKeys, outcome);
}
bool OutcomeFromKey(const QString& key, RunOutcome& outcome) {
    return FromKey(OutcomeKeys, key, outcome);
}
QString VerdictKey(SliceVerdict verdict) {
    return KeyOf(VerdictKeys, verdict);
}
bool VerdictFromKey(const QString& key, SliceVerdict& verdict) {
    return FromKey(VerdictKeys, key, verdict);
}
QString ReportStateKey(ReportState state) {
    return KeyOf(ReportStateKeys, state);
}
bool ReportStateFromKey(const QString& key, ReportState& state) {
    return FromKey(ReportStateKeys, key, state);
}
QString EventKey(RunEventKind kind) {
    return KeyOf(EventKeys, kind);
}
bool EventFromKey(const QString& key, RunEventKind& kind) {
    return FromKey(EventKeys, key, kind);
}

RunEvent CustomerDetailsEvent(const QUuid& runId, const QDateTime& atUtc, const CustomerDetails& customer) {
    return {runId, atUtc, RunEventKind::CustomerDetails,
            QJsonObject{{u"facility"_s, customer.facility},
                        {u"address"_s, customer.address},
                        {u"cityZip"_s, customer.cityZip},
                        {u"country"_s, customer.country},
                        {u"email"_s, customer.email}}};
}

CustomerDetails CustomerDetailsOf(const RunEvent& event) {
    CustomerDetails customer;
    customer.facility = event.details.value(u"facility"_s).toString();
    customer.address = event.details.value(u"address"_s).toString();
    customer.cityZip = event.details.value(u"cityZip"_s).toString();
    customer.country = event.details.value(u"country"_s).toString();
    customer.email = event.details.value(u"email"_s).toString();
    return customer;
}

RunEvent CertificateEvent(const QUuid& runId, const QDateTime& atUtc, bool recreated, const QString& path,
                          const QByteArray& sha256Hex) {
    return {runId, atUtc, recreated ? RunEventKind::CertificateRecreated : RunEventKind::CertificateSaved,
            QJsonObject{{u"path"_s, path}, {u"sha256"_s, QString::fromLatin1(sha256Hex)}}};
}
