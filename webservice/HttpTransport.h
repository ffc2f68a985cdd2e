#pragma once

#include "common/DeploymentSettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

namespace NS_webservice {

// One HTTP exchange as the transport saw it.
struct HttpReply {
    int status = 0;
    QByteArray body;
    QByteArray contentType; // the Content-Type header as sent, empty when there was none
};

// The HTTP side of the web-service calls: where requests go, their time-outs and the size limit of a reply.
// Each request waits in a local event loop that repaints and runs timers but lets no user input through,
// but to the widgets let through (InputHoldBack::LetThrough: the console's Exit). GiveUpCalls ends the
// waiting call and fails every later one: the program is closing.
//
// HTTP/1.1 spoken here on one connection at a time, kept open between calls that follow each other (the
// calls of a report), so that they cost a round trip each and not a connection and a handshake. A request is
// written once and never again, by this class or below it: a connection is reused only when it is still open
// and quiet just before the request is written, and one that fails after that point fails the call. An https
// connection is verified (see TlsPolicy) before a byte of the request is written.
class HttpTransport : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DefaultMaxReplyBytes = qint64{1024} * 1024;
    // A connection idle longer than this is closed rather than reused: servers close idle ones after a few
    // seconds, and one closed while a request is on its way would leave the call without an answer.
    static constexpr int IdleReuseMs = 3000;

    explicit HttpTransport(QObject* parent = nullptr);
    ~HttpTransport() override;
    Q_DISABLE_COPY_MOVE(HttpTransport)

    // The endpoint requests are posted to.
    void setUrl(const QString& url) { url_ = url; }
    QString url() const { return url_; }

    // Where the endpoint is read from when no URL is set.
    void setWsdlLocation(const QString& location) { wsdlLocation_ = location; }
    QString wsdlLocation() const { return wsdlLocation_; }
    void setService(const QString& name) { service_ = name; }
    QString service() const { return service_; }
    void setPort(const QString& name) { port_ = name; }
    QString port() const { return port_; }

    // Until the request is on the wire (TCP and TLS set up).
    void setConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }
    int connectTimeoutMs() const { return connectTimeoutMs_; }
    // From the start of the request to the end of the reply.
    void setTransferTimeoutMs(int ms) { transferTimeoutMs_ = ms; }
    int transferTimeoutMs() const { return transferTimeoutMs_; }
    void setMaxReplyBytes(qint64 bytes) { maxReplyBytes_ = bytes; }
    qint64 maxReplyBytes() const { return maxReplyBytes_; }

    // How https peers are verified (ServiceTlsConfiguration, AddedAuthorities) and the pinned key, from these
    // settings rather than the process's. Made at the first https connection: setting up TLS reads the
    // system's store (seconds on some systems), and a plain http service needs none of it.
    void setTlsPolicy(const DeploymentSettings& deployment) {
        tlsDeployment_ = deployment;
        tls_.reset();
    }
    // Connections opened so far (TCP, and TLS for https).
    int connectionsOpened() const { return connectionsOpened_; }
    // Closes the open connection, if any.
    void closeConnection();

    // The endpoint to post to: the URL, or the address of the service's port read from the service
    // description. Throws ServiceError when there is none or it is not an http(s) URL.
    QUrl endpoint();

    // Any HTTP status comes back as a reply; the caller judges it. Throws ServiceError for transport
    // failures, time-outs and replies above the size limit.
    HttpReply post(const QUrl& url, const QString& soapAction, const QByteArray& envelope);
    HttpReply get(const QUrl& url);

    // The console closes: the call now waiting ends at once, as one not answered (what it carried stays
    // owed), and no call goes out until ResumeCalls.
    static void GiveUpCalls();
    static void ResumeCalls();

private:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    HttpReply send(const QByteArray& verb, const QUrl& url, const Headers& headers, const QByteArray& body);
    // The open connection to url's origin when it can carry a request; else none.
    QTcpSocket* reusableConnection(const QUrl& url);
    // A new socket for url's origin; startConnection() connects it, once its signals are connected.
    void openConnection(const QUrl& url);
    void startConnection(const QUrl& url);
    const QSslConfiguration& tlsConfiguration();

    QString url_;
    QString wsdlLocation_;
    QString service_;
    QString port_;
    int connectTimeoutMs_ = 10000;
    int transferTimeoutMs_ = 30000;
    qint64 maxReplyBytes_ = DefaultMaxReplyBytes;
    QUrl resolvedEndpoint_;
    std::optional<DeploymentSettings> tlsDeployment_;
    std::optional<QSslConfiguration> tls_;
    QList<QSslCertificate> addedAuthorities_;
    QByteArray pinnedKey_;
    QByteArray sessionTicket_; // of the last TLS connection, offered to the next
    std::unique_ptr<QTcpSocket> socket_;
    QString socketOrigin_;
    QElapsedTimer idleSince_;
    QTimer idleClose_;
    int connectionsOpened_ = 0;
};

} // namespace NS_webservice
