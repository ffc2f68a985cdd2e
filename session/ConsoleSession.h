#pragma once

#include "history/HistoryDatabase.h"
#include "session/CalibrationRecord.h"
#include "session/FirmwareVersion.h"
#include "session/SessionState.h"
#include "webservice/CalibrationService.h"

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

    SessionState& state() { return state_; }
    const SessionState& state() const { return state_; }

    // The probe library's version text, as the status tick reads it.
    void setProbeFirmware(const char* versionText);
    const std::optional<ProbeFirmware>& probeFirmware() const { return probeFirmware_; }
    // Empty until the first status tick.
    const QString& firmwareLine() const { return firmwareLine_; }

    // The record of the last run that ended; none before the first.
    const std::optional<CalibrationRecord>& record() const { return record_; }
    // Keeps the run's record and writes it into the calibration history in one transaction, before anything
    // else happens with it. False when the history could not take it (historyError() says why): the run
    // goes on all the same.
    bool recordRun(CalibrationRecord record);
    const QString& historyError() const { return historyError_; }

    // The calibration history of the data folder, opened at the first use.
    HistoryDatabase& history();
    // Opens the history; what the operator is to be told about it, once (empty when all is well).
    QString openHistory();

private:
    QString dataFolder_;
    QString userName_;
    QString probeSerial_;
    QString calibrationCode_;
    NS_webservice::PortTypeReference serviceProxy_;
    SessionState state_;
    std::optional<ProbeFirmware> probeFirmware_;
    QString firmwareLine_;
    std::optional<CalibrationRecord> record_;
    std::unique_ptr<HistoryDatabase> history_;
    bool historyOpened_ = false;
    QString historyError_;
};
