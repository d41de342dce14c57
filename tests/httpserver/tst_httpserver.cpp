/*
 * Drives an HTTP server end to end over loopback: a listener, its pool of connection handlers,
 * request parsing, static file serving and settings loading, checked against raw sockets, curl,
 * python3 and openssl. Each test builds settings with baseSettings, starts a listener on a
 * system-chosen port through start(), and reads replies with RawClient, whose waits keep the event
 * loop running so the in-process server can accept and answer. completeReplies counts replies
 * framed by Content-Length, and LogCapture lets tests assert on the server's log lines.
 * initTestCase must run first: it creates the document root, its two files and a private temporary
 * folder used by later tests. The small handler classes replace the file controller where a test
 * needs a handler that throws, echoes an upload, streams without a length, blocks or reads its
 * request after the peer is gone.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "httpconnectionhandler.h"
#include "httpconnectionhandlerpool.h"
#include "httplistener.h"
#include "httprequest.h"
#include "httpresponsewriter.h"
#include "logcapture.h"
#include "staticfilecontroller.h"

using namespace kelvrast;

namespace {

// The exact bytes a refused connection receives when every handler is taken; tests compare them
// byte for byte, so any change to the server's refusal text must be mirrored here.
constexpr char TooManyConnectionsReply[] =
    "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n";
// Expected byte for byte for an oversized head or announced body, for a request line of two words,
// and for a multipart body with more parts than HttpRequest::MaxMultipartParts.
constexpr char EntityTooLargeReply[] =
    "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";
// 48 MiB, far more than a client reading 1024 bytes at a time will take, so the server is left
// waiting on a stalled reader.
constexpr int BigFileBytes = 48 * 1024 * 1024;
// A connection, a reply, a close or a handler's step on loopback.
constexpr int WaitMs = 5000;
// The example server starting up or shutting down.
constexpr int ServeFolderWaitMs = 10000;

// A client on loopback driven from the test's thread; it never blocks the
// event loop, which the listener needs to accept connections.
class RawClient
{
public:
    // The connection is started asynchronously; callers must pass waitConnected before they rely
    // on it.
    explicit RawClient(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    // qWaitFor processes events between polls and gives up after WaitMs, returning false so a
    // QVERIFY around it fails instead of hanging.
    bool waitConnected() { return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, WaitMs); }
    void send(const QByteArray &data)
    {
        // flush pushes the bytes to the socket now, so two consecutive send calls leave as two
        // separate writes, which the split-request test depends on.
        socket.write(data);
        socket.flush();
    }
    // Reads until `done` holds on the received bytes or the time is up.
    bool waitFor(const std::function<bool(const QByteArray &)> &done, int milliseconds = WaitMs)
    {
        // Bytes accumulate in `received` across calls until a test clears it, so `done` always
        // sees everything read so far, not just the latest chunk.
        return QTest::qWaitFor([&] {
            received += socket.readAll();
            return done(received);
        }, milliseconds);
    }
    bool waitClosed(int milliseconds = WaitMs)
    {
        // Also drains what arrived before the close, so a reply followed by the server's close is
        // fully captured in `received`.
        return QTest::qWaitFor([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, milliseconds);
    }

    // Public so tests can tune read buffers, socket options, abort or disconnect it directly.
    QTcpSocket socket;
    // Grows with every wait; tests clear it between requests on a kept-alive connection.
    QByteArray received;
};

// Number of complete replies in the bytes, each framed by its Content-Length.
int completeReplies(const QByteArray &data)
{
    // Example: "HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\n" followed by 22 body bytes gives
    // head end at 34, length 22, and since size 60 >= 34 + 4 + 22 the count becomes 1; the next
    // search finds no blank line and 1 is returned.
    int count = 0;
    int pos = 0;
    while (true) {
        const int end = data.indexOf("\r\n\r\n", pos);
        if (end < 0)
            return count;
        // Lower-cased so a header written with any capitalisation is found; a reply without
        // Content-Length is taken to have an empty body.
        const QByteArray head = data.mid(pos, end - pos).toLower();
        const int lengthAt = head.indexOf("content-length: ");
        // 16 is the length of "content-length: ". When it is the last header the head holds no CR
        // after it, the computed length is negative, and QByteArray::mid then takes the rest of
        // the head.
        const int length = lengthAt < 0 ? 0 : head.mid(lengthAt + 16, head.indexOf('\r', lengthAt) - lengthAt - 16).toInt();
        // Body not yet complete: stop here and let the caller's wait read more.
        if (data.size() < end + 4 + length)
            return count;
        ++count;
        pos = end + 4 + length;
    }
}

// Outcome of an external program; exitCode stays -1 when it timed out or did not exit normally,
// and its output is empty after a time-out.
struct ProcessResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a real client without blocking the event loop.
ProcessResult runProcess(const QString &program, const QStringList &arguments, int milliseconds = 20000)
{
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    // On time-out the child is killed and the default result is returned, so comparisons on
    // exitCode or output fail rather than block.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, milliseconds)) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    // A crash reports -1 instead of whatever exit code Qt holds for a crashed process.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Sets a header and then throws; the test expects the reply to keep that header and to arrive as
// an empty 200.
class ThrowingHandler : public HttpRequestHandler
{
public:
    void service(HttpRequest &, HttpResponseWriter &response) override
    {
        response.setHeader("X-Before", "throw");
        throw std::runtime_error("handler failed");
    }
};

// Answers with what a multipart upload delivered.
class UploadEcho : public HttpRequestHandler
{
public:
    // Writes each parameter as "key=value" and then each uploaded field as "name:size". For a file
    // field the parameters also carry its file name, as in "sendfile=payload.bin".
    void service(HttpRequest &request, HttpResponseWriter &response) override
    {
        QByteArray text;
        for (auto it = request.parameters().cbegin(); it != request.parameters().cend(); ++it)
            text += it.key() + '=' + it.value() + '\n';
        for (const QByteArray &name : request.uploadedFieldNames())
            text += name + ':' + QByteArray::number(request.uploadedFile(name)->size()) + '\n';
        response.write(text, true);
    }
};

// A long body in many small writes, without a length.
class SmallParts : public HttpRequestHandler
{
public:
    // 4000 parts of 1000 bytes, 4,000,000 bytes in all; the loop ends early as soon as write
    // returns false.
    static constexpr int PartBytes = 1000;
    static constexpr int TotalBytes = 4000 * PartBytes;
    void service(HttpRequest &, HttpResponseWriter &response) override
    {
        const QByteArray part(PartBytes, 'p');
        for (int sent = 0; sent < TotalBytes && response.write(part); sent += PartBytes) {
        }
    }
};

// Holds its reply until released, to keep the handler's thread busy.
class BlockingHandler : public HttpRequestHandler
{
public:
    // Both semaphores belong to the test and must outlive the handler.
    BlockingHandler(QSemaphore &entered, QSemaphore &release) : entered(entered), release(release) {}
    void service(HttpRequest &, HttpResponseWriter &response) override
    {
        // Tells the test that service is running on the handler's thread.
        entered.release();
        // Waits at most WaitMs, so a test that never releases still ends.
        release.tryAcquire(1, WaitMs);
        response.write("done", true);
    }

private:
    // Released once per call of service.
    QSemaphore &entered;
    QSemaphore &release;
};

// Writes until the peer is gone, then reads the request once more, as a
// handler that logs or caches after its reply does.
class RequestAfterCutOff : public HttpRequestHandler
{
public:
    // Writes 64 KiB chunks until write returns false, then reads the request again, which must
    // still hold its path after the connection has gone.
    void service(HttpRequest &request, HttpResponseWriter &response) override
    {
        const QByteArray part(64 * 1024, 'c');
        while (response.write(part)) {
        }
        // service runs on the handler's thread while the test polls path() from its own, so both
        // sides take the mutex.
        QMutexLocker locker(&mutex);
        pathAfter = request.path();
        done = true;
    }
    std::optional<QByteArray> path()
    {
        QMutexLocker locker(&mutex);
        // Empty until service has finished, which keeps an unfinished run apart from an empty
        // path.
        return done ? std::optional<QByteArray>(pathAfter) : std::nullopt;
    }

private:
    QMutex mutex;
    QByteArray pathAfter;
    // Set only after pathAfter is stored, under the same lock.
    bool done = false;
};

} // namespace

// QtTest runs the slots in the order declared, after initTestCase; makeCertificate's files and the
// FIFO made by tlsSettings are reused by later tests.
class TestHttpServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectionReuse_data();
    void connectionReuse();
    void requestSplitOverSocket();
    void realClientsReuseConnections();
    void multipartUploadWithCurl();
    void multipartParts_data();
    void multipartParts();
    void readTimeout_data();
    void readTimeout();
    void entityTooLarge_data();
    void entityTooLarge();
    void tooManyConnections();
    void cleanupRetiresIdleHandlers();
    void throwingHandler();
    void tls();
    void tlsSettings_data();
    void tlsSettings();
    void portInUse();
    void settingsOutOfRange_data();
    void settingsOutOfRange();
    void listenerPortOutOfRange_data();
    void listenerPortOutOfRange();
    void noHostMeansAnyIPv4();
    void closeLogs();
    void stalledReaderIsDropped();
    void closingReplyArrivesWhole();
    void shutdownWithStalledClient();
    void socketSetupFailure();
    void cutOffUploadLeavesNoFile();
    void requestOutlivesPeerGoneMidReply();
    void queuedHandOverIsClosedAtShutdown();
    void serveFolderExample();

private:
    // Binds loopback, serves the "www" folder of the temporary directory, and retires idle
    // handlers every 100 ms; every other field keeps the HttpServerSettings default.
    HttpServerSettings baseSettings() const
    {
        HttpServerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.path = dir.path() + QStringLiteral("/www");
        s.cleanupInterval = 100;
        return s;
    }
    // Port 0 lets the system choose a free port, read back with serverPort(). The handler is not
    // owned: tests declare it before the listener so the listener is destroyed first. Each call
    // replaces the stored controller, so a listener from an earlier call must already be gone.
    std::unique_ptr<HttpListener> start(const HttpServerSettings &s, HttpRequestHandler *handler = nullptr)
    {
        controller = std::make_unique<StaticFileController>(s);
        auto listener = std::make_unique<HttpListener>(s, handler ? handler : controller.get(), 0);
        return listener;
    }
    void makeCertificate();

    // Holds the document root, the certificate, the ini files and the private temporary folder;
    // removed with its contents when the test object is destroyed.
    QTemporaryDir dir;
    // 22 bytes, the length the python check expects for /small.txt.
    QByteArray small = "hello from the server\n";
    // Kept as a member so the default handler outlives the listener returned by start.
    std::unique_ptr<StaticFileController> controller;
};

void TestHttpServer::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.path() + "/www/music"));
    // Uploads go to the system's temporary folder; a private one shows leftovers.
    QVERIFY(QDir().mkpath(dir.path() + "/tmp"));
    // Set before any upload so that on Unix QDir::tempPath and the server's temporary files point
    // into dir/tmp; cutOffUploadLeavesNoFile expects that folder to start empty.
    qputenv("TMPDIR", QFile::encodeName(dir.path() + "/tmp"));
    QFile smallFile(dir.path() + "/www/small.txt");
    QVERIFY(smallFile.open(QIODevice::WriteOnly));
    smallFile.write(small);
    smallFile.close();
    QFile big(dir.path() + "/www/music/big.bin");
    QVERIFY(big.open(QIODevice::WriteOnly));
    // resize fills the 48 MiB with zero bytes without writing them one by one.
    QVERIFY(big.resize(BigFileBytes));
    big.close();
}

void TestHttpServer::connectionReuse_data()
{
    // Raw request bytes, the number of complete replies expected, and whether the server announces
    // a close.
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<int>("replies");
    QTest::addColumn<bool>("closed");
    const QByteArray get = "GET /small.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    QTest::newRow("HTTP/1.1 keeps the connection") << get << 1 << false;
    QTest::newRow("two requests in one packet, answered in order") << get + get << 2 << false;
    QTest::newRow("Connection: close closes after the reply")
        << QByteArray("GET /small.txt HTTP/1.1\r\nConnection: close\r\n\r\n") << 1 << true;
    QTest::newRow("Connection: CLOSE in capitals too")
        << QByteArray("GET /small.txt HTTP/1.1\r\nConnection: CLOSE\r\n\r\n") << 1 << true;
    QTest::newRow("HTTP/1.0 closes after the reply") << QByteArray("GET /small.txt HTTP/1.0\r\n\r\n") << 1 << true;
    // A 404 followed by a good reply on the same connection shows that an error reply keeps the
    // connection open.
    QTest::newRow("a missing file keeps the connection too")
        << QByteArray("GET /none HTTP/1.1\r\n\r\n") + get << 2 << false;
}

void TestHttpServer::connectionReuse()
{
    QFETCH(QByteArray, requests);
    QFETCH(int, replies);
    QFETCH(bool, closed);
    LogCapture log;
    auto listener = start(baseSettings());
    QVERIFY(listener->isListening());
    RawClient client(listener->serverPort());
    QVERIFY(client.waitConnected());
    client.send(requests);
    QVERIFY(client.waitFor([&](const QByteArray &d) { return completeReplies(d) >= replies; }));
    // Counts status lines; even the HTTP/1.0 row expects the server to answer with "HTTP/1.1 ".
    QCOMPARE(client.received.count("HTTP/1.1 "), replies);
    // The last reply's body is either the small file or the 404 text.
    QVERIFY(client.received.endsWith(small) || client.received.endsWith("404 not found"));
    QCOMPARE(client.received.contains("Connection: close\r\n"), closed);
    // Replies must be framed by Content-Length, which completeReplies relies on, never chunked.
    QVERIFY(!client.received.contains("Transfer-Encoding"));
    if (closed) {
        QVERIFY(client.waitClosed());
    } else {
        // Still open: one more request on the same connection is answered.
        client.received.clear();
        client.send("GET /small.txt HTTP/1.1\r\n\r\n");
        QVERIFY(client.waitFor([](const QByteArray &d) { return completeReplies(d) == 1; }));
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }
}

// One kept-alive connection carries the same request cut at every offset,
// each piece in a segment of its own (so also between CR and LF).
void TestHttpServer::requestSplitOverSocket()
{
    auto listener = start(baseSettings());
    RawClient client(listener->serverPort());
    // Disables Nagle's algorithm so the two writes of a split request leave as separate segments.
    client.socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QVERIFY(client.waitConnected());
    // The request tests parsing of a percent-encoded path, a query string and a header continued
    // on the next line that starts with a space; each split must still serve /small.txt.
    const QByteArray request = "GET /sm%61ll.txt?x=1 HTTP/1.1\r\nHost: a\r\nX-Fold: b\r\n c\r\n\r\n";
    // Every cut from after the first byte to before the last byte, reusing one connection, so one
    // reply per round also proves the connection stays usable.
    for (int offset = 1; offset < request.size(); ++offset) {
        client.received.clear();
        client.send(request.left(offset));
        client.send(request.mid(offset));
        QVERIFY2(client.waitFor([](const QByteArray &d) { return completeReplies(d) == 1; }),
                 qPrintable(QStringLiteral("split at %1").arg(offset)));
        QVERIFY(client.received.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(client.received.endsWith(small));
    }
}

void TestHttpServer::realClientsReuseConnections()
{
    auto listener = start(baseSettings());
    QVERIFY(listener->isListening());
    const QString url = QStringLiteral("http://127.0.0.1:%1/small.txt").arg(listener->serverPort());

    // curl fetches twice over one connection: the second transfer makes no new connect.
    const ProcessResult curl = runProcess("curl", {"-s", "--http1.1", "-w", "|%{http_code}|%{num_connects}\n",
                                                   url, url});
    QCOMPARE(curl.exitCode, 0);
    QCOMPARE(curl.out, small + "|200|1\n" + small + "|200|0\n");

    const ProcessResult curl10 = runProcess("curl", {"-s", "-i", "--http1.0", url});
    QCOMPARE(curl10.exitCode, 0);
    QVERIFY(curl10.out.contains("Connection: close\r\n"));
    QVERIFY(curl10.out.endsWith(small));

    // Fetches three paths on one HTTPConnection, compares the last socket with the current one,
    // then sends a HEAD request; the expected output is 22 body bytes, the 13-byte "404 not
    // found", and for HEAD a Content-Length of 22 with no body.
    const QString script = QStringLiteral(
        "import http.client,sys\n"
        "c=http.client.HTTPConnection('127.0.0.1',%1,timeout=10)\n"
        "out=[]\n"
        "for p in ('/small.txt','/missing','/small.txt'):\n"
        "  c.request('GET',p); r=c.getresponse(); b=r.read(); out.append('%d %d'%(r.status,len(b)))\n"
        "  s=c.sock\n"
        "print(','.join(out), 'reused' if s is c.sock else 'new')\n"
        "c.request('HEAD','/small.txt'); r=c.getresponse(); print(r.status, r.getheader('Content-Length'), len(r.read()))\n")
                               .arg(listener->serverPort());
    const ProcessResult python = runProcess("python3", {"-c", script});
    QCOMPARE(python.exitCode, 0);
    QCOMPARE(python.out, QByteArray("200 22,404 13,200 22 reused\n200 22 0\n"));
}

void TestHttpServer::multipartUploadWithCurl()
{
    QFile payload(dir.path() + "/payload.bin");
    QVERIFY(payload.open(QIODevice::WriteOnly));
    payload.write(QByteArray(5000, 'u'));
    payload.close();
    UploadEcho echo;
    auto listener = start(baseSettings(), &echo);
    const QString url = QStringLiteral("http://127.0.0.1:%1/upload").arg(listener->serverPort());
    // curl -F sends multipart/form-data with one text field and one file field read from
    // payload.bin.
    const ProcessResult curl = runProcess("curl", {"-s", "-F", "title=hello world", "-F",
                                                   "sendfile=@" + payload.fileName(), url});
    QCOMPARE(curl.exitCode, 0);
    // Parameters first, including the file name of the file field, then the 5000-byte size of the
    // stored upload.
    QCOMPARE(curl.out, QByteArray("sendfile=payload.bin\ntitle=hello world\nsendfile:5000\n"));
}

void TestHttpServer::readTimeout_data()
{
    // Bytes sent at once, bytes sent one at a time every 50 ms, and the deadline in milliseconds
    // for the server to close.
    QTest::addColumn<QByteArray>("atOnce");
    QTest::addColumn<QByteArray>("trickled");
    QTest::addColumn<int>("withinMs");
    QTest::newRow("silent connection") << QByteArray() << QByteArray() << 3000;
    // At one byte per 50 ms the 200 filler bytes would take 10 s, so a close within 3 s shows that
    // trickling does not keep the connection alive.
    QTest::newRow("request head trickling in")
        << QByteArray() << QByteArray("GET /small.txt HTTP/1.1\r\nX-Slow: " + QByteArray(200, 's')) << 3000;
    // Each byte restarts the time-out, but the whole request has a deadline.
    QTest::newRow("request body trickling in")
        << QByteArray("POST /small.txt HTTP/1.1\r\nContent-Length: 1000\r\n\r\n") << QByteArray(1000, 'b')
        << 4000;
}

void TestHttpServer::readTimeout()
{
    QFETCH(QByteArray, atOnce);
    QFETCH(QByteArray, trickled);
    QFETCH(int, withinMs);
    LogCapture log;
    HttpServerSettings s = baseSettings();
    // 400 ms between bytes is far above the 50 ms trickle, so only a limit on the whole request
    // can end the trickling rows.
    s.readTimeout = 400;
    auto listener = start(s);
    RawClient client(listener->serverPort());
    QVERIFY(client.waitConnected());
    client.send(atOnce);
    QTimer trickler;
    int sent = 0;
    // mid past the end yields empty bytes, so the silent row sends nothing and the other rows stop
    // sending once their bytes run out.
    connect(&trickler, &QTimer::timeout, [&] { client.send(trickled.mid(sent++, 1)); });
    trickler.start(50);
    QElapsedTimer timer;
    timer.start();
    // Two extra seconds of waiting let a late close fail on the elapsed time below, with its value
    // reported.
    QVERIFY(client.waitClosed(withinMs + 2000));
    QVERIFY2(timer.elapsed() < withinMs, qPrintable(QString::number(timer.elapsed())));
    // A timed-out connection is closed without any reply.
    QCOMPARE(client.received, QByteArray());
    QTRY_VERIFY(log.contains("read timeout occured"));
}

int openDescriptors()
{
    // Counts this process's open descriptors through /proc/self/fd, a Linux interface.
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

void TestHttpServer::multipartParts_data()
{
    QTest::addColumn<int>("parts");
    // Exactly the allowed number of parts must be served.
    QTest::newRow("as many parts as allowed are answered") << int(HttpRequest::MaxMultipartParts);
    // The test expects a 413 for this row only because 12000 is above
    // HttpRequest::MaxMultipartParts.
    QTest::newRow("12,000 tiny parts under maxMultiPartSize: 413") << 12000;
}

// Many parts must not hold a descriptor each: the process has few to spare.
void TestHttpServer::multipartParts()
{
    QFETCH(int, parts);
    LogCapture log;
    UploadEcho echo;
    HttpServerSettings s = baseSettings();
    s.maxThreads = 1;   // one handler thread, so the descriptors of threads stay put
    auto listener = start(s, &echo);
    {
        // A first connection makes the handler's thread and resources exist before counting, so
        // `before` already includes them.
        RawClient warmUp(listener->serverPort());
        QVERIFY(warmUp.waitConnected());
        warmUp.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
        QVERIFY(warmUp.waitClosed());
    }
    // Waits until the handler has finished with the warm-up connection before counting
    // descriptors.
    QTRY_VERIFY(log.contains("): disconnected"));
    log.clear();
    const int before = openDescriptors();

    QByteArray body;
    for (int i = 0; i < parts; ++i)
        body += "--B\r\nContent-Disposition: form-data; name=\"" + QByteArray::number(i) + "\"; filename=\"x\"\r\n\r\n\r\n";
    body += "--B--\r\n";
    // The body stays under maxMultiPartSize, so a 413 can only come from the number of parts.
    QVERIFY(body.size() < s.maxMultiPartSize);
    {
        RawClient client(listener->serverPort());
        QVERIFY(client.waitConnected());
        client.send("POST /upload HTTP/1.1\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                    "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Many parts take a while to parse, hence 20 s.
        QVERIFY(client.waitClosed(20000));
        if (parts > HttpRequest::MaxMultipartParts) {
            QCOMPARE(client.received, QByteArray(EntityTooLargeReply));
        } else {
            QVERIFY2(client.received.startsWith("HTTP/1.1 200"), client.received.left(200).constData());
            // Each empty upload echoes "index:0\n"; parameter lines carry "=" and never match.
            QCOMPARE(client.received.count(":0\n"), parts);
        }
    }
    QTRY_VERIFY(log.contains("): disconnected"));
    // Every descriptor opened for the parts has been closed again once the connection ends.
    QTRY_COMPARE(openDescriptors(), before);
}

void TestHttpServer::entityTooLarge_data()
{
    QTest::addColumn<QByteArray>("request");
    // With maxRequestSize at 300, the 400 filler bytes put the head over the limit.
    QTest::newRow("head over maxRequestSize")
        << QByteArray("GET /small.txt HTTP/1.1\r\nX-Big: " + QByteArray(400, 'b') + "\r\n\r\n");
    // Refused from the header alone, before any body arrives.
    QTest::newRow("announced body over maxRequestSize")
        << QByteArray("POST /small.txt HTTP/1.1\r\nContent-Length: 5000\r\n\r\n");
    // The refused body still arrives; the reply must not be lost to a reset.
    QTest::newRow("announced body over maxRequestSize, body sent")
        << QByteArray("POST /small.txt HTTP/1.1\r\nContent-Length: 400000\r\n\r\n" + QByteArray(400000, 'b'));
    // A request line without a protocol version is answered with the same 413 reply.
    QTest::newRow("request line of two words") << QByteArray("GET /small.txt\r\n\r\n");
}

void TestHttpServer::entityTooLarge()
{
    QFETCH(QByteArray, request);
    HttpServerSettings s = baseSettings();
    s.maxRequestSize = 300;
    auto listener = start(s);
    RawClient client(listener->serverPort());
    QVERIFY(client.waitConnected());
    client.send(request);
    // The refusal closes the connection, and the full reply must already be in `received`.
    QVERIFY(client.waitClosed());
    QCOMPARE(client.received, QByteArray(EntityTooLargeReply));
}

void TestHttpServer::tooManyConnections()
{
    LogCapture log;
    HttpServerSettings s = baseSettings();
    // Two handlers, so two idle connections take every one of them.
    s.maxThreads = 2;
    auto listener = start(s);
    const quint16 port = listener->serverPort();
    RawClient first(port), second(port);
    QVERIFY(first.waitConnected());
    QVERIFY(second.waitConnected());
    // Each connected client holds a handler even before sending anything.
    QTRY_COMPARE(listener->connectionPool()->size(), 2);

    RawClient third(port);
    QVERIFY(third.waitConnected());
    third.send("GET /small.txt HTTP/1.1\r\n\r\n");
    QVERIFY(third.waitClosed());
    QCOMPARE(third.received, QByteArray(TooManyConnectionsReply));
    QVERIFY(log.contains("HttpListener: Too many incoming connections"));

    // A real client reads the refusal too.
    const QString url = QStringLiteral("http://127.0.0.1:%1/small.txt").arg(port);
    // Without -f curl exits 0 on a 503 and prints the refusal body followed by the status code.
    const ProcessResult curl = runProcess("curl", {"-s", "-w", "|%{http_code}", url});
    QCOMPARE(curl.exitCode, 0);
    QCOMPARE(curl.out, QByteArray("Too many connections\r\n|503"));

    // The held connections still work, and once one ends its handler serves the next client.
    first.send("GET /small.txt HTTP/1.1\r\n\r\n");
    QVERIFY(first.waitFor([](const QByteArray &d) { return completeReplies(d) == 1; }));
    // Ending one held connection frees its handler for the next client.
    second.socket.disconnectFromHost();
    // Retried until a handler is free again and curl gets the file.
    QTRY_VERIFY_WITH_TIMEOUT(runProcess("curl", {"-s", url}).out == small, WaitMs);
    // The pool did not grow past maxThreads.
    QCOMPARE(listener->connectionPool()->size(), 2);
}

void TestHttpServer::cleanupRetiresIdleHandlers()
{
    LogCapture log;
    HttpServerSettings s = baseSettings();
    // One idle handler is kept; cleanup runs every 50 ms.
    s.minThreads = 1;
    s.cleanupInterval = 50;
    auto listener = start(s);
    auto clients = std::vector<std::unique_ptr<RawClient>>();
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(listener->serverPort()));
        QVERIFY(clients.back()->waitConnected());
    }
    QTRY_COMPARE(listener->connectionPool()->size(), 3);
    // Two end; the third stays busy and is never retired.
    clients[0]->socket.disconnectFromHost();
    clients[1]->socket.disconnectFromHost();
    // Three handlers, two idle: one busy plus one kept idle for minThreads leaves 2, so one was
    // removed.
    QTRY_COMPARE(listener->connectionPool()->size(), 2);
    QTRY_VERIFY(log.count("HttpConnectionHandlerPool: Removed connection handler") >= 1);
    clients[2]->send("GET /small.txt HTTP/1.1\r\n\r\n");
    QVERIFY(clients[2]->waitFor([](const QByteArray &d) { return completeReplies(d) == 1; }));
    clients[2]->socket.disconnectFromHost();
    // After the third ends, two are idle and one of them goes, leaving 1 and making 2 removals in
    // all.
    QTRY_COMPARE(listener->connectionPool()->size(), 1);
    QCOMPARE(log.count("HttpConnectionHandlerPool: Removed connection handler"), 2);
}

void TestHttpServer::throwingHandler()
{
    LogCapture log;
    ThrowingHandler handler;
    auto listener = start(baseSettings(), &handler);
    RawClient client(listener->serverPort());
    QVERIFY(client.waitConnected());
    client.send("GET / HTTP/1.1\r\n\r\n");
    QVERIFY(client.waitFor([](const QByteArray &d) { return completeReplies(d) == 1; }));
    // An empty 200 still carries the header set before the throw, and the connection stays open.
    QCOMPARE(client.received, QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Before: throw\r\n\r\n"));
    QVERIFY(log.contains("An uncatched exception occured in the request handler"));
}

void TestHttpServer::makeCertificate()
{
    // The key pair is made once per run and reused by tls and every tlsSettings row.
    if (QFile::exists(dir.path() + "/cert.pem"))
        return;
    const ProcessResult openssl = runProcess(
        "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.path() + "/key.pem", "-out",
                    dir.path() + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1", "-traditional"});
    if (openssl.exitCode != 0) // older tools know no -traditional; a PKCS#8 key is read as well
        runProcess("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.path() + "/key.pem",
                               "-out", dir.path() + "/cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"});
}

void TestHttpServer::tls()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    makeCertificate();
    QVERIFY(QFile::exists(dir.path() + "/cert.pem"));
    // Relative names are taken from the folder of the settings file.
    const QString ini = dir.path() + "/setting.ini";
    {
        // Scoped so the writer is destroyed and its file written before the reader opens it.
        QSettings writer(ini, QSettings::IniFormat);
        writer.beginGroup("docroot");
        writer.setValue("host", "127.0.0.1");
        writer.setValue("path", "www");
        writer.setValue("sslCertFile", "cert.pem");
        writer.setValue("sslKeyFile", "key.pem");
    }
    LogCapture log;
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup("docroot");
    StaticFileController files(&settings);
    // Port 0 again; certificate, key and document root come from the settings group.
    HttpListener listener(&settings, &files, 0);
    QVERIFY(listener.isListening());
    QVERIFY(log.contains("HttpConnectionHandlerPool: SSL settings loaded"));
    const QString url = QStringLiteral("https://127.0.0.1:%1/small.txt").arg(listener.serverPort());
    // Two runs: the second reuses the handler and its socket after a TLS session.
    for (int round = 0; round < 2; ++round) {
        // -k accepts the self-signed certificate; two URLs in one call fetch the file twice.
        const ProcessResult curl = runProcess("curl", {"-s", "-k", "-w", "|%{http_code}", url, url});
        QCOMPARE(curl.exitCode, 0);
        QCOMPARE(curl.out, small + "|200" + small + "|200");
    }
    // Plain HTTP on the TLS port gets no file.
    const ProcessResult plain = runProcess("curl", {"-s", "-m", "5", QString(url).replace("https", "http")});
    QVERIFY(!plain.out.contains(small));
    listener.close();
    QSettings(ini, QSettings::IniFormat).remove("docroot");
}

void TestHttpServer::tlsSettings_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("logLine");
    // With only one of the pair given, TLS stays off and nothing about it is logged.
    QTest::newRow("only the certificate: plain TCP, nothing logged") << "cert.pem" << "" << QString();
    QTest::newRow("only the key: plain TCP, nothing logged") << "" << "key.pem" << QString();
    QTest::newRow("missing certificate file") << "nocert.pem" << "key.pem"
                                              << "HttpConnectionHandlerPool: cannot open sslCertFile";
    QTest::newRow("missing key file") << "cert.pem" << "nokey.pem" << "HttpConnectionHandlerPool: cannot open sslKeyFile";
    QTest::newRow("certificate file without a certificate") << "www/small.txt" << "key.pem" << "holds no PEM certificate";
    QTest::newRow("key file without a key") << "cert.pem" << "www/small.txt" << "holds no unencrypted RSA private key";
    // /dev/zero would never end if read as a file; the server must refuse it as not regular.
    QTest::newRow("certificate /dev/zero") << "/dev/zero" << "key.pem"
                                           << "HttpConnectionHandlerPool: cannot open sslCertFile /dev/zero (not a regular file)";
    QTest::newRow("key is a folder") << "cert.pem" << "www" << "cannot open sslKeyFile " + dir.path() + "/www (not a regular file)";
    // On POSIX, opening a FIFO for reading waits for a writer, so the row would hang unless the
    // file is refused before it is read.
    QTest::newRow("key is a FIFO nobody writes") << "cert.pem" << "key.fifo" << "key.fifo (not a regular file)";
    // A valid certificate padded past MaxSslFileBytes, so only its size can refuse it.
    QTest::newRow("certificate over the size limit")
        << "big.pem" << "key.pem"
        << QStringLiteral("big.pem (larger than %1 bytes)").arg(HttpConnectionHandlerPool::MaxSslFileBytes);
}

void TestHttpServer::tlsSettings()
{
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(QString, logLine);
    makeCertificate();
    // The FIFO and the oversized certificate are created once and reused if they already exist.
    if (key.endsWith(".fifo") && !QFile::exists(dir.path() + '/' + key))
        QCOMPARE(QProcess::execute("mkfifo", {dir.path() + '/' + key}), 0);
    if (cert == "big.pem" && !QFile::exists(dir.path() + '/' + cert)) {
        // A real certificate first, so that only the size can refuse it.
        QFile source(dir.path() + "/cert.pem");
        QFile big(dir.path() + '/' + cert);
        QVERIFY(source.open(QIODevice::ReadOnly) && big.open(QIODevice::WriteOnly));
        // The real certificate followed by MaxSslFileBytes newlines, so the file is larger than
        // the limit by the certificate's size.
        big.write(source.readAll() + QByteArray(HttpConnectionHandlerPool::MaxSslFileBytes, '\n'));
    }
    // An empty name stays empty, meaning no file is set; an absolute path is kept as is; anything
    // else is taken from the temporary directory.
    auto inDir = [this](const QString &name) {
        return name.isEmpty() ? QString() : name.startsWith('/') ? name : dir.path() + '/' + name;
    };
    HttpServerSettings s = baseSettings();
    s.sslCertFile = inDir(cert);
    s.sslKeyFile = inDir(key);
    LogCapture log;
    auto listener = start(s);
    // No row of this table may enable TLS.
    QVERIFY(!listener->connectionPool()->isSslEnabled());
    QVERIFY(!log.contains("SSL settings loaded"));
    if (logLine.isEmpty())
        QVERIFY(!log.contains("ssl"));
    else
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
    // The server runs without TLS.
    const ProcessResult curl = runProcess("curl", {"-s", QStringLiteral("http://127.0.0.1:%1/small.txt").arg(listener->serverPort())});
    QCOMPARE(curl.out, small);
}

void TestHttpServer::portInUse()
{
    QTcpServer blocker;
    // Port 0 lets the blocker take a free port, which the listener is then told to use.
    QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
    LogCapture log;
    HttpServerSettings s = baseSettings();
    StaticFileController files(s);
    HttpListener listener(s, &files, blocker.serverPort());
    // A failed bind leaves the listener not listening instead of throwing.
    QVERIFY(!listener.isListening());
    QVERIFY(log.contains(QStringLiteral("HttpListener: Cannot bind on port %1: ").arg(blocker.serverPort())));
}

void TestHttpServer::settingsOutOfRange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The value each field ends up with: the parsed number when accepted, otherwise the one the
    // server falls back to.
    QTest::addColumn<qint64>("used");
    QTest::addColumn<bool>("warned");

    QTest::newRow("port 8080") << "port" << "8080" << qint64(8080) << false;
    QTest::newRow("port 65535") << "port" << "65535" << qint64(65535) << false;
    // Stored as a 16-bit port, -1 would become 65535.
    QTest::newRow("port -1 does not wrap to 65535") << "port" << "-1" << qint64(80) << true;
    // 70000 minus 65536 is the wrapped 4464 the server must not use.
    QTest::newRow("port 70000 does not wrap to 4464") << "port" << "70000" << qint64(80) << true;
    QTest::newRow("port 0 is no port") << "port" << "0" << qint64(80) << true;
    QTest::newRow("port abc is no random port") << "port" << "abc" << qint64(80) << true;
    QTest::newRow("readTimeout 1") << "readTimeout" << "1" << qint64(1) << false;
    QTest::newRow("readTimeout 0 would close every connection unanswered")
        << "readTimeout" << "0" << qint64(10000) << true;
    QTest::newRow("readTimeout -1 would disable every time-out") << "readTimeout" << "-1" << qint64(10000) << true;
    QTest::newRow("readTimeout not a number") << "readTimeout" << "soon" << qint64(10000) << true;
    QTest::newRow("readTimeout beyond an int") << "readTimeout" << "9999999999" << qint64(10000) << true;
    QTest::newRow("cleanupInterval 0 would spin") << "cleanupInterval" << "0" << qint64(1000) << true;
    QTest::newRow("cleanupInterval -5") << "cleanupInterval" << "-5" << qint64(1000) << true;
    QTest::newRow("maxThreads 0 would refuse everything") << "maxThreads" << "0" << qint64(100) << true;
    // Zero idle handlers is accepted, while -1 below falls back to 1.
    QTest::newRow("minThreads 0 keeps no idle handler") << "minThreads" << "0" << qint64(0) << false;
    QTest::newRow("minThreads -1") << "minThreads" << "-1" << qint64(1) << true;
    QTest::newRow("maxRequestSize 0 is allowed") << "maxRequestSize" << "0" << qint64(0) << false;
    QTest::newRow("maxRequestSize -1") << "maxRequestSize" << "-1" << qint64(16000) << true;
    QTest::newRow("maxMultiPartSize -1") << "maxMultiPartSize" << "-1" << qint64(1000000) << true;
    QTest::newRow("maxCachedFileSize -1") << "maxCachedFileSize" << "-1" << qint64(65536) << true;
    QTest::newRow("cacheSize -1") << "cacheSize" << "-1" << qint64(1000000) << true;
    QTest::newRow("cacheTime 0 means no limit") << "cacheTime" << "0" << qint64(0) << false;
    QTest::newRow("cacheTime -1") << "cacheTime" << "-1" << qint64(60000) << true;
    QTest::newRow("maxAge -1") << "maxAge" << "-1" << qint64(60000) << true;
}

void TestHttpServer::settingsOutOfRange()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(qint64, used);
    QFETCH(bool, warned);

    // A file of its own per row: QSettings caches files by name, size and time.
    static int row = 0;
    const QString ini = dir.path() + QStringLiteral("/range%1.ini").arg(++row);
    {
        // Written as text, the way a hand-edited file holds it.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[docroot]\n" + key.toLatin1() + '=' + value.toLatin1() + '\n');
    }
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup("docroot");
    LogCapture log;
    // The port is not part of HttpServerSettings and is read through portFromSettings.
    const HttpServerSettings s = HttpServerSettings::fromSettings(settings);
    const QHash<QString, qint64> fields{
        {"port", HttpServerSettings::portFromSettings(settings)},
        {"readTimeout", s.readTimeout},
        {"cleanupInterval", s.cleanupInterval},
        {"maxThreads", s.maxThreads},
        {"minThreads", s.minThreads},
        {"maxRequestSize", s.maxRequestSize},
        {"maxMultiPartSize", s.maxMultiPartSize},
        {"maxCachedFileSize", s.maxCachedFileSize},
        {"cacheSize", s.cacheSize},
        {"cacheTime", s.cacheTime},
        {"maxAge", s.maxAge}};
    // Picks the field named by this row's key.
    QCOMPARE(fields.value(key), used);
    const QString warning = QStringLiteral("HttpServerSettings: %1=%2 ").arg(key, value);
    // The warning names the key and the raw text, and appears exactly once for a rejected value.
    QCOMPARE(log.count(warning), warned ? 1 : 0);
    if (warned)
        QVERIFY2(log.contains(QStringLiteral("using %1").arg(used)), qPrintable(log.lines().join('\n')));
}

void TestHttpServer::listenerPortOutOfRange_data()
{
    QTest::addColumn<int>("port");
    QTest::newRow("-1") << -1;
    QTest::newRow("70000") << 70000;
}

void TestHttpServer::listenerPortOutOfRange()
{
    QFETCH(int, port);
    LogCapture log;
    HttpServerSettings s = baseSettings();
    StaticFileController files(s);
    // The port passed to the constructor is checked the same way as the one from a settings file.
    HttpListener listener(s, &files, port);
    QVERIFY(log.contains(QStringLiteral("HttpListener: port %1 is outside 1-65535; using 80").arg(port)));
    // Bound or not (port 80 needs the rights), it is port 80 and no wrapped one.
    QVERIFY2(log.contains("Listening on port 80") || log.contains("Cannot bind on port 80:"),
             qPrintable(log.lines().join('\n')));
}

void TestHttpServer::noHostMeansAnyIPv4()
{
    HttpServerSettings s = baseSettings();
    // An empty host must bind QHostAddress::Any, checked below, and still be reachable on
    // 127.0.0.1.
    s.host.clear();
    auto listener = start(s);
    QVERIFY(listener->isListening());
    QCOMPARE(listener->serverAddress(), QHostAddress(QHostAddress::Any));
    const ProcessResult curl = runProcess("curl", {"-s", QStringLiteral("http://127.0.0.1:%1/small.txt").arg(listener->serverPort())});
    QCOMPARE(curl.out, small);
}

void TestHttpServer::closeLogs()
{
    LogCapture log;
    {
        auto listener = start(baseSettings());
        QVERIFY(log.contains(QStringLiteral("HttpListener: Listening on port %1").arg(listener->serverPort())));
        // An explicit close, then destruction at the end of the scope: "closed" is expected from
        // both, and "destroyed" as the last line.
        listener->close();
        QVERIFY(!listener->isListening());
        // Closing drops the connection pool, so connectionPool() returns null afterwards.
        QVERIFY(!listener->connectionPool());
    }
    QCOMPARE(log.count("HttpListener: closed"), 2);
    QCOMPARE(log.lines().last(), QStringLiteral("HttpListener: destroyed"));
}

// A client that requests a large file and stops reading is dropped once it
// has taken nothing for "readTimeout" milliseconds.
void TestHttpServer::stalledReaderIsDropped()
{
    LogCapture log;
    HttpServerSettings s = baseSettings();
    s.readTimeout = 300;
    auto listener = start(s);
    RawClient client(listener->serverPort());
    // A 1024-byte read buffer stops the client socket from taking more from the system, so the
    // server's writes back up.
    client.socket.setReadBufferSize(1024);
    QVERIFY(client.waitConnected());
    client.send("GET /music/big.bin HTTP/1.1\r\n\r\n");
    // The stall must first fill the system buffers before the 300 ms time-out can start, hence 10
    // s.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("): disconnected"), 10000);
    // The disconnect line must come from a connection handler.
    QVERIFY(log.contains("HttpConnectionHandler"));
}

// A reply that ends by closing the connection reaches a slow reader in full,
// also on the second connection of a reused handler. Small parts leave the
// writer's queue full when the reply ends.
void TestHttpServer::closingReplyArrivesWhole()
{
    LogCapture log;
    SmallParts parts;
    HttpServerSettings s = baseSettings();
    // One handler, so the second round runs on the handler the first round used.
    s.maxThreads = 1;
    auto listener = start(s, &parts);
    for (int round = 0; round < 2; ++round) {
        RawClient client(listener->serverPort());
        client.socket.setReadBufferSize(64 * 1024);
        QVERIFY(client.waitConnected());
        // A fixed receive window keeps the system from buffering the whole body.
        client.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        // An HTTP/1.0 request with a reply of no length: the close marks the end of the body.
        client.send("GET / HTTP/1.0\r\n\r\n");
        QVERIFY(client.waitClosed(30000));
        const int bodyAt = client.received.indexOf("\r\n\r\n") + 4;
        // Every one of the 4,000,000 bytes must arrive before the close.
        QCOMPARE(client.received.size() - bodyAt, SmallParts::TotalBytes);
        // The one handler is idle again before the next connection comes.
        QTRY_COMPARE(log.count("): disconnected"), round + 1);
    }
}

void TestHttpServer::shutdownWithStalledClient()
{
    HttpServerSettings s = baseSettings();
    // 60 s, so during the test only shutdown can end the stalled reply.
    s.readTimeout = 60000;
    auto listener = start(s);
    RawClient client(listener->serverPort());
    client.socket.setReadBufferSize(1024);
    QVERIFY(client.waitConnected());
    client.send("GET /music/big.bin HTTP/1.1\r\n\r\n");
    // Once the headers have arrived, the handler is busy sending the 48 MiB body.
    QVERIFY(client.waitFor([](const QByteArray &d) { return d.contains("\r\n\r\n"); }));
    QElapsedTimer timer;
    timer.start();
    // Destroying the listener must end the blocked handler within 2 s.
    listener.reset();
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

void TestHttpServer::socketSetupFailure()
{
    LogCapture log;
    StaticFileController files(baseSettings());
    // A handler built directly, with nothing behind its third argument.
    HttpConnectionHandler handler(baseSettings(), &files, nullptr);
    // Marked busy before the hand-over so the test can see it become idle after the failure.
    handler.markBusy();
    // Descriptor -1 cannot be attached to a socket; queued, the call runs from the event loop.
    QVERIFY(QMetaObject::invokeMethod(&handler, "handleConnection", Qt::QueuedConnection,
                                      Q_ARG(tSocketDescriptor, tSocketDescriptor(-1))));
    // The failed setup must leave the handler idle again.
    QTRY_VERIFY(!handler.isBusy());
    QVERIFY(log.contains("cannot initialize socket"));
}

void TestHttpServer::cutOffUploadLeavesNoFile()
{
    // Temporary files may be unnamed, so they are found among the open ones.
    const QString temp = QDir::tempPath();
    // Lists open descriptors whose link target lies in the temporary folder, plus every named file
    // there.
    auto leftovers = [&] {
        QStringList open;
        for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
            if (fd.symLinkTarget().startsWith(temp) || QFile::symLinkTarget(fd.filePath()).startsWith(temp))
                open.append(fd.symLinkTarget());
        }
        return open + QDir(temp).entryList(QDir::Files);
    };
    // The temporary folder must start with no files and no open temporary files.
    QCOMPARE(leftovers(), QStringList());
    LogCapture log;
    UploadEcho echo;
    auto listener = start(baseSettings(), &echo);
    RawClient client(listener->serverPort());
    QVERIFY(client.waitConnected());
    // Announces 100000 bytes but sends only the 5000-byte start of the file part, so the upload is
    // in progress.
    client.send("POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=xyz\r\n"
                "Content-Length: 100000\r\n\r\n--xyz\r\nContent-Disposition: form-data; name=\"f\"; "
                "filename=\"a.bin\"\r\n\r\n" + QByteArray(5000, 'u'));
    // Exactly one temporary file exists while the upload is cut short.
    QTRY_COMPARE(leftovers().size(), 1);
    // abort resets the connection instead of closing it in order.
    client.socket.abort();
    QTRY_VERIFY(log.contains("): disconnected"));
    // After the disconnect no temporary file is left, named or open.
    QTRY_COMPARE(leftovers(), QStringList());
}

// The peer resets the connection while the handler waits to write: the
// socket reports the disconnection inside that wait, and the request must
// still stand until the handler returns.
void TestHttpServer::requestOutlivesPeerGoneMidReply()
{
    LogCapture log;
    RequestAfterCutOff handler;
    auto listener = start(baseSettings(), &handler);
    RawClient client(listener->serverPort());
    // A small read buffer and a 4096-byte receive window make the server's writes stall early.
    client.socket.setReadBufferSize(1024);
    QVERIFY(client.waitConnected());
    client.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    client.send("GET /cut/here HTTP/1.1\r\n\r\n");
    // The first reply bytes mean the handler is inside its write loop.
    QVERIFY(client.waitFor([](const QByteArray &received) { return !received.isEmpty(); }));
    // Unread bytes left behind make the close a reset.
    client.socket.abort();
    // The handler has returned from service and stored the path it read after the reset.
    QTRY_VERIFY_WITH_TIMEOUT(handler.path().has_value(), 10000);
    QCOMPARE(*handler.path(), QByteArray("/cut/here"));
    QTRY_VERIFY(log.contains("): disconnected"));
}

// A connection handed over while the handler is still busy, and never taken
// over because the server stops, is closed rather than left open.
void TestHttpServer::queuedHandOverIsClosedAtShutdown()
{
    // Keeps the raw descriptors without wrapping them in sockets, so they can be handed straight
    // to a connection handler.
    struct Acceptor : QTcpServer
    {
        QList<qintptr> descriptors;
        void incomingConnection(qintptr descriptor) override { descriptors.append(descriptor); }
    } acceptor;
    QVERIFY(acceptor.listen(QHostAddress::LocalHost, 0));
    RawClient first(acceptor.serverPort()), second(acceptor.serverPort());
    QVERIFY(first.waitConnected());
    QVERIFY(second.waitConnected());
    QTRY_COMPARE(acceptor.descriptors.size(), 2);

    QSemaphore entered, release;
    BlockingHandler blocking(entered, release);
    auto handler = std::make_unique<HttpConnectionHandler>(baseSettings(), &blocking, nullptr);
    // Marked busy as the pool would before handing over a connection.
    handler->markBusy();
    handler->handOver(acceptor.descriptors.at(0));
    first.send("GET / HTTP/1.1\r\n\r\n");
    // Waits until the first connection's request has reached the blocking service.
    QVERIFY(QTest::qWaitFor([&] { return entered.tryAcquire(); }, WaitMs));
    // Handed over while the handler is still blocked in service, so this connection is only
    // queued.
    handler->handOver(acceptor.descriptors.at(1));
    // Let the blocked reply end only once the handler is being destroyed.
    std::thread releaser([&] {
        // The release comes from another thread because the main thread is inside reset()
        // meanwhile; 200 ms gives the destruction time to begin.
        QThread::msleep(200);
        release.release();
    });
    handler.reset();
    releaser.join();
    // The queued connection is closed by the server when the handler is destroyed.
    QVERIFY(second.waitClosed());
}

void TestHttpServer::serveFolderExample()
{
    const QString ini = dir.path() + "/example.ini";
    {
        QSettings writer(ini, QSettings::IniFormat);
        writer.setValue("docroot/path", "www");
        writer.setValue("docroot/host", "127.0.0.1");
    }
    QProcess server;
    // The example program found next to the test binary, given the ini file and port 0.
    server.start(QCoreApplication::applicationDirPath() + "/serve_folder", {ini, "0"});
    // Its first output line announces the chosen port.
    QVERIFY(QTest::qWaitFor([&] { return server.canReadLine(); }, ServeFolderWaitMs));
    const QByteArray line = server.readLine().trimmed();
    QVERIFY2(line.startsWith("listening on port "), line.constData());
    // 18 is the length of "listening on port ", so the rest of the line is the port number.
    const QString url = QStringLiteral("http://127.0.0.1:%1/small.txt").arg(QString::fromLatin1(line.mid(18)));
    QCOMPARE(runProcess("curl", {"-s", url}).out, small);
    // terminate asks the program to stop, and exit code 0 is expected afterwards.
    server.terminate();
    QVERIFY(QTest::qWaitFor([&] { return server.state() == QProcess::NotRunning; }, ServeFolderWaitMs));
    QCOMPARE(server.exitCode(), 0);
}

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because
// TestHttpServer is declared with Q_OBJECT in this file.
QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
