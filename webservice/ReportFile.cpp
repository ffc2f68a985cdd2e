/*
 * Turns a calibration report into indented JSON and back, so that the outbox can keep it on disk
 * between runs. Write derives the owed calls from the report's state, and Read takes the same
 * object apart in stages: size, syntax, format and version, owed calls, the exact set of fields,
 * then each value. The first check that fails ends the reading with a reason, so a caller never
 * gets a half-filled report. Both sides must change together, since Read refuses a field it does
 * not expect.
 */
#include "webservice/ReportFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace ReportFile {

namespace {

const QString Format = u"calibration-report"_s;
// Version 2 added the run's identifier and the calls answered; version 1 files are still read and sent.
constexpr int Version = 2;
constexpr int FirstVersion = 1;
// More entries than any report makes calls: bounds what a foreign file holds.
constexpr qsizetype MaxAnswered = 16;
// Longer than any login field holds; bounds what a foreign file can make the program send.
constexpr qsizetype MaxTextLength = 1024;

const QString SetUsedcode = u"setUsedcode"_s;
const QString Calibration = u"calibration"_s;

// The names an "answered" list may hold. A call newly recorded there must be added here too, or
// Read refuses the files that name it.
bool IsReportCall(const QString& name) {
    static const QSet<QString> calls{SetUsedcode,     Calibration,      u"getAddress"_s, u"getCityzip"_s,
                                     u"getCountry"_s, u"getFacility"_s, u"getEmail"_s};
    return calls.contains(name);
}

// JSON numbers arrive as doubles, so whole numbers are checked by hand: 12.0 passes, 12.5 and
// 2147483648 do not. On failure out is left untouched.
bool ReadInt32(const QJsonValue& value, qint64* out) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < std::numeric_limits<qint32>::min() ||
        d > std::numeric_limits<qint32>::max())
        return false;
    *out = qint64(d);
    return true;
}

// Unlike ReadInt32, this fills out even when the text is then refused as empty or too long; Read
// drops the whole report in that case.
bool ReadText(const QJsonValue& value, QString* out) {
    if (!value.isString()) return false;
    *out = value.toString();
    return !out->isEmpty() && out->size() <= MaxTextLength;
}

std::optional<CalibrationReport> Refuse(QString* why, const QString& reason) {
    if (why) *why = reason;
    return std::nullopt;
}

} // namespace

// Judged by the answered calls alone, whatever setUsedcodeOwed says.
bool IsDelivered(const CalibrationReport& report) {
    return report.answered.contains(Calibration);
}

QByteArray Write(const CalibrationReport& report) {
    QJsonArray volumes;
    for (qint64 v : report.volumes)
        volumes.append(v);
    // A delivered report owes nothing: its file says so, and holds no code.
    const bool delivered = IsDelivered(report);
    // The order matters: Read compares the whole array, so setUsedcode must come before
    // calibration.
    QJsonArray owed;
    if (report.setUsedcodeOwed && !delivered) owed.append(SetUsedcode);
    if (!delivered) owed.append(Calibration);
    QJsonObject object{
        {u"format"_s, Format},
        {u"version"_s, Version},
        {u"username"_s, report.userName},
        {u"probeSerial"_s, report.probeSerial},
        {u"volumes"_s, volumes},
        {u"measuredAt"_s, report.measuredAt.toUTC().toString(Qt::ISODateWithMs)},
        {u"owed"_s, owed},
        {u"answered"_s, QJsonArray::fromStringList(report.answered)},
    };
    // Present exactly when setUsedcode is listed as owed, which is the condition under which Read
    // expects it.
    if (report.setUsedcodeOwed && !delivered) object.insert(u"code"_s, report.code);
    if (!report.runId.isNull()) object.insert(u"runId"_s, report.runId.toString(QUuid::WithoutBraces));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<CalibrationReport> Read(const QByteArray& bytes, QString* why) {
    // ReportOutbox reads at most one byte more than the limit, so a file that grew after its size
    // was looked at is still refused here.
    if (bytes.size() > MaxBytes) return Refuse(why, u"larger than %1 bytes"_s.arg(MaxBytes));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) return Refuse(why, u"not JSON: "_s + error.errorString());
    if (!document.isObject()) return Refuse(why, u"not a JSON object"_s);
    const QJsonObject object = document.object();

    const QJsonValue version = object.value(u"version"_s);
    if (object.value(u"format"_s) != Format || (version != Version && version != FirstVersion))
        return Refuse(why, u"not a calibration report of this program"_s);
    const bool current = version == Version;
    const QJsonArray owed = object.value(u"owed"_s).toArray();
    const bool setUsedcodeOwed = owed == QJsonArray{SetUsedcode, Calibration};
    // Nothing owed only once calibration was answered (checked with the answered calls below).
    const bool nothingOwed = current && object.value(u"owed"_s).isArray() && owed.isEmpty();
    // toArray() gives an empty array for a missing or mistyped value; the isArray() test above
    // keeps that from passing as nothing owed.
    if (!setUsedcodeOwed && owed != QJsonArray{Calibration} && !nothingOwed)
        return Refuse(why, u"the owed calls are not ones this program sends"_s);
    QSet<QString> expected{u"format"_s,  u"version"_s,    u"username"_s, u"probeSerial"_s,
                           u"volumes"_s, u"measuredAt"_s, u"owed"_s};
    if (setUsedcodeOwed) expected.insert(u"code"_s);
    if (current) expected.insert(u"answered"_s);
    const QStringList keys = object.keys();
    QSet<QString> present(keys.begin(), keys.end());
    // The run is named only by reports of a run that had one.
    if (current) present.remove(u"runId"_s);
    // Equality catches missing and extra fields alike. In a version 1 file "runId" was not taken
    // out, so it counts as extra.
    if (present != expected) return Refuse(why, u"unexpected fields"_s);

    CalibrationReport report;
    if (current && object.contains(u"runId"_s)) {
        report.runId = QUuid::fromString(object.value(u"runId"_s).toString());
        if (report.runId.isNull()) return Refuse(why, u"bad run"_s);
    }
    if (current) {
        const QJsonArray answered = object.value(u"answered"_s).toArray();
        if (!object.value(u"answered"_s).isArray() || answered.size() > MaxAnswered)
            return Refuse(why, u"bad answered calls"_s);
        for (const auto& call : answered) {
            // An entry that is no string becomes empty text, which is no known call, and is
            // refused as well.
            if (!IsReportCall(call.toString())) return Refuse(why, u"bad answered calls"_s);
            report.answered.append(call.toString());
        }
    }
    // Earlier versions kept calibration as owed in a delivered report's file: still read, and rewritten.
    if (nothingOwed && !IsDelivered(report)) return Refuse(why, u"nothing owed before calibration"_s);
    report.setUsedcodeOwed = setUsedcodeOwed;
    if (!ReadText(object.value(u"username"_s), &report.userName)) return Refuse(why, u"bad user name"_s);
    if (setUsedcodeOwed && !ReadText(object.value(u"code"_s), &report.code))
        return Refuse(why, u"bad code"_s);
    if (!ReadInt32(object.value(u"probeSerial"_s), &report.probeSerial))
        return Refuse(why, u"bad probe serial number"_s);
    const QJsonArray volumes = object.value(u"volumes"_s).toArray();
    // Also refuses a value that is no array, which reads as zero volumes, and keeps the index
    // below in range.
    if (volumes.size() != qsizetype(report.volumes.size())) return Refuse(why, u"not six volumes"_s);
    for (size_t i = 0; i < report.volumes.size(); ++i) {
        if (!ReadInt32(volumes.at(qsizetype(i)), &report.volumes[i])) return Refuse(why, u"bad volume"_s);
    }
    const QJsonValue measuredAt = object.value(u"measuredAt"_s);
    report.measuredAt = QDateTime::fromString(measuredAt.toString(), Qt::ISODateWithMs);
    if (!measuredAt.isString() || !report.measuredAt.isValid()) return Refuse(why, u"bad time"_s);
    // A time with an offset is normalised: 12:00+02:00 becomes 10:00 UTC, the form Write stores.
    report.measuredAt = report.measuredAt.toUTC();
    return report;
}

} // namespace ReportFile
