#pragma once

#include <QByteArray>

namespace NS_webservice {

// An HTTP/1.x reply read as its bytes come in: the status line and headers, then a body delimited by its
// Content-Length, by chunks, or by the end of the connection. Interim (1xx) replies are skipped.
class HttpReplyReader {
public:
    enum class State { Head, Body, Complete, Malformed };

    explicit HttpReplyReader(qint64 maxBodyBytes)
        : maxBodyBytes_(maxBodyBytes) {}

    // Takes the next bytes of the connection.
    State feed(const QByteArray& bytes);
    // The connection ended: a body that runs to the end of the connection is complete now.
    State endOfStream();

    State state() const { return state_; }
    bool complete() const { return state_ == State::Complete; }
    // The body is (or is declared) larger than the limit: reading stopped.
    bool tooLarge() const { return tooLarge_; }
    // Nothing of a reply has come yet.
    bool nothingYet() const { return !anything_; }

    int status() const { return status_; }
    const QByteArray& contentType() const { return contentType_; }
    // The Content-Encoding header as sent, empty when there was none.
    const QByteArray& contentEncoding() const { return contentEncoding_; }
    const QByteArray& body() const { return body_; }
    // The connection can carry another request after this reply.
    bool keepAlive() const { return keepAlive_ && framed_ && state_ == State::Complete; }

private:
    enum class Framing { Length, Chunked, UntilClose };
    State parse();
    bool parseHead(const QByteArray& head);
    bool parseChunks();
    State fail();
    void append(const QByteArray& bytes);

    qint64 maxBodyBytes_;
    State state_ = State::Head;
    QByteArray in_;
    bool anything_ = false;
    bool tooLarge_ = false;
    int status_ = 0;
    QByteArray contentType_;
    QByteArray contentEncoding_;
    QByteArray body_;
    Framing framing_ = Framing::UntilClose;
    qint64 remaining_ = 0; // of the body, or of the current chunk
    bool inChunk_ = false;
    bool inTrailers_ = false;
    bool keepAlive_ = false;
    bool framed_ = false;
};

} // namespace NS_webservice
