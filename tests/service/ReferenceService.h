#pragma once

#include "common/DeploymentSettings.h"
#include "tests/host/HostProgram.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The reference calibration service, started for a test on a free loopback port with its own database in a
// temporary folder, and stopped when the object goes. Admin helpers throw std::runtime_error on failure.
class ReferenceService {
public:
    ReferenceService();
    ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    bool isRunning() const { return port_ != 0; }
    QString errorString() const { return error_; }

    quint16 port() const { return port_; }
    // The folder of the service's database and of what it keeps beside it.
    QString databaseFolder() const { return dir_.path(); }
    QString host() const;        // "127.0.0.1:<port>"
    QString endpointUrl() const; // "http://127.0.0.1:<port>/webservice.php"
    // The default deployment settings aimed at this service, with the given time-outs.
    DeploymentSettings deployment(int connectTimeoutMs = 10000, int transferTimeoutMs = 30000) const;

    struct Account {
        QString userName;
        qint64 serial = 0;
        QString code;
    };
    // An account with one probe and a fresh code. customer keys: address, cityzip, facility, country, email.
    Account addAccount(const QString& userName, qint64 serial, const QMap<QString, QString>& customer = {});
    void addProbe(const QString& userName, qint64 serial);
    void addCode(const QString& userName, const QString& code);
    QString issueCode(const QString& userName);
    void markCodeUsed(const QString& userName, const QString& code);
    void setRequiredFirmware(const QString& version);

    // mode: fault, http500, delay, malformed, truncated, oversized, oversized-declared, reply, wrongop, dtd.
    // operation: only that operation misbehaves (empty: all). value: the mode's parameter (null: none).
    void setFailure(const QString& mode, const QString& operation = {}, const QString& value = QString());
    void clearFailure();

    // Each entry: {"id", "operation", "arguments": [...in wire order], "received_at"}.
    QJsonArray receivedCalls();
    // Each entry: {"username", "probe_id", "result0".."result5", "received_at", "duplicate"}; duplicate is
    // true when the same calibration had arrived shortly before.
    QJsonArray receivedCalibrations();
    void clearReceived();

    // Any command of the admin tool; its JSON output.
    QJsonDocument admin(const QStringList& arguments);

private:
    bool start();
    void stop();
    QMap<QString, QString> environment() const;

    QTemporaryDir dir_;
    HostServer server_;
    quint16 port_ = 0;
    QString error_;
};
