#include "tests/service/HoldingPeer.h"

#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray HeaderValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

HoldingPeer::HoldingPeer(quint16 servicePort, int hold, Hold how)
    : servicePort_(servicePort)
    , hold_(hold)
    , how_(how) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection())
            serve(socket);
    });
    server_.listen(QHostAddress::LocalHost, 0);
}

QString HoldingPeer::endpointUrl() const {
    return u"http://127.0.0.1:%1/webservice.php"_s.arg(server_.serverPort());
}

void HoldingPeer::serve(QTcpSocket* socket) {
    auto received = std::make_shared<QByteArray>();
    socket->setParent(&server_);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        *received += socket->readAll();
        const qsizetype headEnd = received->indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QByteArray head = received->left(headEnd);
        const qsizetype whole = headEnd + 4 + HeaderValue(head, "Content-Length").toLongLong();
        if (received->size() < whole) return;
        const QByteArray request = received->left(whole);
        received->remove(0, whole);
        const int number = int(soapActions_.size());
        soapActions_.append(HeaderValue(head, "SOAPAction"));
        if (number == hold_ && how_ == Hold::Request) {
            holding_ = true;
            held_ = socket;
            heldRequest_ = request;
            return;
        }
        passOn(socket, request, number == hold_);
    });
}

void HoldingPeer::release() {
    if (!held_) return;
    holding_ = false;
    passOn(std::exchange(held_, nullptr), std::exchange(heldRequest_, {}), false);
}

void HoldingPeer::passOn(QTcpSocket* client, const QByteArray& request, bool keepReply) {
    // One connection to the service per request; its reply ends when the service closes.
    auto* upstream = new QTcpSocket(&server_);
    auto reply = std::make_shared<QByteArray>();
    QPointer<QTcpSocket> to(client);
    QObject::connect(upstream, &QTcpSocket::connected, upstream,
                     [upstream, request] { upstream->write(request); });
    QObject::connect(upstream, &QTcpSocket::readyRead, upstream,
                     [upstream, reply] { *reply += upstream->readAll(); });
    QObject::connect(upstream, &QTcpSocket::disconnected, upstream, [this, upstream, reply, to, keepReply] {
        *reply += upstream->readAll();
        upstream->deleteLater();
        if (keepReply) {
            holding_ = true;
            return;
        }
        if (!to) return;
        to->write(*reply);
        to->disconnectFromHost();
    });
    upstream->connectToHost(QHostAddress::LocalHost, servicePort_);
}
