#include "session/ConsoleSession.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/QtTranslations.h"
#include "common/UserSettings.h"
#include "session/HistoryRecord.h"

ConsoleSession::ConsoleSession(QString dataFolder)
    : dataFolder_(std::move(dataFolder))
    , history_(std::make_unique<HistoryDatabase>(dataFolder_)) {
    CurrentLanguage = ReadLanguageSetting(dataFolder_);
    ApplyQtLanguage(CurrentLanguage);
}

const QString& ConsoleSession::language() const {
    return CurrentLanguage;
}

void ConsoleSession::setLanguage(const QString& language) {
    WriteLanguageSetting(dataFolder_, language);
    CurrentLanguage = language;
    ApplyQtLanguage(CurrentLanguage);
}

void ConsoleSession::logIn(const QString& userName, const QString& probeSerial,
                           const QString& calibrationCode) {
    userName_ = userName;
    probeSerial_ = probeSerial;
    calibrationCode_ = calibrationCode;
}

bool ConsoleSession::isGuest() const {
    const QString& guest = Deployment().guestCredential;
    return !guest.isEmpty() && userName_ == guest;
}

void ConsoleSession::setProbeFirmware(const char* versionText) {
    probeFirmware_ = ParseProbeFirmware(versionText);
    firmwareLine_ = FirmwareLine(probeFirmware_);
}

HistoryDatabase& ConsoleSession::history() {
    if (!historyOpened_) openHistory();
    return *history_;
}

QString ConsoleSession::openHistory() {
    historyOpened_ = true;
    return HistoryOpenMessage(history_->open(), history_->filePath());
}

bool ConsoleSession::recordRun(CalibrationRecord record) {
    record_ = std::move(record);
    historyError_.clear();
    HistoryDatabase& history = this->history();
    if (history.recordRun(StoredRunOf(*record_, CurrentLanguage))) return true;
    historyError_ = history.lastError();
    return false;
}
