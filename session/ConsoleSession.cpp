#include "session/ConsoleSession.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/QtTranslations.h"
#include "common/UserSettings.h"
#include "session/HistoryEvents.h"
#include "session/HistoryRecord.h"

using namespace Qt::Literals::StringLiterals;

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

QString ConsoleSession::customerDetailsAnswered(const QUuid& runId,
                                                const NS_webservice::CustomerDetails& customer) {
    state_.customer = customer;
    return historyNoted(backlog_.noteCustomerDetails(history(), runId, customer));
}

QString ConsoleSession::certificateSavedAt(const QString& filePath) {
    if (!record_) return {};
    return historyNoted(backlog_.noteCertificateSaved(history(), record_->runId, filePath));
}

QString ConsoleSession::reportStatesKnown(const ReportOutbox& outbox) {
    // Runs the history could not take when they ended are recorded from their reports first.
    RecordRunsFromOutbox(history(), outbox, CurrentLanguage);
    return historyNoted(backlog_.noteReportStates(history(), outbox));
}

QString ConsoleSession::reportStateKnown(const QUuid& runId, ReportOutbox::RunState state) {
    return historyNoted(backlog_.noteReportState(history(), runId, state));
}

QString ConsoleSession::historyNoted(bool written) {
    if (written) {
        historyBehindTold_ = false;
        return {};
    }
    // Told once while the history stays behind; an open that failed was told when it failed.
    HistoryDatabase& history = this->history();
    if (historyBehindTold_ || !history.isOpen()) return {};
    historyBehindTold_ = true;
    return TranslateText(u"The calibration history could not record what happened to a run (%1). It is "
                         u"recorded as soon "
                         u"as the history can be written."_s)
        .arg(backlog_.lastError());
}

bool ConsoleSession::runRecorded(CalibrationRecord record) {
    // The last run's pictures go before the next run's are kept: a session holds one run's.
    record_.reset();
    record_ = std::move(record);
    state_.calibrationComplete = record_->judged();
    historyError_.clear();
    HistoryDatabase& history = this->history();
    StoredRun stored = StoredRunOf(*record_, CurrentLanguage);
    // One certificate per attachment of the probe: a second passed run without a detach owes none.
    stored.certificateOwed = record_->passed() && !state_.certificateSaved;
    if (history.recordRun(stored)) {
        // The history takes runs again: those it missed are recorded from their reports, then what waited
        // goes in, events of those runs included.
        if (historyMissedRuns_)
            RecordRunsFromOutbox(history, ReportOutbox::inDataFolder(dataFolder_), CurrentLanguage);
        historyMissedRuns_ = false;
        backlog_.flush(history);
        return true;
    }
    historyError_ = history.lastError();
    historyMissedRuns_ = true;
    return false;
}
