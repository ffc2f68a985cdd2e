#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Small files that must be plain files: nothing here follows a symbolic link in the file's own place or
// waits on a FIFO or a device found there.

enum class PathKind {
    Missing,     // nothing there (not even a dangling link)
    RegularFile, // a plain file, not a link to one
    Other,       // a link, a directory, a FIFO, a device, a socket...
};

PathKind KindOfPath(const QString& path);

// The bytes of the regular file at path when it holds at most maxBytes; nullopt when the path is not a
// regular file itself, is larger, or cannot be read.
std::optional<QByteArray> ReadSmallRegularFile(const QString& path, qint64 maxBytes);
