#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkRequest;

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
class HttpTransport : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DefaultMaxReplyBytes = qint64{1024} * 1024;

    explicit HttpTransport(QObject* parent = nullptr);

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
    enum class Verb { Get, Post };
    HttpReply send(Verb verb, const QNetworkRequest& request, const QByteArray& body);

    QString url_;
    QString wsdlLocation_;
    QString service_;
    QString port_;
    int connectTimeoutMs_ = 10000;
    int transferTimeoutMs_ = 30000;
    qint64 maxReplyBytes_ = DefaultMaxReplyBytes;
    QUrl resolvedEndpoint_;
};

} // namespace NS_webservice
