#pragma once

#include "common/DeploymentSettings.h"

#include <QObject>
#include <QSqlError>
#include <QString>
#include <QThread>

#include <optional>

// Where and how the history's PostgreSQL server is reached, from deployment.ini's [History] keys.
struct ServerLogin {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString passwordFile; // PostgreSQL's format (host:port:database:user:password); empty: the system's
    QString tls;          // require, verify-full or disable
    QString caFile;       // verify-full: the CA the server's certificate must come from
    int connectTimeoutMs = 5000;

    // None when the deployment names no server (the history stays in history.sqlite alone).
    static std::optional<ServerLogin> FromDeployment(const DeploymentSettings& settings);
};

// The driver's connection options for login. The password is never among them: libpq reads it from the
// password file itself, so that it never passes through the Windows code page the driver converts options
// to. Paths are quoted with their backslashes escaped, as libpq reads a backslash as an escape.
QString ServerConnectOptions(const ServerLogin& login);

// Opens a connection to the server under connectionName in the calling thread. It blocks up to the
// connection time-out (twice that where TLS is tried after a refusal): never call it where a wait freezes a
// window. False with why, in the operator's words, in error.
bool OpenServerConnection(const ServerLogin& login, const QString& connectionName, QString& error);

// Loads the driver's plugin, and libpq with it, once; call it from the program's main thread before any other
// thread opens a connection: loaded first by another thread, the Windows edition never ends its process (seen
// under Wine). False when the driver is not installed.
bool LoadServerDriver();

// The words of a failed statement or commit. After the server has gone away the driver reports the failure
// with no text at all; this says what it means.
QString ServerErrorText(const QSqlError& error);

// The connection to the server, made and used in a thread of its own, so that the console never waits on
// the server. connectNow() returns at once; connected() tells the outcome in the caller's thread.
class ServerLink : public QObject {
    Q_OBJECT
public:
    explicit ServerLink(ServerLogin login, QObject* parent = nullptr);
    ~ServerLink() override;
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    void connectNow();

signals:
    void connected(bool ok, const QString& error);

private:
    class Worker;
    QThread thread_;
    Worker* worker_;
};
