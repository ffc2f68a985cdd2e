#pragma once

#include "webservice/CalibrationReport.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The outbox's file format: one small JSON object per report. Reading is strict: anything this program did
// not write (another format, another version, a missing or extra field, a value out of range) is refused,
// so that a foreign or damaged file is never sent.
namespace ReportFile {

constexpr qint64 MaxBytes = qint64{64} * 1024;

// The service answered the report's calibration: nothing more is owed (its file lists no call as owed).
bool IsDelivered(const CalibrationReport& report);
QByteArray Write(const CalibrationReport& report);
// The report, or nothing with the reason in why.
std::optional<CalibrationReport> Read(const QByteArray& bytes, QString* why = nullptr);

} // namespace ReportFile
