#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

// A loopback peer in front of the reference service: it passes each request whole to the service and the
// reply back, except one, which it holds: never passed on (the request stays "on the wire"), or passed on
// with the service's reply kept back (the service acted on it, the client never hears).
class HoldingPeer {
public:
    enum class Hold { Request, Reply };
    // hold: the number of the request to hold, counted from 0.
    HoldingPeer(quint16 servicePort, int hold, Hold how);

    bool isListening() const { return server_.isListening(); }
    QString endpointUrl() const; // "http://127.0.0.1:<port>/webservice.php"
    // The held request is in (and, for Hold::Reply, the service has answered it).
    bool holding() const { return holding_; }
    // Passes a held request on after all (Hold::Request): the call was only slow.
    void release();
    // The SOAPAction header of every complete request read, in order.
    const QList<QByteArray>& soapActions() const { return soapActions_; }

private:
    void serve(QTcpSocket* socket);
    void passOn(QTcpSocket* client, const QByteArray& request, bool keepReply);

    QTcpServer server_;
    quint16 servicePort_;
    int hold_;
    Hold how_;
    bool holding_ = false;
    QTcpSocket* held_ = nullptr;
    QByteArray heldRequest_;
    QList<QByteArray> soapActions_;
};
