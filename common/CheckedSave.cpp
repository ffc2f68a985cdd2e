#include "common/CheckedSave.h"

#include "common/LanguageTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace CheckedSave {

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Below this much room left, a failed write is taken for a full disk.
constexpr qint64 NearlyFull = qint64{64} * 1024;

bool NoRoomLeft(const QString& path) {
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < NearlyFull;
}

// The bytes still in the file's buffer go out, then to the disk itself: a full disk shows here, not after
// the file has replaced the old one.
bool FlushToDisk(QSaveFile& file) {
    if (!file.flush() || file.error() != QFileDevice::NoError) return false;
#if defined(Q_OS_UNIX)
    if (::fsync(file.handle()) != 0) return false;
#endif
    return true;
}

Outcome Failed(QSaveFile& file, const QString& path, const QString& how) {
    Outcome outcome;
    outcome.diskFull = NoRoomLeft(path);
    const QString why = outcome.diskFull ? TranslateText(u"the disk is full"_s) : file.errorString();
    outcome.reason = how.arg(QDir::toNativeSeparators(path), why);
    file.cancelWriting();
    return outcome;
}

} // namespace

Outcome SaveFile(const QString& path, const Writer& write, Options options) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Failed(file, path, TranslateText(u"cannot create %1: %2"_s));
    if (options.ownerOnly && !file.setPermissions(OwnerOnly))
        return Failed(file, path, TranslateText(u"cannot make %1 private: %2"_s));
    const bool written = write(file);
    if (!written || file.error() != QFileDevice::NoError || !FlushToDisk(file))
        return Failed(file, path, TranslateText(u"cannot write %1: %2"_s));
    if (!file.commit()) return Failed(file, path, TranslateText(u"cannot replace %1: %2"_s));
    SyncFolder(QFileInfo(path).absolutePath());
    return Outcome{true, false, {}};
}

Outcome SaveFile(const QString& path, QByteArrayView bytes, Options options) {
    return SaveFile(
        path, [bytes](QIODevice& device) { return device.write(bytes.data(), bytes.size()) == bytes.size(); },
        options);
}

Outcome RenameEntry(const QString& from, const QString& to) {
    Outcome outcome;
#if defined(Q_OS_UNIX)
    const bool renamed =
        ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    const int error = renamed ? 0 : errno;
    outcome.diskFull = error == ENOSPC;
#else
    // Without MOVEFILE_COPY_ALLOWED the system never copies, and without MOVEFILE_REPLACE_EXISTING it never
    // replaces.
    const bool renamed =
        ::MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                      reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                      MOVEFILE_WRITE_THROUGH) != 0;
    const int error = renamed ? 0 : int(::GetLastError());
    outcome.diskFull = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
#endif
    if (!renamed) {
        const QString why = outcome.diskFull ? TranslateText(u"the disk is full"_s) : qt_error_string(error);
        outcome.reason = TranslateText(u"cannot move %1 to %2: %3"_s)
                             .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), why);
        return outcome;
    }
    SyncFolder(QFileInfo(from).absolutePath());
    if (QFileInfo(to).absolutePath() != QFileInfo(from).absolutePath())
        SyncFolder(QFileInfo(to).absolutePath());
    outcome.saved = true;
    return outcome;
}

void SyncFolder(const QString& folder) {
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace CheckedSave
