#include "webservice/ReportOutbox.h"

#include "webservice/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

const QString OutboxName = u"Outbox"_s;
const QString SetAsideName = u"Set aside"_s;
const QString SendingSuffix = u".sending"_s;
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const QRegularExpression& WaitingName() {
    static const QRegularExpression re(u"^report-([0-9]{6,9})\\.json$"_s);
    return re;
}

const QRegularExpression& SendingName() {
    static const QRegularExpression re(u"^report-([0-9]{6,9})\\.json\\.sending$"_s);
    return re;
}

// A rename or a new file is on disk only once its folder is.
void SyncFolder(const QString& path) {
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

bool Occupied(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QFileInfoList FolderEntries(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

} // namespace

ReportOutbox::ReportOutbox(QString folder)
    : folder_(std::move(folder)) {}

ReportOutbox ReportOutbox::inDataFolder(const QString& dataFolder) {
    if (dataFolder.isEmpty()) return ReportOutbox(QString());
    return ReportOutbox(QDir(QDir::fromNativeSeparators(dataFolder)).filePath(OutboxName));
}

QString ReportOutbox::setAsideFolder() const {
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(SetAsideName);
}

int ReportOutbox::waitingCount() const {
    if (folder_.isEmpty()) return 0;
    int count = 0;
    for (const QFileInfo& info : FolderEntries(folder_)) {
        if (WaitingName().match(info.fileName()).hasMatch()) ++count;
    }
    return count;
}

ReportOutbox::Scan ReportOutbox::scan() {
    Scan result;
    if (folder_.isEmpty() || !QFileInfo(folder_).isDir()) return result;
    QList<std::pair<qint64, Entry>> waiting;
    for (const QFileInfo& info : FolderEntries(folder_)) {
        const QString name = info.fileName();
        if (name == SetAsideName && info.isDir() && !info.isSymLink()) continue;
        QStringList* list = &result.setAside;
        if (const QRegularExpressionMatch match = WaitingName().match(name); match.hasMatch()) {
            // Only a plain file is opened: a link, a pipe or a device in its place is set aside unread.
            if (!info.isSymLink() && info.isFile() && info.size() <= ReportFile::MaxBytes) {
                QFile file(info.filePath());
                if (file.open(QIODevice::ReadOnly)) {
                    if (auto report = ReportFile::Read(file.read(ReportFile::MaxBytes + 1))) {
                        waiting.append({match.captured(1).toLongLong(), Entry{name, *report}});
                        continue;
                    }
                }
            }
        } else if (SendingName().match(name).hasMatch()) {
            list = &result.interrupted;
        }
        list->append(name);
        if (moveAside(name).isEmpty()) result.couldNotMove.append(name);
    }
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [sequence, entry] : waiting)
        result.waiting.append(std::move(entry));
    return result;
}

QString ReportOutbox::add(const CalibrationReport& report) {
    if (!ensureFolder(folder_)) return {};
    const QString name = nextFileName();
    return writeFile(QDir(folder_).filePath(name), report) ? name : QString();
}

QString ReportOutbox::keepAside(const CalibrationReport& report) {
    if (!ensureFolder(folder_) || !ensureFolder(setAsideFolder())) return {};
    const QDir aside(setAsideFolder());
    QString name = nextFileName();
    for (int n = 2; Occupied(aside.filePath(name)); ++n)
        name = QFileInfo(nextFileName()).completeBaseName() + u"-%1.json"_s.arg(n);
    return writeFile(aside.filePath(name), report) ? aside.filePath(name) : QString();
}

bool ReportOutbox::beginSending(const QString& fileName) {
    if (!QDir(folder_).rename(fileName, fileName + SendingSuffix)) {
        error_ = u"cannot rename %1 in %2"_s.arg(fileName, QDir::toNativeSeparators(folder_));
        return false;
    }
    SyncFolder(folder_);
    return true;
}

bool ReportOutbox::finishSending(const QString& fileName) {
    if (!QFile::remove(QDir(folder_).filePath(fileName + SendingSuffix))) {
        error_ =
            u"cannot remove %1 from %2"_s.arg(fileName + SendingSuffix, QDir::toNativeSeparators(folder_));
        return false;
    }
    SyncFolder(folder_);
    return true;
}

bool ReportOutbox::returnToWaiting(const QString& fileName, const CalibrationReport& stillOwed) {
    const QDir dir(folder_);
    // Written first: until the sending file goes, a crash leaves a report that is never sent twice.
    if (!writeFile(dir.filePath(fileName), stillOwed)) return false;
    return finishSending(fileName);
}

QString ReportOutbox::setAsideSending(const QString& fileName, const CalibrationReport& sent) {
    writeFile(QDir(folder_).filePath(fileName + SendingSuffix), sent); // drops a code no longer owed
    return moveAside(fileName + SendingSuffix);
}

bool ReportOutbox::ensureFolder(const QString& path) {
    if (path.isEmpty()) {
        error_ = u"there is no data folder"_s;
        return false;
    }
    if (QFileInfo(path).isDir()) return true;
    if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        error_ = u"cannot create the folder %1"_s.arg(QDir::toNativeSeparators(path));
        return false;
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool ReportOutbox::writeFile(const QString& path, const CalibrationReport& report) {
    QSaveFile file(path);
    // Only the user may read it: it can hold the calibration code while setUsedcode is owed.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(OwnerOnly) ||
        file.write(ReportFile::Write(report)) < 0 || !file.commit()) { // commit syncs the file to disk
        error_ = u"cannot write %1: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

QString ReportOutbox::moveAside(const QString& fileName) {
    if (!ensureFolder(setAsideFolder())) return {};
    const QDir aside(setAsideFolder());
    QString target = fileName;
    for (int n = 2; Occupied(aside.filePath(target)); ++n)
        target = fileName + u".%1"_s.arg(n);
    // QDir::rename moves the entry itself (a link stays a link) and never falls back to copying.
    if (!QDir(folder_).rename(fileName, aside.filePath(target))) {
        error_ = u"cannot move %1 to %2"_s.arg(fileName, QDir::toNativeSeparators(aside.path()));
        return {};
    }
    SyncFolder(folder_);
    SyncFolder(aside.path());
    return aside.filePath(target);
}

QString ReportOutbox::nextFileName() const {
    qint64 last = 0;
    for (const QFileInfo& info : FolderEntries(folder_)) {
        QRegularExpressionMatch match = WaitingName().match(info.fileName());
        if (!match.hasMatch()) match = SendingName().match(info.fileName());
        if (match.hasMatch()) last = std::max(last, match.captured(1).toLongLong());
    }
    return u"report-%1.json"_s.arg(last + 1, 6, 10, QChar(u'0'));
}
