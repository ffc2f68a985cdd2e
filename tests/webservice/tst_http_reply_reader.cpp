// The HTTP reply as the transport reads it: each way a body can end, interim replies, what leaves the
// connection fit for another request, and what is refused; fed whole and a byte at a time.
#include "webservice/HttpReplyReader.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using NS_webservice::HttpReplyReader;

// Lets the reader's state be a column of the test data: addColumn and QFETCH need a type that Qt's
// meta-type system knows.
Q_DECLARE_METATYPE(HttpReplyReader::State)

class TestHttpReplyReader : public QObject {
    Q_OBJECT
private slots:
    void readsEachFraming_data();
    void readsEachFraming();
    void declaredOrGrownBodyAboveTheLimitStops();
};

// Each row gives the bytes, whether the connection then ends, and what the reader must report. The
// body column counts only in rows that end in Complete; elsewhere it is not compared.
void TestHttpReplyReader::readsEachFraming_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closed"); // the connection ends after the bytes
    QTest::addColumn<HttpReplyReader::State>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepAlive");
    using S = HttpReplyReader::State;
    QTest::addRow("length, keep-alive") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                        << false << S::Complete << 200 << QByteArray("hello") << true;
    QTest::addRow("length, Connection: close")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello") << false
        << S::Complete << 200 << QByteArray("hello") << false;
    QTest::addRow("HTTP/1.0 closes") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false
                                     << S::Complete << 200 << QByteArray("ok") << false;
    // HTTP/1.0 closes by default, so only the explicit header, here with a capital K, makes this
    // connection reusable.
    QTest::addRow("HTTP/1.0 keep-alive")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok") << false
        << S::Complete << 200 << QByteArray("ok") << true;
    // Size 4 with its extension ignored gives "faul", size 1 adds "t", and size 0 ends the data.
    // The reply is complete only after the trailer line and the blank line; the error status 500
    // does not stop the connection from being reused.
    QTest::addRow("chunked with extension and trailer")
        << QByteArray(
               "HTTP/1.1 500 Internal\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nfaul\r\n1\r\nt\r\n0\r\n"
               "X-T: 1\r\n\r\n")
        << false << S::Complete << 500 << QByteArray("fault") << true;
    // With neither a length nor chunks, only the end of the connection completes the body, so
    // there is nothing left to reuse.
    QTest::addRow("until the connection ends") << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it") << true
                                               << S::Complete << 200 << QByteArray("all of it") << false;
    QTest::addRow("until an end that has not come")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of") << false << S::Body << 200 << QByteArray() << false;
    QTest::addRow("interim reply skipped")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx") << false
        << S::Complete << 200 << QByteArray("x") << true;
    QTest::addRow("bare LF lines") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 1\n\nx") << false
                                   << S::Complete << 200 << QByteArray("x") << true;
    // Four of nine declared bytes came before the end: unlike a body without a length, this one
    // stays in Body and never becomes Complete.
    QTest::addRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf") << true
                               << S::Body << 200 << QByteArray("half") << false;
    // The body ends after "x"; the surplus "y" belongs to no request, so the reply stands but the
    // connection must not be reused. Fed a byte at a time, "y" arrives when the reply is already
    // complete and must still count.
    QTest::addRow("more than asked for") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxy")
                                         << false << S::Complete << 200 << QByteArray("x") << false;
    // Status 0: no status line was ever accepted.
    QTest::addRow("no HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << S::Malformed << 0
                             << QByteArray() << false;
    // Lengths 1 and 2 contradict each other, so where the body ends is unknown. The status is
    // still 200, because its line was read before the headers were refused.
    QTest::addRow("two lengths") << QByteArray(
                                        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy")
                                 << false << S::Malformed << 200 << QByteArray() << false;
    QTest::addRow("unknown coding") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxy")
                                    << false << S::Malformed << 200 << QByteArray() << false;
    QTest::addRow("chunk size not hex")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false << S::Malformed
        << 200 << QByteArray() << false;
}

void TestHttpReplyReader::readsEachFraming() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closed);
    QFETCH(HttpReplyReader::State, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepAlive);
    // Both ways of feeding must give the same result. A byte at a time puts a break at every
    // position, such as between CR and LF or inside a chunk size.
    for (const bool byteByByte : {false, true}) {
        // A new reader for each pass, with a limit far above every row's body, so that no row
        // fails for its size.
        HttpReplyReader reader(1024);
        if (byteByByte) {
            for (char c : std::as_const(bytes))
                reader.feed(QByteArray(1, c));
        } else {
            reader.feed(bytes);
        }
        if (closed) reader.endOfStream();
        QCOMPARE(reader.state(), state);
        QCOMPARE(reader.status(), status);
        if (state == HttpReplyReader::State::Complete) QCOMPARE(reader.body(), body);
        QCOMPARE(reader.keepAlive(), keepAlive);
    }
}

// The limit is 10 bytes in all three cases, one for each way a body can end. A declared length of
// 11 is refused from the headers alone, before any body byte arrives.
void TestHttpReplyReader::declaredOrGrownBodyAboveTheLimitStops() {
    HttpReplyReader declared(10);
    declared.feed("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n");
    QVERIFY(declared.tooLarge());
    HttpReplyReader chunked(10);
    // The second chunk's size line is enough: 6 bytes held and 6 announced make 12, though none of
    // the second 6 has come.
    chunked.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\n");
    QVERIFY(chunked.tooLarge());
    HttpReplyReader endless(10);
    // Exactly 10 bytes are still allowed; the eleventh goes over the limit, which also leaves the
    // reader in Malformed.
    endless.feed("HTTP/1.1 200 OK\r\n\r\n0123456789");
    QVERIFY(!endless.tooLarge());
    endless.feed("a");
    QVERIFY(endless.tooLarge());
    QCOMPARE(endless.state(), HttpReplyReader::State::Malformed);
}

QTEST_GUILESS_MAIN(TestHttpReplyReader)
#include "tst_http_reply_reader.moc"
