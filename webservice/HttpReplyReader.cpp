/*
 * Turns the bytes of an HTTP/1.x connection, fed in pieces of whatever size, into a status, a few
 * headers and a body. Unread input waits in in_ while state_ moves from Head to Body and then to
 * Complete or Malformed. Each feed resumes parsing from there, taking whole heads first and then
 * body bytes under the framing that parseHead() chose. A reader serves one reply, since nothing
 * here sets state_ back to Head.
 */
#include "webservice/HttpReplyReader.h"

#include <QList>

namespace NS_webservice {

namespace {

constexpr qsizetype MaxHeadBytes = qsizetype{64} * 1024;

// Where the head ends (after its blank line), or -1. Lines may end in CRLF or a bare LF.
qsizetype HeadEnd(const QByteArray& in) {
    // For "A\r\n\r\n" the line feed at 2 is followed by CR and LF, so the head ends at 5.
    for (qsizetype i = in.indexOf('\n'); i >= 0; i = in.indexOf('\n', i + 1)) {
        if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
    }
    return -1;
}

// The token must be given in lower case, since just the list's parts are lowered. Empty parts do
// no harm.
bool HasToken(const QByteArray& value, const QByteArray& token) {
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().toLower() == token) return true;
    return false;
}

} // namespace

HttpReplyReader::State HttpReplyReader::fail() {
    state_ = State::Malformed;
    return state_;
}

// Can turn state_ to Malformed, so callers check it before they mark the reply complete.
void HttpReplyReader::append(const QByteArray& bytes) {
    body_ += bytes;
    if (body_.size() > maxBodyBytes_) {
        tooLarge_ = true;
        state_ = State::Malformed;
    }
}

HttpReplyReader::State HttpReplyReader::feed(const QByteArray& bytes) {
    if (state_ == State::Complete || state_ == State::Malformed) {
        // Bytes after a complete reply were never asked for: the connection cannot be trusted with another.
        if (!bytes.isEmpty()) keepAlive_ = false;
        return state_;
    }
    if (!bytes.isEmpty()) anything_ = true;
    in_ += bytes;
    return parse();
}

HttpReplyReader::State HttpReplyReader::endOfStream() {
    keepAlive_ = false;
    // A body cut short under a length or chunks stays in Body, so complete() remains false.
    if (state_ == State::Body && framing_ == Framing::UntilClose) {
        append(in_);
        in_.clear();
        if (state_ != State::Malformed) state_ = State::Complete;
    }
    return state_;
}

HttpReplyReader::State HttpReplyReader::parse() {
    // An interim head leaves state_ at Head, so the loop goes on to the next head, which may
    // already be in in_.
    while (state_ == State::Head) {
        const qsizetype end = HeadEnd(in_);
        if (end < 0) return in_.size() > MaxHeadBytes ? fail() : state_;
        const QByteArray head = in_.left(end);
        in_.remove(0, end);
        if (!parseHead(head)) return fail();
    }
    if (state_ != State::Body) return state_;
    switch (framing_) {
    case Framing::Length: {
        // The minimum is taken in 64 bits; it is at most in_.size(), so the cast loses nothing.
        const qsizetype take = qsizetype(qMin<qint64>(remaining_, in_.size()));
        append(in_.left(take));
        in_.remove(0, take);
        remaining_ -= take;
        if (state_ == State::Body && remaining_ == 0) state_ = State::Complete;
        break;
    }
    case Framing::Chunked:
        if (!parseChunks()) return fail();
        break;
    case Framing::UntilClose:
        append(in_);
        in_.clear();
        break;
    }
    if (state_ == State::Complete && !in_.isEmpty()) keepAlive_ = false;
    return state_;
}

bool HttpReplyReader::parseHead(const QByteArray& head) {
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    const QByteArray& statusLine = lines.first();
    // The fixed positions read below rest on this check: in "HTTP/1.1 200" the minor version is at
    // 7, the space at 8 and the status at 9 to 11.
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ') return false;
    bool numeric = false;
    status_ = statusLine.mid(9, 3).toInt(&numeric);
    if (!numeric || status_ < 100) return false;
    const bool http10 = statusLine[7] == '0';
    if (status_ < 200) return true; // an interim reply: the real one follows

    qint64 length = -1;
    bool chunked = false;
    QByteArray connection;
    contentType_.clear();
    contentEncoding_.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 n = value.toLongLong(&numeric);
            // A repeated Content-Length is accepted if it gives the same number; two different
            // ones leave the body's end in doubt.
            if (!numeric || n < 0 || (length >= 0 && n != length)) return false;
            length = n;
        } else if (name == "transfer-encoding") {
            chunked = HasToken(value, "chunked");
            if (!chunked) return false; // no other coding is asked for
        } else if (name == "connection") {
            // Several Connection headers are joined into one list, so a token in any of them
            // counts.
            connection += ',' + value;
        } else if (name == "content-type") {
            contentType_ = value;
        } else if (name == "content-encoding") {
            contentEncoding_ = value;
        }
    }
    // HTTP/1.0 closes unless told otherwise; later minor versions stay open unless told to close.
    keepAlive_ = http10 ? HasToken(connection, "keep-alive") : !HasToken(connection, "close");
    state_ = State::Body;
    framed_ = true;
    // These statuses never carry a body, whatever the headers declare.
    if (status_ == 204 || status_ == 304) {
        // Chunked is tested before the length, so it wins when both headers are present.
        state_ = State::Complete;
    } else if (chunked) {
        framing_ = Framing::Chunked;
    } else if (length >= 0) {
        if (length > maxBodyBytes_) {
            tooLarge_ = true;
            state_ = State::Malformed;
            return true;
        }
        framing_ = Framing::Length;
        remaining_ = length;
        if (length == 0) state_ = State::Complete;
    } else {
        framing_ = Framing::UntilClose;
        framed_ = false;
    }
    return true;
}

// False means malformed framing; true means finished, over the limit or waiting for more bytes,
// which state_ tells apart. "5\r\nhello\r\n0\r\n\r\n" gives size 5, five bytes of data, their
// CRLF, the zero chunk and the blank line that completes the reply. inChunk_, remaining_ and
// inTrailers_ keep the place between feeds.
bool HttpReplyReader::parseChunks() {
    for (;;) {
        if (inChunk_) {
            // The chunk's data and its CRLF.
            if (remaining_ > 0) {
                const qsizetype take = qsizetype(qMin<qint64>(remaining_, in_.size()));
                append(in_.left(take));
                in_.remove(0, take);
                remaining_ -= take;
                if (state_ == State::Malformed) return true;
                if (remaining_ > 0) return true;
            }
            const qsizetype eol = in_.indexOf('\n');
            // Just a lone CR may still be waiting for its LF here; two bytes without one cannot be
            // the chunk's line end.
            if (eol < 0) return in_.size() < 2;
            if (!in_.left(eol).trimmed().isEmpty()) return false;
            in_.remove(0, eol + 1);
            inChunk_ = false;
        }
        const qsizetype eol = in_.indexOf('\n');
        if (eol < 0) return in_.size() <= 1024;
        QByteArray line = in_.left(eol).trimmed();
        in_.remove(0, eol + 1);
        if (inTrailers_) {
            if (line.isEmpty()) {
                state_ = State::Complete;
                return true;
            }
            // Trailer fields are dropped unread; the blank line after them ends the reply.
            continue;
        }
        // Chunk extensions are ignored: "1a;name=x" is read as hexadecimal 1a, 26 bytes.
        if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0) line.truncate(semicolon);
        bool numeric = false;
        const qint64 size = line.trimmed().toLongLong(&numeric, 16);
        if (!numeric || size < 0) return false;
        if (size == 0) {
            inTrailers_ = true;
            continue;
        }
        if (body_.size() + size > maxBodyBytes_) {
            tooLarge_ = true;
            state_ = State::Malformed;
            return true;
        }
        remaining_ = size;
        inChunk_ = true;
    }
}

} // namespace NS_webservice
