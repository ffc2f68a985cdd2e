#include "tests/service/CloseAfterReadServer.h"

#include <QTcpSocket>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The value of a header in a request head, or a null array.
QByteArray HeaderValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

CloseAfterReadServer::CloseAfterReadServer(Reply reply)
    : reply_(reply) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection())
            serve(socket);
    });
    server_.listen(QHostAddress::LocalHost, 0);
}

CloseAfterReadServer::CloseAfterReadServer(const QByteArray& response)
    : CloseAfterReadServer(Reply::None) {
    response_ = response;
}

QString CloseAfterReadServer::host() const {
    return u"127.0.0.1:%1"_s.arg(server_.serverPort());
}

void CloseAfterReadServer::serve(QTcpSocket* socket) {
    auto received = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        *received += socket->readAll();
        const qsizetype headEnd = received->indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QByteArray head = received->left(headEnd);
        if (received->size() < headEnd + 4 + HeaderValue(head, "Content-Length").toLongLong()) return;
        soapActions_.append(HeaderValue(head, "SOAPAction"));
        received->clear();
        if (!response_.isEmpty()) {
            socket->write(response_);
        } else if (reply_ == Reply::Half) {
            const QByteArray body =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
                "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size() * 2) + "\r\n\r\n" + body);
        }
        socket->disconnectFromHost(); // after what was written has gone out
    });
}
