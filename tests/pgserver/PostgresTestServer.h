#pragma once

#include <QString>

// A private PostgreSQL server for one test, on 127.0.0.1 and a free port, made by pg_server.sh beside this
// file (a Linux program in both editions: under Wine through the host bridge). Removed with the object.
class PostgresTestServer {
public:
    PostgresTestServer() = default;
    ~PostgresTestServer();
    PostgresTestServer(const PostgresTestServer&) = delete;
    PostgresTestServer& operator=(const PostgresTestServer&) = delete;

    // Why a server cannot be made here, or empty.
    static QString Unavailable();

    bool create(QString* error);
    bool start(QString* error = nullptr);
    bool stop(QString* error = nullptr); // fast shutdown
    bool kill(QString* error = nullptr); // immediate shutdown, as a crash

    int port() const { return port_; }
    QString password() const { return password_; }
    static QString User() { return QStringLiteral("kpw"); }
    static QString Database() { return QStringLiteral("kpw_history"); }
    // The CA that signed the server's certificate (for 127.0.0.1, no name), and one that signed nothing.
    QString caFile() const;
    QString otherCaFile() const;
    // A line of a password file in PostgreSQL's format for this server.
    QString passwordLine() const;

private:
    bool script(const QString& command, const QString& argument, QString* output, QString* error);

    QString folder_;
    QString password_;
    int port_ = 0;
};
