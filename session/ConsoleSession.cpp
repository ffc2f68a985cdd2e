#include "session/ConsoleSession.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/QtTranslations.h"
#include "common/UserSettings.h"

ConsoleSession::ConsoleSession(QString dataFolder)
    : dataFolder_(std::move(dataFolder)) {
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
