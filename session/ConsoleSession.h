#pragma once

#include "history/HistoryDatabase.h"
#include "session/CalibrationRecord.h"
#include "session/FirmwareVersion.h"
#include "session/HistoryEvents.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportDelivery.h"
#include "webservice/ReportOutbox.h"

#include <QString>

#include <memory>
#include <optional>

// The one owner of what a console session knows: the data folder, the language, the login's three fields,
// the service proxy, the state of the probe and of the last calibration, the probe's firmware and the
// current run's record. The windows take it by reference and show it; no widget holds data another
// module reads.
class ConsoleSession {
public:
    // Puts the language stored in KPW.INI of the data folder in effect (empty folder: English).
    explicit ConsoleSession(QString dataFolder);
    ~ConsoleSession() = default;
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
    ConsoleSession(ConsoleSession&&) = delete;
    ConsoleSession& operator=(ConsoleSession&&) = delete;

    // The per-user data folder (ending with a separator), empty when there is none.
    const QString& dataFolder() const { return dataFolder_; }

    const QString& language() const;
    // The only way the language changes: stored in KPW.INI, then in effect for every text, Qt's own included.
    void setLanguage(const QString& language);

    // The fields of the login the service (or the guest credential) admitted.
    void logIn(const QString& userName, const QString& probeSerial, const QString& calibrationCode);
    const QString& userName() const { return userName_; }
    const QString& probeSerial() const { return probeSerial_; }
    const QString& calibrationCode() const { return calibrationCode_; }
    // The deployment's guest account, which sends nothing to the service.
    bool isGuest() const;

    // The proxy of the last login attempt; null before the first.
    const NS_webservice::PortTypeReference& serviceProxy() const { return serviceProxy_; }
    void setServiceProxy(NS_webservice::PortTypeReference proxy) { serviceProxy_ = std::move(proxy); }

    // The probe and the last calibration. Read here; changed only by the transitions below, each named for
    // what happened.
    bool probeAttached() const { return state_.probeAttached; }
    // The probe as the last status tick left it; none before the first tick.
    const std::optional<bool>& probeSeen() const { return state_.probeSeen; }
    // A judged run of the probe now attached is on show.
    bool calibrationComplete() const { return state_.calibrationComplete; }
    // That run passed: derived from its record.
    bool calibrationPassed() const { return state_.calibrationComplete && record_ && record_->passed(); }
    bool certificateSaved() const { return state_.certificateSaved; }
    // The service's answer to getFirmware; empty when it gave none.
    const QByteArray& requiredFirmware() const { return state_.requiredFirmware; }
    const NS_webservice::CustomerDetails& customer() const { return state_.customer; }

    // A probe came, or went; either way no earlier calibration counts for the one attached now.
    void probeCame();
    void probeWent();
    // A status tick has ended with the probe as probeAttached() says.
    void probeStateSeen() { state_.probeSeen = state_.probeAttached; }
    void requiredFirmwareAnswered(QByteArray version) { state_.requiredFirmware = std::move(version); }
    // A calibration run begins: nothing of the last one is complete any more.
    void runStarted() { state_.calibrationComplete = false; }
    // The customer details the service gave for the run, noted in the history beside it. This and the
    // transitions below that note the history return what the operator is to be told when the history could
    // not take it (once while it stays behind; what waits is written as soon as it can be), else nothing.
    QString customerDetailsAnswered(const QUuid& runId, const NS_webservice::CustomerDetails& customer);
    // The one attempt at saving the certificate of the calibration on show begins; a failed attempt is not
    // repeated.
    void certificateSaveStarted() { state_.certificateSaved = true; }
    // It was saved there; noted in the history with its digest.
    QString certificateSavedAt(const QString& filePath);
    // What became of the reports of the outbox's runs, as news to the history.
    QString reportStatesKnown(const ReportOutbox& outbox);
    QString reportStateKnown(const QUuid& runId, ReportOutbox::RunState state);

    // The probe library's version text, as the status tick reads it.
    void setProbeFirmware(const char* versionText);
    const std::optional<ProbeFirmware>& probeFirmware() const { return probeFirmware_; }
    // Empty until the first status tick.
    const QString& firmwareLine() const { return firmwareLine_; }

    // The record of the last run that ended; none before the first.
    const std::optional<CalibrationRecord>& record() const { return record_; }
    // The run was recorded: keeps its record (the last run's, pictures and all, goes) and writes it into the
    // calibration history in one transaction, before anything else happens with it. A judged run makes the
    // calibration complete. False when the history could not take it (historyError() says why): the run
    // goes on all the same.
    bool runRecorded(CalibrationRecord record);
    const QString& historyError() const { return historyError_; }

    // The calibration history of the data folder, opened at the first use.
    HistoryDatabase& history();
    // Opens the history; what the operator is to be told about it, once (empty when all is well).
    QString openHistory();

private:
    QString historyNoted(bool written);

    QString dataFolder_;
    QString userName_;
    QString probeSerial_;
    QString calibrationCode_;
    NS_webservice::PortTypeReference serviceProxy_;
    // What the console knows of the probe and of the last calibration, besides the run's record; changed
    // only by the transitions above.
    struct State {
        bool probeAttached = false;
        // probeAttached when the last status tick ended; none before the first.
        std::optional<bool> probeSeen;
        // The record on show is of a judged run of the probe now attached.
        bool calibrationComplete = false;
        // The certificate of that calibration was saved, or its one attempt failed.
        bool certificateSaved = false;
        QByteArray requiredFirmware;
        // What the service gave for the customer of the last customer run; a query that failed leaves its
        // field empty.
        NS_webservice::CustomerDetails customer;
    };
    State state_;
    std::optional<ProbeFirmware> probeFirmware_;
    QString firmwareLine_;
    std::optional<CalibrationRecord> record_;
    std::unique_ptr<HistoryDatabase> history_;
    bool historyOpened_ = false;
    QString historyError_;
    HistoryBacklog backlog_;
    bool historyBehindTold_ = false;
    bool historyMissedRuns_ = false;
};
