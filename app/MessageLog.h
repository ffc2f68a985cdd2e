#pragma once

#include <QString>

// Qt's messages of the whole run, kept in a log file in the data folder: the Windows program has no console
// to show them on. Every message also goes on to the handler that was in place before (Qt's own: the
// debugger on Windows, the terminal on Linux).
namespace MessageLog {

// Installs the handler, first thing in main(): messages that come before the log file is opened are held
// (the last HeldLines of them) and written when it is.
void Install();
// Opens <folder>/TessaronOnlineCalibration.log for appending; a log that has grown past MaxBytes is first
// moved aside to TessaronOnlineCalibration.log.1, replacing an older one. False when the file cannot be
// opened: the messages then go to the previous handler only.
bool OpenIn(const QString& folder);
// Puts the previous handler back and closes the file.
void Uninstall();

inline constexpr QStringView FileName = u"TessaronOnlineCalibration.log";
inline constexpr qint64 MaxBytes = qint64(1024) * 1024;
inline constexpr int HeldLines = 200;

} // namespace MessageLog
