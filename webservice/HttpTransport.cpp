#include "webservice/HttpTransport.h"

#include "common/LanguageTable.h"
#include "webservice/CalibrationService.h"
#include "webservice/InputHoldBack.h"
#include "webservice/ServiceDescription.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstring>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

namespace {

enum class Stop { None, ConnectTimeout, TransferTimeout, TooLarge, GivenUp };

// Tells the waiting calls that the program closes; once told, for good.
class Closing : public QObject {
    Q_OBJECT
public:
    static Closing& instance() {
        static Closing closing;
        return closing;
    }
    bool closing() const { return closing_; }
    void close() {
        closing_ = true;
        emit closed();
    }
    void resume() { closing_ = false; }

signals:
    void closed();

private:
    bool closing_ = false;
};

// The reasons reach the operator inside the session's messages: in its language.
// Qt's own reason for the failures an operator meets; any other as Qt words it.
QString NetworkReason(QNetworkReply::NetworkError error, const QUrl& url, const QString& qtReason) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return TranslateText(u"%1 refused the connection"_s).arg(url.host());
    case QNetworkReply::HostNotFoundError:
        return TranslateText(u"the host %1 was not found"_s).arg(url.host());
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return TranslateText(u"there is no network connection to %1"_s).arg(url.host());
    default:
        return qtReason;
    }
}

bool IsHttpUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// Errors below 100 (and the proxy ones) mean no usable HTTP reply; above, Qt reports an HTTP status.
bool IsNetworkLevelError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// A request body that can be read once and never rewound. When a connection closes before any reply,
// Qt's HTTP stack sends the request again on a new one, POST included, once it can rewind the body; with
// this body it cannot, so the call fails instead. The service may have acted on the first request: a
// second, silent one could store a calibration twice.
class SendOnceBody : public QIODevice {
public:
    explicit SendOnceBody(const QByteArray& bytes)
        : bytes_(bytes) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - offset_ + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = qMin(maxSize, bytes_.size() - offset_);
        memcpy(data, bytes_.constData() + offset_, size_t(n));
        offset_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray bytes_;
    qint64 offset_ = 0;
};

} // namespace

HttpTransport::HttpTransport(QObject* parent)
    : QObject(parent) {}

QUrl HttpTransport::endpoint() {
    if (!url_.isEmpty()) {
        QUrl url(url_);
        if (!IsHttpUrl(url))
            throw ServiceError(ServiceErrorKind::Transport, u"not an http(s) endpoint: "_s + url_);
        return url;
    }
    if (resolvedEndpoint_.isEmpty()) {
        const QUrl location(wsdlLocation_);
        if (!IsHttpUrl(location))
            throw ServiceError(ServiceErrorKind::Transport, u"no endpoint and no service description"_s);
        const HttpReply reply = get(location);
        if (reply.status != 200)
            throw ServiceError(ServiceErrorKind::Http,
                               u"the service description answered HTTP %1"_s.arg(reply.status));
        const QUrl address(PortAddressFromServiceDescription(reply.body, service_, port_));
        if (!IsHttpUrl(address))
            throw ServiceError(ServiceErrorKind::Malformed, u"the service's port has no http(s) address"_s);
        resolvedEndpoint_ = address;
    }
    return resolvedEndpoint_;
}

HttpReply HttpTransport::post(const QUrl& url, const QString& soapAction, const QByteArray& envelope) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
    request.setRawHeader("SOAPAction", '"' + soapAction.toUtf8() + '"');
    return send(Verb::Post, request, envelope);
}

HttpReply HttpTransport::get(const QUrl& url) {
    return send(Verb::Get, QNetworkRequest(url), {});
}

void HttpTransport::GiveUpCalls() {
    Closing::instance().close();
}

void HttpTransport::ResumeCalls() {
    Closing::instance().resume();
}

HttpReply HttpTransport::send(Verb verb, const QNetworkRequest& baseRequest, const QByteArray& body) {
    if (Closing::instance().closing())
        throw ServiceError(ServiceErrorKind::Transport, TranslateText(u"the program is closing"_s),
                           RequestFate::NotSent);
    QNetworkRequest request(baseRequest);
    // A redirected POST would silently change where credentials go; a redirect is an HTTP error here.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    // Each operation goes on the wire once (see SendOnceBody); a GET may be repeated harmlessly. The body's
    // length is declared so that Qt streams it instead of buffering a copy it could send again, and only
    // HTTP/1.1 is spoken, whose one path of resending the body closes.
    SendOnceBody once(body);
    if (verb == Verb::Post) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }

    // A manager per request: nothing outlives the call, so a proxy released late holds no sockets.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(verb == Verb::Post ? manager.post(request, &once)
                                                            : manager.get(request));
    reply->setReadBufferSize(qint64{64} * 1024);

    QEventLoop loop;
    Stop stop = Stop::None;
    QByteArray received;
    QTimer connectTimer;
    QTimer transferTimer;
    connectTimer.setSingleShot(true);
    transferTimer.setSingleShot(true);

    auto abortWith = [&](Stop why) {
        if (stop == Stop::None) stop = why;
        reply->abort();
    };
    auto drain = [&] {
        received += reply->readAll();
        if (received.size() > maxReplyBytes_) abortWith(Stop::TooLarge);
    };
    QNetworkReply* r = reply.get();
    bool sent = false; // until then the service cannot have seen the request
    connect(r, &QNetworkReply::requestSent, &loop, [&] {
        sent = true;
        connectTimer.stop();
    });
    connect(r, &QNetworkReply::metaDataChanged, &loop, [&] {
        connectTimer.stop();
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxReplyBytes_) abortWith(Stop::TooLarge);
    });
    connect(r, &QNetworkReply::readyRead, &loop, [&] {
        connectTimer.stop();
        drain();
    });
    connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&connectTimer, &QTimer::timeout, &loop, [&] { abortWith(Stop::ConnectTimeout); });
    connect(&transferTimer, &QTimer::timeout, &loop, [&] { abortWith(Stop::TransferTimeout); });
    connect(&Closing::instance(), &Closing::closed, &loop, [&] { abortWith(Stop::GivenUp); });
    connectTimer.start(connectTimeoutMs_);
    transferTimer.start(transferTimeoutMs_);

    if (!r->isFinished()) {
        // The guard holds every input but what it lets through; the window system's input comes to it.
        InputHoldBack holdBack;
        loop.exec();
    }
    if (stop == Stop::None) drain();

    switch (stop) {
    case Stop::ConnectTimeout:
        throw ServiceError(ServiceErrorKind::Timeout,
                           TranslateText(u"no connection to %1 within %2 ms"_s)
                               .arg(request.url().toDisplayString())
                               .arg(connectTimeoutMs_),
                           RequestFate::NotSent);
    case Stop::TransferTimeout:
        throw ServiceError(ServiceErrorKind::Timeout,
                           TranslateText(u"no complete reply from %1 within %2 ms"_s)
                               .arg(request.url().toDisplayString())
                               .arg(transferTimeoutMs_),
                           sent ? RequestFate::MaybeReceived : RequestFate::NotSent);
    case Stop::TooLarge:
        throw ServiceError(ServiceErrorKind::Malformed,
                           TranslateText(u"the reply is larger than %1 bytes"_s).arg(maxReplyBytes_));
    case Stop::GivenUp:
        // The operator closed while the call waited for its answer: what it carried stays owed and goes
        // again after the next login (should the service have taken it, it knows the calibration again).
        throw ServiceError(ServiceErrorKind::Transport, TranslateText(u"the program is closing"_s),
                           RequestFate::NotSent);
    case Stop::None:
        break;
    }

    // Closed before the reply was complete: the request reached the service, which may have acted on it.
    if (r->error() == QNetworkReply::ContentReSendError || r->error() == QNetworkReply::RemoteHostClosedError)
        throw ServiceError(
            ServiceErrorKind::Transport,
            TranslateText(
                u"%1 closed the connection before its reply was complete; the request is not sent again"_s)
                .arg(request.url().toDisplayString()));
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (IsNetworkLevelError(r->error()) || !status.isValid())
        throw ServiceError(ServiceErrorKind::Transport,
                           NetworkReason(r->error(), request.url(), r->errorString()),
                           sent ? RequestFate::MaybeReceived : RequestFate::NotSent);
    // Qt read a successful status but not the body behind it (a compressed reply that does not
    // decompress): the reason names what failed, rather than leaving a broken body to the XML reader. An
    // error status keeps its own reason.
    if (r->error() != QNetworkReply::NoError && status.toInt() < 400)
        throw ServiceError(ServiceErrorKind::Malformed,
                           TranslateText(u"the reply could not be read: %1"_s).arg(r->errorString()));
    return {status.toInt(), received, r->rawHeader("Content-Type")};
}

} // namespace NS_webservice

#include "HttpTransport.moc"
