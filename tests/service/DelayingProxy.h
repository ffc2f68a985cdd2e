#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>

// A loopback TCP relay that holds every byte, both ways, for half the given round trip, as a distant network
// would: set-ups, handshakes and each request and reply cost their round trips. Bytes and the end of a
// connection keep their order. Runs on the event loop of the thread that made it.
class DelayingProxy {
public:
    DelayingProxy(quint16 targetPort, int roundTripMs);

    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // Connections the client opened through it.
    int connections() const { return connections_; }

private:
    void relay(QTcpSocket* client);

    QTcpServer server_;
    quint16 targetPort_;
    int delayMs_;
    int connections_ = 0;
};
