#include "app/ConsoleLock.h"

#include "app/StartRefusal.h"
#include "common/LanguageTable.h"
#include "widgets/KPW_Dialogs.h"

#include <QDir>
#include <QLockFile>
#include <QSysInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Workstation names are not case-sensitive; Windows writes the computer's name, which may differ from the
// network host name.
bool IsThisWorkstation(const QString& host) {
    for (const QString& name : {QSysInfo::machineHostName(), qEnvironmentVariable("COMPUTERNAME")}) {
        if (!name.isEmpty() && host.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

} // namespace

ConsoleLock::ConsoleLock() = default;
ConsoleLock::~ConsoleLock() = default;

QString ConsoleLock::fileName() {
    return u"console.lock"_s;
}

bool ConsoleLock::claim(const QString& dataFolder) {
    if (dataFolder.isEmpty()) return true;
    lock_ = std::make_unique<QLockFile>(QDir(QDir::fromNativeSeparators(dataFolder)).filePath(fileName()));
    // A console runs for hours: the lock is stale only when its process is gone, never by its age.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return true;
    if (lock_->error() != QLockFile::LockFailedError) {
        // The folder refuses the lock file (rights, a full disk): that is no second console.
        lock_.reset();
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    const bool known = lock_->getLockInfo(&pid, &host, &application);
    // On this workstation the system itself says whether the lock's holder lives: a running console holds
    // the file locked (Linux) or open without sharing its deletion (Windows), and the system lets go when
    // the process ends, however it ends. Only then can the file be removed. A process number alone cannot
    // tell: Wine gives the next process the number of one that was killed.
    if ((!known || host.isEmpty() || IsThisWorkstation(host)) && lock_->removeStaleLockFile() &&
        lock_->tryLock(0))
        return true;
    lock_.reset();
    const LanguageTable& table = LoginLanguageTable();
    QString message =
        TranslateText(u"Tessaron Online Calibration is already running on this workstation (process %1). If "
                      u"no console window is open, it is still ending: end the process %1 in the Task "
                      u"Manager, or restart the workstation, and start again."_s,
                      table)
            .arg(pid);
    // A Documents folder shared by several workstations (a redirected folder): the lock names the one that
    // holds it, and only there can it be told whether that console still runs.
    if (known && !host.isEmpty() && !IsThisWorkstation(host)) {
        message =
            TranslateText(u"Tessaron Online Calibration is already running on the workstation %1 (process "
                          u"%2), which shares this Documents folder. Close it there first. If no console "
                          u"runs there any more, delete the file %3 and start again."_s,
                          table)
                .arg(host)
                .arg(pid)
                .arg(QDir::toNativeSeparators(
                    QDir(QDir::fromNativeSeparators(dataFolder)).filePath(fileName())));
    }
    RefuseStart(dataFolder, message, Dialogs::Kind::Warning);
    return false;
}
