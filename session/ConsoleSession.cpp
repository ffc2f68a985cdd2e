#include "session/ConsoleSession.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/QtTranslations.h"
#include "common/UserSettings.h"
#include "session/HistoryEvents.h"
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

void ConsoleSession::probeCame() {
    state_.probeAttached = true;
    state_.calibrationComplete = false;
    state_.certificateSaved = false;
}

void ConsoleSession::probeWent() {
    state_.probeAttached = false;
    state_.calibrationComplete = false;
    state_.certificateSaved = false;
}

void ConsoleSession::customerDetailsAnswered(const QUuid& runId,
                                             const NS_webservice::CustomerDetails& customer) {
    state_.customer = customer;
    NoteCustomerDetails(history(), runId, customer);
}

void ConsoleSession::certificateSavedAt(const QString& filePath) {
    if (record_) NoteCertificateSaved(history(), record_->runId, filePath);
}

void ConsoleSession::reportStatesKnown(const ReportOutbox& outbox) {
    NoteReportStates(history(), outbox);
}

void ConsoleSession::reportStateKnown(const QUuid& runId, ReportOutbox::RunState state) {
    NoteReportState(history(), runId, state);
}

bool ConsoleSession::runRecorded(CalibrationRecord record) {
    // The last run's pictures go before the next run's are kept: a session holds one run's.
    record_.reset();
    record_ = std::move(record);
    state_.calibrationComplete = record_->judged();
    historyError_.clear();
    HistoryDatabase& history = this->history();
    if (history.recordRun(StoredRunOf(*record_, CurrentLanguage))) return true;
    historyError_ = history.lastError();
    return false;
}
