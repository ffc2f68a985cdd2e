/*
 * Carries one HTTP/1.1 request and its reply over a TCP or TLS socket while the caller waits in a
 * local event loop. endpoint() settles the address, with a GET of the service description when no
 * URL is set; post() and get() both end in send(). There reusableConnection() offers the socket
 * kept from the last call, or openConnection() and startConnection() make a new one, and the
 * socket's signals feed the reply reader until it is complete or something stops the wait. The
 * result becomes an HttpReply or a ServiceError, and a wait without a usable reply closes the
 * socket.
 */
#include "webservice/HttpTransport.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "webservice/CalibrationService.h"
#include "webservice/HttpReplyReader.h"
#include "webservice/InputHoldBack.h"
#include "webservice/ServiceDescription.h"
#include "webservice/TlsPolicy.h"

#include <QEventLoop>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace NS_webservice {

namespace {

// Why send() stopped waiting. None means that the exchange ended by itself: a complete reply, a
// closed connection or a socket error.
enum class Stop { None, ConnectTimeout, TransferTimeout, TooLarge, Malformed, Tls, GivenUp };

// Tells the waiting calls that the program closes; once told, for good.
class Closing : public QObject {
    Q_OBJECT
public:
    static Closing& instance() {
        static Closing closing;
        return closing;
    }
    bool closing() const { return closing_; }
    // The flag goes up before the signal, so a call started by anything that the signal runs is
    // already turned away in send().
    void close() {
        closing_ = true;
        emit closed();
    }
    // Emits nothing: calls that close() ended stay ended, and only later ones go out.
    void resume() { closing_ = false; }

signals:
    void closed();

private:
    bool closing_ = false;
};

// The reasons reach the operator inside the session's messages: in its language.
// Our own words for the failures an operator meets; any other as Qt words it.
QString NetworkReason(QAbstractSocket::SocketError error, const QUrl& url, const QString& qtReason) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return TranslateText(u"%1 refused the connection"_s).arg(url.host());
    case QAbstractSocket::HostNotFoundError:
        return TranslateText(u"the host %1 was not found"_s).arg(url.host());
    case QAbstractSocket::NetworkError:
    // send() also passes UnknownSocketError when it recorded no socket error, so that case gets
    // these words too.
    case QAbstractSocket::UnknownSocketError:
    case QAbstractSocket::TemporaryError:
        return TranslateText(u"there is no network connection to %1"_s).arg(url.host());
    default:
        return qtReason;
    }
}

bool IsHttpUrl(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

bool IsHttps(const QUrl& url) {
    return url.scheme() == u"https";
}

quint16 PortOf(const QUrl& url) {
    return quint16(url.port(IsHttps(url) ? 443 : 80));
}

QString OriginOf(const QUrl& url) {
    return url.scheme() + u"://"_s + url.host() + u':' + QString::number(PortOf(url));
}

QByteArray RequestBytes(const QByteArray& verb, const QUrl& url,
                        const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without its brackets, and the Host header needs them: ::1 becomes
    // [::1], or a port after it could not be told apart.
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1) host += ':' + QByteArray::number(url.port());

    QByteArray bytes = verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    // Sent for an empty body as well, as 0: the server has no other way here to know where a POST
    // body ends.
    if (verb == "POST") bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "\r\n";
    return bytes + body;
}

QString TlsErrorsText(const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    // Several certificates of one chain can bring the same error; its text is shown once.
    texts.removeDuplicates();
    return texts.join(u"; "_s);
}

} // namespace

HttpTransport::HttpTransport(QObject* parent)
    : QObject(parent) {
    idleClose_.setSingleShot(true);
    connect(&idleClose_, &QTimer::timeout, this, &HttpTransport::closeConnection);
}

// Defined here because the header only declares QTcpSocket, and the unique_ptr needs the complete
// type to delete it.
HttpTransport::~HttpTransport() = default;

// Does nothing more than stop the timer when no socket is open, so any path may call it, also
// twice.
void HttpTransport::closeConnection() {
    idleClose_.stop();
    if (!socket_) return;
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_.get())) {
        // Read before the abort, while the socket still has its session. An empty ticket leaves
        // the one kept earlier in place.
        const QByteArray ticket = ssl->sslConfiguration().sessionTicket();
        if (!ticket.isEmpty()) sessionTicket_ = ticket;
    }
    socket_->abort();
    // Deleted later: this may run inside one of the socket's own signals.
    socket_.release()->deleteLater();
    socketOrigin_.clear();
}

// Fills tls_, addedAuthorities_ and pinnedKey_ together. send() reads the last two directly, which
// works because openConnection() has come through here before any new https handshake starts.
const QSslConfiguration& HttpTransport::tlsConfiguration() {
    if (!tls_) {
        const DeploymentSettings& deployment = tlsDeployment_ ? *tlsDeployment_ : Deployment();
        tls_ = ServiceTlsConfiguration(deployment);
        addedAuthorities_ = AddedAuthorities(deployment);
        pinnedKey_ = DeploymentSettings::pinDigest(deployment.servicePinnedKey);
    }
    return *tls_;
}

QTcpSocket* HttpTransport::reusableConnection(const QUrl& url) {
    if (!socket_) return nullptr;
    // The age is checked here as well as by idleClose_, since that timer fires only when an event
    // loop runs. At exactly 3000 ms the connection is still used, at 3001 it is closed.
    if (socketOrigin_ != OriginOf(url) || !idleSince_.isValid() || idleSince_.elapsed() > IdleReuseMs) {
        closeConnection();
        return nullptr;
    }
    // The service may have closed it meanwhile, or said something unasked: find out now, while a new
    // connection is still safe, since nothing of this request has been written.
    socket_->waitForReadyRead(0);
    // Unread bytes belong to no request of ours and would be taken for the start of the next
    // reply.
    if (socket_->state() != QAbstractSocket::ConnectedState || socket_->bytesAvailable() > 0) {
        closeConnection();
        return nullptr;
    }
    return socket_.get();
}

void HttpTransport::openConnection(const QUrl& url) {
    closeConnection();
    socketOrigin_ = OriginOf(url);
    if (IsHttps(url)) {
        auto ssl = std::make_unique<QSslSocket>();
        QSslConfiguration config = tlsConfiguration();
        // The ticket goes into this copy only; tls_ stays as the settings made it.
        if (!sessionTicket_.isEmpty()) config.setSessionTicket(sessionTicket_);
        ssl->setSslConfiguration(config);
        ssl->setPeerVerifyName(url.host());
        socket_ = std::move(ssl);
    } else {
        socket_ = std::make_unique<QTcpSocket>();
    }
}

void HttpTransport::startConnection(const QUrl& url) {
    // Counted before the result is known, so a refused attempt counts too.
    ++connectionsOpened_;
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_.get()))
        ssl->connectToHostEncrypted(url.host(), PortOf(url));
    else
        socket_->connectToHost(url.host(), PortOf(url));
}

// A URL that was set wins, and a bad one throws rather than falling back to the service
// description. The address read from the description is kept, so only the first successful call
// costs the extra GET.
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
        // Stored only once it has passed the check: after a failure the next call reads the
        // description again.
        resolvedEndpoint_ = address;
    }
    return resolvedEndpoint_;
}

HttpReply HttpTransport::post(const QUrl& url, const QString& soapAction, const QByteArray& envelope) {
    return send(
        "POST", url,
        {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", '"' + soapAction.toUtf8() + '"'}},
        envelope);
}

HttpReply HttpTransport::get(const QUrl& url) {
    return send("GET", url, {}, {});
}

void HttpTransport::GiveUpCalls() {
    Closing::instance().close();
}

void HttpTransport::ResumeCalls() {
    Closing::instance().resume();
}

// Runs in four steps: choose a socket, connect its signals to lambdas that work on the locals
// below, wait, then judge the result. The lambdas only record what happened and quit; the
// exceptions are thrown after the loop, since none may pass through Qt's signal delivery.
HttpReply HttpTransport::send(const QByteArray& verb, const QUrl& url, const Headers& headers,
                              const QByteArray& body) {
    if (Closing::instance().closing())
        throw ServiceError(ServiceErrorKind::Transport, TranslateText(u"the program is closing"_s),
                           RequestFate::NotSent);
    // Must come first: left running, the timer could fire inside the loop below and close the
    // connection under the request.
    idleClose_.stop();
    const QByteArray request = RequestBytes(verb, url, headers, body);
    const bool fresh = !reusableConnection(url);
    if (fresh) openConnection(url);
    QTcpSocket* socket = socket_.get();
    auto* ssl = qobject_cast<QSslSocket*>(socket);

    QEventLoop loop;
    Stop stop = Stop::None;
    // Set once the first byte of the request is handed to the socket: from then on the service may have it.
    bool sent = false;
    bool tcpConnected = !fresh;
    qint64 written = 0;
    TlsProblem tlsProblem = TlsProblem::None;
    QString tlsReason;
    std::optional<QAbstractSocket::SocketError> socketError;
    QString socketErrorText;
    HttpReplyReader reader(maxReplyBytes_);
    QTimer connectTimer;
    QTimer transferTimer;
    connectTimer.setSingleShot(true);
    transferTimer.setSingleShot(true);

    // Set with every quit: a socket can fail before the loop runs (a refusal on Windows comes at once), and
    // a quit before exec() would be lost.
    bool over = false;
    auto quit = [&] {
        over = true;
        loop.quit();
    };
    auto finish = [&](Stop why) {
        // The first reason stays, so a later event cannot hide what really ended the wait.
        if (stop == Stop::None) stop = why;
        quit();
    };
    // The flag is set before the write, so whatever the write itself sets off already finds the
    // request counted as sent.
    auto writeRequest = [&] {
        if (sent) return;
        sent = true;
        socket->write(request);
    };
    auto drain = [&] {
        reader.feed(socket->readAll());
        if (reader.tooLarge())
            finish(Stop::TooLarge);
        else if (reader.state() == HttpReplyReader::State::Malformed)
            finish(Stop::Malformed);
        else if (reader.complete())
            quit();
    };
    // The last bytes of a reply can arrive together with the close, so they are read before the
    // reader learns that no more will come.
    auto ended = [&] {
        drain();
        if (stop == Stop::None && sent) reader.endOfStream();
        quit();
    };

    // A reused connection passed its handshake and the key check when it was opened.
    if (ssl && fresh) {
        // Errors not ignored end the handshake; nothing of the request has been written then.
        connect(ssl, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
            if (AddedAuthorityVouches(errors, ssl->peerCertificateChain(), addedAuthorities_)) {
                ssl->ignoreSslErrors(errors);
                return;
            }
            tlsProblem = ProblemOf(errors);
            tlsReason = TlsErrorsText(errors);
        });
        connect(ssl, &QSslSocket::encrypted, &loop, [&] {
            // Checked after the handshake and before writeRequest(), so a server with another key
            // never gets the request. With an empty pinnedKey_ the check is left out.
            if (!pinnedKey_.isEmpty() && PublicKeyDigest(ssl->peerCertificate()) != pinnedKey_) {
                tlsProblem = TlsProblem::WrongKey;
                tlsReason = u"the server's public key has SHA-256 %1, the pinned one is %2"_s.arg(
                    QString::fromLatin1(PublicKeyDigest(ssl->peerCertificate()).toBase64()),
                    QString::fromLatin1(pinnedKey_.toBase64()));
                finish(Stop::Tls);
                return;
            }
            writeRequest();
        });
    }
    if (fresh) {
        connect(socket, &QAbstractSocket::connected, &loop, [&] {
            // For https this later tells a failed handshake from a host that was never reached.
            tcpConnected = true;
            if (!ssl) writeRequest();
        });
    }
    connect(socket, &QIODevice::bytesWritten, &loop, [&](qint64 bytes) {
        written += bytes;
        // Adds up partial writes: for 1500 bytes reported as 1000 and then 500, the second signal
        // stops the timer.
        if (written >= request.size()) connectTimer.stop(); // on the wire
    });
    if (ssl) {
        connect(ssl, &QSslSocket::encryptedBytesWritten, &loop, [&](qint64) {
            // The handshake's own bytes raise this signal too, with both buffers empty; only after
            // sent does that mean the request has left.
            if (sent && ssl->encryptedBytesToWrite() == 0 && ssl->bytesToWrite() == 0) connectTimer.stop();
        });
    }
    connect(socket, &QIODevice::readyRead, &loop, [&] {
        connectTimer.stop();
        drain();
    });
    connect(socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        // The first error names the cause. An error does not yet mean failure: a server that ends
        // its reply by closing also brings one, so ended() still lets the reader finish.
        if (!socketError) {
            socketError = error;
            socketErrorText = socket->errorString();
        }
        ended();
    });
    connect(socket, &QAbstractSocket::disconnected, &loop, ended);
    connect(&connectTimer, &QTimer::timeout, &loop, [&] { finish(Stop::ConnectTimeout); });
    connect(&transferTimer, &QTimer::timeout, &loop, [&] { finish(Stop::TransferTimeout); });
    connect(&Closing::instance(), &Closing::closed, &loop, [&] { finish(Stop::GivenUp); });
    // Both clocks start together, so the transfer time includes connecting: with the defaults, a
    // connection that takes 8 s leaves 22 s for the reply.
    connectTimer.start(connectTimeoutMs_);
    transferTimer.start(transferTimeoutMs_);
    // Started only now that every signal is connected: a refusal can come at once (Windows).
    if (fresh)
        startConnection(url);
    else
        writeRequest();

    if (!over) {
        // The guard holds every input but what it lets through; the window system's input comes to it.
        InputHoldBack holdBack;
        loop.exec();
    }
    // The lambdas refer to locals of this call. Cut off here, they cannot run again when
    // closeConnection() aborts the socket, nor change the result being judged.
    QObject::disconnect(socket, nullptr, &loop, nullptr);

    const QString where = url.toDisplayString();
    if (stop == Stop::None && reader.complete() && !reader.contentEncoding().isEmpty() &&
        reader.contentEncoding().compare("identity", Qt::CaseInsensitive) != 0) {
        closeConnection();
        // No coding is ever asked for: the body cannot be read, and the reason says why.
        throw ServiceError(
            ServiceErrorKind::Malformed,
            TranslateText(u"the reply could not be read: %1"_s)
                .arg(TranslateText(u"it is compressed (%1), which this program never asks for; "
                                   u"no decompression was tried"_s)
                         .arg(QString::fromLatin1(reader.contentEncoding()))));
    }
    if (stop == Stop::None && reader.complete()) {
        HttpReply reply{reader.status(), reader.body(), reader.contentType()};
        // Kept only when the reader allows it and the server has not closed already. idleSince_
        // serves the check before reuse, idleClose_ the closing when no further call comes.
        if (reader.keepAlive() && socket->state() == QAbstractSocket::ConnectedState) {
            idleSince_.start();
            idleClose_.start(IdleReuseMs);
        } else {
            closeConnection();
        }
        return reply;
    }
    // The ssl pointer may still be used below: the socket is only marked for deletion, which waits
    // for an event loop.
    closeConnection();

    // Without a recorded problem, a connection that was made but ended before encryption, with
    // nothing sent, counts as NoAgreement. A time-out during the handshake has its own stop and is
    // reported as a time-out.
    if (tlsProblem != TlsProblem::None ||
        (ssl && tcpConnected && !ssl->isEncrypted() && !sent && stop == Stop::None)) {
        if (tlsProblem == TlsProblem::None) tlsProblem = TlsProblem::NoAgreement;
        if (tlsReason.isEmpty()) tlsReason = socketErrorText;
        qWarning("The TLS connection to %s was refused: %s", qPrintable(where), qPrintable(tlsReason));
        throw ServiceError(tlsProblem, TlsProblemText(tlsProblem), tlsReason);
    }
    // A transfer time-out can strike before or after the request was written, and this tells the
    // caller which.
    const RequestFate fate = sent ? RequestFate::MaybeReceived : RequestFate::NotSent;
    switch (stop) {
    case Stop::ConnectTimeout:
        throw ServiceError(
            ServiceErrorKind::Timeout,
            TranslateText(u"no connection to %1 within %2 ms"_s).arg(where).arg(connectTimeoutMs_),
            RequestFate::NotSent);
    case Stop::TransferTimeout:
        throw ServiceError(
            ServiceErrorKind::Timeout,
            TranslateText(u"no complete reply from %1 within %2 ms"_s).arg(where).arg(transferTimeoutMs_),
            fate);
    case Stop::TooLarge:
        throw ServiceError(ServiceErrorKind::Malformed,
                           TranslateText(u"the reply is larger than %1 bytes"_s).arg(maxReplyBytes_));
    case Stop::Malformed:
        throw ServiceError(ServiceErrorKind::Malformed, TranslateText(u"the reply is not HTTP"_s));
    case Stop::GivenUp:
        // The operator closed while the call waited for its answer: what it carried stays owed and goes
        // again after the next login (should the service have taken it, it knows the calibration again).
        throw ServiceError(ServiceErrorKind::Transport, TranslateText(u"the program is closing"_s),
                           RequestFate::NotSent);
    // Stop::Tls comes only with a tlsProblem, which has already thrown above.
    case Stop::Tls:
    case Stop::None:
        break;
    }

    // Closed before the reply was complete: the request reached the service, which may have acted on it.
    if (sent && (!socketError || *socketError == QAbstractSocket::RemoteHostClosedError))
        throw ServiceError(
            ServiceErrorKind::Transport,
            TranslateText(
                u"%1 closed the connection before its reply was complete; the request is not sent again"_s)
                .arg(where));
    // What is left is a failure before the request was written, or a socket error other than the
    // server's close after it; fate tells the two apart.
    throw ServiceError(
        ServiceErrorKind::Transport,
        NetworkReason(socketError.value_or(QAbstractSocket::UnknownSocketError), url, socketErrorText), fate);
}

} // namespace NS_webservice

#include "HttpTransport.moc"
