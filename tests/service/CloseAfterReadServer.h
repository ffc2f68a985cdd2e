#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

// A loopback HTTP server that reads each request whole and then closes the connection, without a reply,
// after half of one, or after a reply given whole. It counts the requests it read, so a test can see
// whether a call was sent again.
class CloseAfterReadServer {
public:
    enum class Reply {
        None, // close as soon as the request is in
        Half  // send the status line, the headers and half of the declared body, then close
    };
    explicit CloseAfterReadServer(Reply reply = Reply::None);
    // Sends these bytes (status line, headers and body) after each request, then closes.
    explicit CloseAfterReadServer(const QByteArray& response);

    bool isListening() const { return server_.isListening(); }
    QString host() const; // "127.0.0.1:<port>"
    // The SOAPAction header of every complete request read, in order.
    const QList<QByteArray>& soapActions() const { return soapActions_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    Reply reply_;
    QByteArray response_;
    QList<QByteArray> soapActions_;
};
