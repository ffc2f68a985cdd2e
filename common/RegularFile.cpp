#include "common/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

// Windows has no FIFOs or device nodes in the file system's name space; links and junctions are what may
// stand in a file's place.
PathKind KindOfPath(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction()) return PathKind::Other;
    if (!info.exists()) return PathKind::Missing;
    return info.isFile() ? PathKind::RegularFile : PathKind::Other;
}

std::optional<QByteArray> ReadSmallRegularFile(const QString& path, qint64 maxBytes) {
    if (KindOfPath(path) != PathKind::RegularFile || QFileInfo(path).size() > maxBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

#else

PathKind KindOfPath(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? PathKind::Missing : PathKind::Other;
    return S_ISREG(st.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

std::optional<QByteArray> ReadSmallRegularFile(const QString& path, qint64 maxBytes) {
    // O_NOFOLLOW refuses a link; O_NONBLOCK keeps open() from waiting for a FIFO's writer. What was opened
    // is then checked to be a regular file, so a swap between a check and the open changes nothing.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) return std::nullopt;
    QByteArray bytes = file.read(maxBytes + 1); // the file may have grown since fstat
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

#endif
