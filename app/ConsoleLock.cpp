#include "app/ConsoleLock.h"

#include "common/LanguageTable.h"
#include "widgets/KPW_Dialogs.h"

#include <QDir>
#include <QLockFile>

using namespace Qt::Literals::StringLiterals;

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
    lock_.reset();
    Dialogs::ShowMessage(
        nullptr,
        TranslateText(u"Tessaron Online Calibration is already running on this workstation."_s,
                      LoginLanguageTable()),
        Dialogs::Kind::Warning);
    return false;
}
