#include "tests/service/DelayingProxy.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

DelayingProxy::DelayingProxy(quint16 targetPort, int roundTripMs)
    : targetPort_(targetPort)
    , delayMs_(roundTripMs / 2) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection())
            relay(client);
    });
}

void DelayingProxy::relay(QTcpSocket* client) {
    ++connections_;
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* target = new QTcpSocket(client);
    target->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The connection itself takes a round trip before the client may send.
    target->connectToHost(QHostAddress::LocalHost, targetPort_);
    const QPointer<QTcpSocket> from(client);
    const QPointer<QTcpSocket> to(target);
    const int delay = delayMs_;
    // The client's connection was accepted at once; on a real network its set-up takes a round trip before
    // the first byte can go: the client's bytes wait for that too.
    auto opened = std::make_shared<QElapsedTimer>();
    opened->start();
    // Each chunk goes on after the delay. The times at which they are due only grow, so they keep their
    // order.
    const auto forward = [delay, opened](const QPointer<QTcpSocket>& source, const QPointer<QTcpSocket>& sink,
                                         bool fromClient) {
        const QByteArray bytes = source->readAll();
        const qint64 setUp = fromClient ? 3 * qint64(delay) - opened->elapsed() : 0;
        QTimer::singleShot(int(qMax<qint64>(delay, setUp)), Qt::PreciseTimer, source, [sink, bytes] {
            if (sink) sink->write(bytes);
        });
    };
    const auto close = [delay](const QPointer<QTcpSocket>& source, const QPointer<QTcpSocket>& sink) {
        QTimer::singleShot(delay, Qt::PreciseTimer, source, [sink] {
            if (sink) sink->disconnectFromHost();
        });
    };
    QObject::connect(client, &QTcpSocket::readyRead, client, [=] { forward(from, to, true); });
    QObject::connect(target, &QTcpSocket::readyRead, target, [=] { forward(to, from, false); });
    QObject::connect(target, &QTcpSocket::disconnected, client, [=] { close(to, from); });
    QObject::connect(client, &QTcpSocket::disconnected, client, [=] {
        close(from, to);
        QTimer::singleShot(delay * 2, client, [from] {
            if (from) from->deleteLater();
        });
    });
}
