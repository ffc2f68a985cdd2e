#pragma once

#include "tests/host/HostProgram.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Certificates as a clinic's service may present them, made with openssl in a temporary folder: a test CA
// and, signed by it, a server certificate for localhost and 127.0.0.1, one that has expired, one for another
// name; a self-signed one; one from a CA nobody trusts.
class TestCertificates {
public:
    enum class Server { Good, Expired, OtherName, SelfSigned, UnknownCa };

    TestCertificates();
    bool isValid() const { return error_.isEmpty(); }
    QString errorString() const { return error_; }

    QString caFile() const; // the test CA's certificate (PEM)
    QString certificateFile(Server server) const;
    QString keyFile(Server server) const;
    // The SHA-256 of a server certificate's public key, in base64, as openssl computes it.
    QString publicKeyPin(Server server) const;
    QString folder() const { return dir_.path(); }

private:
    bool openssl(const QStringList& arguments, bool backdated = false);

    QTemporaryDir dir_;
    QString error_;
};

// nginx as a clinic's TLS terminator: https on a free loopback port, passing requests on to a plain HTTP
// backend on backendPort, with keep-alive towards the client. It logs the size of every request it
// received (request line, headers and body), so that a test can tell whether any byte of a request arrived.
class TlsTerminator {
public:
    enum class Protocols { Modern, OnlyTls10And11 };

    TlsTerminator(quint16 backendPort, const QString& certificateFile, const QString& keyFile,
                  Protocols protocols = Protocols::Modern);
    ~TlsTerminator();
    TlsTerminator(const TlsTerminator&) = delete;
    TlsTerminator& operator=(const TlsTerminator&) = delete;

    bool isRunning() const { return port_ != 0; }
    QString errorString() const { return error_; }
    quint16 port() const { return port_; }
    // "https://<host>:<port>/webservice.php"
    QString endpointUrl(const QString& host = QStringLiteral("localhost")) const;
    // The requests that came through whole, and their bytes.
    int requestsReceived() const;
    qint64 requestBytesReceived() const;

private:
    QTemporaryDir dir_;
    HostServer server_;
    quint16 port_ = 0;
    QString error_;
};
