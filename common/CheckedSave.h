#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <functional>

class QIODevice;

// Every file the program keeps is replaced whole through this one helper: written beside its place, flushed,
// synced, and renamed into place only when every byte reached the disk. QSaveFile alone can report success
// after a buffered write failed (a full disk), which leaves an empty file where the old one was.
namespace CheckedSave {

struct Options {
    // Readable by the user only: the file can hold a one-time code.
    bool ownerOnly = false;
};

struct Outcome {
    bool saved = false;
    bool diskFull = false; // the file system had no room for it
    QString reason;        // why not, in the current language; empty when saved
};

using Writer = std::function<bool(QIODevice&)>;

// The writer fills the device and returns false when it could not; the old file then stays as it was (or
// no file appears), and neither a partial file nor a temporary one is left.
Outcome SaveFile(const QString& path, const Writer& write, Options options = {});
Outcome SaveFile(const QString& path, QByteArrayView bytes, Options options = {});

// Moves an entry (a file, a link as a link) by the system's rename alone: afterwards it is whole at its new
// name or still at its old one. QFile::rename, and QDir::rename through it, copy when the rename fails, which
// can leave a partial target and the source gone. The target must not exist; on success both folders are
// synced.
Outcome RenameEntry(const QString& from, const QString& to);

// Makes a rename or a new entry in a folder durable (nothing on Windows, where the rename is).
void SyncFolder(const QString& folder);

} // namespace CheckedSave
