/*
 * Checks the bytes an HttpResponseWriter puts on a connected socket pair: framing by
 * Content-Length, chunked transfer or none, header and cookie order, HEAD replies, chunk size
 * lines, and how writes give up when the peer stops reading or a cancel flag is raised. Each test
 * sets status, headers and cookies first, then calls write one or more times with a last-part
 * flag, and compares what the client side reads. The rows show the framing being fixed by the
 * first write: a first write that is also the last gets a Content-Length, while an earlier part
 * switches to chunked encoding.
 */
#include <QElapsedTimer>
#include <QtTest>

#include "httpresponsewriter.h"
#include "socketpair.h"

using kelvrast::HttpCookieRecord;
using kelvrast::HttpResponseWriter;

namespace {

QByteArray filler(int size, char c = 'x')
{
    return QByteArray(size, c);
}

} // namespace

class TestHttpResponseWriter : public QObject
{
    Q_OBJECT
private slots:
    void wireBytes_data();
    void wireBytes();
    void chunkSizeLine_data();
    void chunkSizeLine();
    void cookieText_data();
    void cookieText();
    void stalledPeer();
    void cancelledByServerStop();
};

// Headers: "Name: value" lines set before the first write. Writes: sizes of
// body parts; the last is sent as the last part when lastPart is set.
void TestHttpResponseWriter::wireBytes_data()
{
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<bool>("lastPart");
    QTest::addColumn<bool>("headOnly");
    QTest::addColumn<QByteArray>("expected");

    // A single write flagged as last gives the writer the full size, 13 bytes, up front.
    QTest::newRow("one last part gets a Content-Length and no chunks")
        << QByteArrayList{} << QList<int>{13} << true << false
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n") + filler(13);
    // The first write is not the last, so chunked encoding starts; 255 becomes the size line ff,
    // and the empty last write yields only the end chunk.
    QTest::newRow("parts before the last are chunked, then the end chunk")
        << QByteArrayList{} << QList<int>{255, 0} << true << false
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nff\r\n") + filler(255)
               + "\r\n0\r\n\r\n";
    // Connection: close, matched regardless of case, turns framing off: the body goes out unframed
    // and the empty last part adds nothing.
    QTest::newRow("lower-case connection close: unframed body, nothing after it")
        << QByteArrayList{"connection: Close"} << QList<int>{255, 0} << true << false
        << QByteArray("HTTP/1.1 200 OK\r\nconnection: Close\r\n\r\n") + filler(255);
    // Even an empty first write sends the header block with chunked encoding, but no empty chunk
    // follows it.
    QTest::newRow("empty part that is not the last sends only the header block")
        << QByteArrayList{} << QList<int>{0} << false << false
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // When the handler sets a length, the three writes go out plain instead of chunked.
    QTest::newRow("a length set by the handler keeps the body plain")
        << QByteArrayList{"Content-Length: 20"} << QList<int>{10, 10, 0} << true << false
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n") + filler(20);
    // The handler's own content-length is dropped and the writer's Content-Length 4 is written
    // once.
    QTest::newRow("a handler's lower-case length is replaced, never doubled")
        << QByteArrayList{"content-length: 99"} << QList<int>{4} << true << false
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n") + filler(4);
    // Names are sorted by raw bytes, so capitals come before lower case: Content-Type,
    // Transfer-Encoding, then content-language.
    QTest::newRow("headers in byte order of their names")
        << QByteArrayList{"content-language: de", "Content-Type: text/plain"} << QList<int>{1, 0} << true << false
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                      "content-language: de\r\n\r\n1\r\nx\r\n0\r\n\r\n");
    QTest::newRow("a header set twice goes out once, with the later value")
        << QByteArrayList{"X-Tag: one", "Content-Type: text/plain", "X-Tag: two"} << QList<int>{1} << true << false
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Type: text/plain\r\nX-Tag: two\r\n\r\n")
               + filler(1);
    QTest::newRow("HEAD: headers with the length, no body")
        << QByteArrayList{} << QList<int>{13} << true << true
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n");
    // HEAD keeps the Transfer-Encoding header but writes neither chunks nor the end chunk.
    QTest::newRow("HEAD of a chunked reply: no chunks at all")
        << QByteArrayList{} << QList<int>{5, 0} << true << true
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
}

void TestHttpResponseWriter::wireBytes()
{
    QFETCH(QByteArrayList, headers);
    QFETCH(QList<int>, writes);
    QFETCH(bool, lastPart);
    QFETCH(bool, headOnly);
    QFETCH(QByteArray, expected);
    SocketPair pair;
    QVERIFY(pair.isValid());
    HttpResponseWriter writer(pair.serverSide.get());
    writer.setHeadOnly(headOnly);
    for (const QByteArray &line : headers) {
        const int colon = line.indexOf(':');
        // mid(colon + 2) skips the colon and the blank after it.
        writer.setHeader(line.left(colon), line.mid(colon + 2));
    }
    for (int i = 0; i < writes.size(); ++i)
        QVERIFY(writer.write(filler(writes.at(i)), lastPart && i == writes.size() - 1));
    QCOMPARE(writer.lastPartSent(), lastPart);
    QCOMPARE(pair.readAll(), expected);
    // Nothing more may be written once the last part is out.
    if (lastPart)
        QVERIFY(!writer.write("late", true));
}

void TestHttpResponseWriter::chunkSizeLine_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("sizeLine");
    QTest::newRow("1") << 1 << QByteArray("1");
    QTest::newRow("15") << 15 << QByteArray("f");
    QTest::newRow("16") << 16 << QByteArray("10");
    QTest::newRow("255") << 255 << QByteArray("ff");
    // Sizes are lower-case hex without leading zeros: 65536 is 0x10000.
    QTest::newRow("65536") << 65536 << QByteArray("10000");
}

void TestHttpResponseWriter::chunkSizeLine()
{
    QFETCH(int, size);
    QFETCH(QByteArray, sizeLine);
    SocketPair pair;
    QVERIFY(pair.isValid());
    HttpResponseWriter writer(pair.serverSide.get());
    // A custom status code and reason text go into the status line unchanged.
    writer.setStatus(206, "partial");
    QVERIFY(writer.write(filler(size, 'z')));
    QVERIFY(writer.write(QByteArray(), true));
    const QByteArray expected = "HTTP/1.1 206 partial\r\nTransfer-Encoding: chunked\r\n\r\n" + sizeLine + "\r\n"
                                + filler(size, 'z') + "\r\n0\r\n\r\n";
    QCOMPARE(pair.readAll(1000), expected);
}

void TestHttpResponseWriter::cookieText_data()
{
    QTest::addColumn<HttpCookieRecord>("cookie");
    QTest::addColumn<QByteArray>("text");
    HttpCookieRecord secure;
    secure.name = "a";
    secure.value = "1";
    secure.secure = true;
    secure.version = 1;
    // Max-Age 0 is left out, Secure has no value, and Version comes last.
    QTest::newRow("max-age 0 omitted, secure, version last") << secure << QByteArray("a=1; Secure; Version=1");
    HttpCookieRecord full;
    full.name = "s";
    full.value = "v";
    full.comment = "c";
    full.domain = "d";
    // A negative Max-Age is written as given.
    full.maxAge = -5;
    full.path = "/p";
    full.secure = true;
    full.httpOnly = true;
    full.version = 2;
    QTest::newRow("every attribute in field order, negative age written")
        << full << QByteArray("s=v; Comment=c; Domain=d; Max-Age=-5; Path=/p; Secure; HttpOnly; Version=2");
}

void TestHttpResponseWriter::cookieText()
{
    QFETCH(HttpCookieRecord, cookie);
    QFETCH(QByteArray, text);
    QCOMPARE(cookie.text(), text);

    SocketPair pair;
    QVERIFY(pair.isValid());
    HttpResponseWriter writer(pair.serverSide.get());
    HttpCookieRecord other;
    // Its name starts with 0 so that it sorts before the other cookie's name; the test expects
    // Set-Cookie lines in name order, not in setCookie order.
    other.name = "0first";
    other.value = "x";
    writer.setCookie(cookie);
    writer.setCookie(other);
    writer.write("", true);
    // Content-Length sorts before Set-Cookie, and the empty last write gives a length of 0.
    QCOMPARE(pair.readAll(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nSet-Cookie: " + other.text()
                                 + "\r\nSet-Cookie: " + text + "\r\n\r\n");
}

// A peer that stops reading must not hold the writer beyond the stall time.
void TestHttpResponseWriter::stalledPeer()
{
    SocketPair pair;
    QVERIFY(pair.isValid());
    // A one-byte read buffer keeps the client from draining the socket, so the sender's buffers
    // fill up.
    pair.client.setReadBufferSize(1);
    HttpResponseWriter writer(pair.serverSide.get());
    // After 300 ms without progress the writer is expected to give up.
    writer.setStallTimeout(300);
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    const QByteArray block = filler(65536);
    // 4096 blocks of 64 KiB are 256 MiB, far more than socket buffers hold, so a write must fail
    // long before the loop ends; the loop stops at the first failure.
    for (int i = 0; i < 4096 && ok; ++i)
        ok = writer.write(block);
    QVERIFY(!ok);
    QVERIFY(writer.isBroken());
    // 5000 ms leaves a wide margin above the 300 ms stall time.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void TestHttpResponseWriter::cancelledByServerStop()
{
    SocketPair pair;
    QVERIFY(pair.isValid());
    // Again the client stops reading, so a large write cannot complete.
    pair.client.setReadBufferSize(1);
    std::atomic<bool> stop{false};
    HttpResponseWriter writer(pair.serverSide.get());
    writer.setCancelFlag(&stop);
    // With a 60-second stall timeout, a failure within one second can only come from the cancel
    // flag.
    writer.setStallTimeout(60000);
    // The first small write succeeds while the flag is still clear.
    QVERIFY(writer.write(filler(10)));
    stop.store(true);
    QElapsedTimer timer;
    timer.start();
    // With the flag raised, the 64 KiB write must give up.
    QVERIFY(!writer.write(filler(65536)));
    QVERIFY(timer.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(TestHttpResponseWriter)
#include "tst_httpresponsewriter.moc"
