/*
 * Drives a FakeDevice through raw sockets, curl and the request helpers, checking that it answers
 * exactly as scripted. A fixture starts the device on this program's loopback address with
 * certificates from a TestPki made once in initTestCase, and init clears the device before each
 * row. Peer is a bare socket that collects every byte until the device closes, so head and body
 * can be compared byte for byte. exchange sends one plain request on port 80, connectTls opens
 * port 443 with an optional client set, and runCurl waits for curl while events keep flowing, so
 * the device in this thread can answer.
 */
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "fakedevice.h"
#include "fakedeviceconnection.h"
#include "fakedevicefixture.h"
#include "requestreader.h"
#include "testwaits.h"

// Lets Reply serve as a column type of the data-driven tests.
Q_DECLARE_METATYPE(fake::Reply)

using fake::FakeDevice;
using fake::Reply;

namespace {
// A raw peer: what it wrote is exactly what the device gets.
struct Peer
{
    // Peer must stay where it was made, since the lambdas below capture this. The socket is their
    // context object, so they are disconnected when it is destroyed.
    std::unique_ptr<QSslSocket> socket = std::make_unique<QSslSocket>();
    QByteArray received;
    bool closed = false;

    Peer()
    {
        QObject::connect(socket.get(), &QSslSocket::readyRead, socket.get(), [this] { received += socket->readAll(); });
        // Bytes still buffered at disconnect are read before closed is set, so a test that waits
        // on closed sees the whole reply.
        QObject::connect(socket.get(), &QSslSocket::disconnected, socket.get(), [this] {
            if (socket->bytesAvailable() > 0)
                received += socket->readAll();
            closed = true;
        });
    }
    // Reaches up to and including the last header line's CRLF, so a test can search for CRLF +
    // line + CRLF; body() starts after the blank line.
    QByteArray head() const { return received.left(received.indexOf("\r\n\r\n") + 2); }
    QByteArray body() const { return received.mid(received.indexOf("\r\n\r\n") + 4); }
};

// Connection: close asks the device to end the connection after its answer, which is what exchange
// waits for.
QByteArray get(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: device\r\nConnection: close\r\n\r\n";
}

// Takes the Reply by value and returns the changed copy, so a data row can build a variant of a
// factory reply inline.
Reply withMode(Reply r, Reply::Mode mode)
{
    r.mode = mode;
    return r;
}

Reply withHeader(Reply r, const QByteArray &name, const QByteArray &value)
{
    r.headers.append(qMakePair(name, value));
    return r;
}
}

class TestFakeDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void answers_data();
    void answers();
    void noAnswerLeavesConnectionOpen();
    void lateAnswerAfterPeerGaveUp();
    void endlessBodyUntilPeerLeaves_data();
    void endlessBodyUntilPeerLeaves();
    void requestAsOnTheWire_data();
    void requestAsOnTheWire();
    void curlTransfers_data();
    void curlTransfers();
    void https_data();
    void https();
    void readerTakesAnySplit();
    void formPart_data();
    void formPart();

private:
    void exchange(Peer &peer, const QByteArray &request);
    void connectTls(Peer &peer, int certSet);
    bool runCurl(const QStringList &arguments, QByteArray *output = nullptr);

    // Holds the pki folder and, in the escape row, the file that lies outside the data folder.
    QTemporaryDir dir;
    fake::TestPki pki;
    // Serves on the address that TestHost fixes for this program.
    fake::FakeDeviceFixture device{fake::TestHost::FakeDevice};
};

void TestFakeDevice::initTestCase()
{
    QVERIFY(dir.isValid());
    QString error;
    QVERIFY2(pki.generate(dir.filePath(QStringLiteral("pki")), &error), qPrintable(error));
    // A device that cannot start skips the whole test case with the fixture's reason instead of
    // failing each test.
    if (!device.start(&pki))
        QSKIP(device.startError());
}

void TestFakeDevice::init()
{
    // Runs before every row, so each row starts from a cleared device.
    device.clear();
}

void TestFakeDevice::cleanupTestCase()
{
    device.stop();
}

// Plain HTTP on port 80; it returns once the device has closed the connection, so received then
// holds the complete reply. A failed check here only leaves this helper.
void TestFakeDevice::exchange(Peer &peer, const QByteArray &request)
{
    peer.socket->connectToHost(device->address(), 80);
    QVERIFY(peer.socket->waitForConnected(RequestWaitMs));
    peer.socket->write(request);
    QTRY_VERIFY_WITH_TIMEOUT(peer.closed, RequestWaitMs);
}

void TestFakeDevice::answers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("headLine");       // a line the head must hold, empty for none
    QTest::addColumn<QByteArray>("absentHeader");   // a header the head must not hold
    QTest::addColumn<QByteArray>("body");

    const QByteArray ok("HTTP/1.1 200 OK");
    // With replies for "get" and "getStatus" set in answers(), getStatusEx starts with both and
    // must get the longer prefix's reply: "long", with Content-Length 4.
    QTest::newRow("longest prefix wins") << QByteArray("getStatusEx") << Reply::ok("long")
                                         << ok << QByteArray("Content-Length: 4") << QByteArray() << QByteArray("long");
    // noSuchCommand matches neither prefix; the device still answers 200, with the refusal text as
    // the body.
    QTest::newRow("unknown command: 200 with the refusal text")
        << QByteArray("noSuchCommand") << Reply() << ok << QByteArray() << QByteArray() << QByteArray("unknown command");
    QTest::newRow("scripted status and extra header")
        << QByteArray("getStatusEx") << withHeader(Reply::withStatus(302), "Location", "/x")
        << QByteArray("HTTP/1.1 302 Found") << QByteArray("Location: /x") << QByteArray() << QByteArray();
    // Content-Length announces all 10 bytes, but the connection ends after 5, giving "01234".
    QTest::newRow("closed mid-body: half of the announced length")
        << QByteArray("getStatusEx") << withMode(Reply::ok("0123456789"), Reply::CloseMidBody)
        << ok << QByteArray("Content-Length: 10") << QByteArray() << QByteArray("01234");
    // A header given with an empty value removes the device's own Content-Length, so the body is
    // delimited only by the close.
    QTest::newRow("empty header value drops it: body ends with the connection")
        << QByteArray("getStatusEx") << withHeader(Reply::ok("until close"), "Content-Length", QByteArray())
        << ok << QByteArray("Connection: close") << QByteArray("Content-Length") << QByteArray("until close");
    // "abcd" goes out as two 2-byte chunks and then the zero-length last chunk, with no
    // Content-Length.
    QTest::newRow("chunked body")
        << QByteArray("getStatusEx") << withMode(Reply::ok("abcd"), Reply::Chunked)
        << ok << QByteArray("Transfer-Encoding: chunked") << QByteArray("Content-Length")
        << QByteArray("2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n");
    QTest::newRow("paced body: whole, with its length")
        << QByteArray("getStatusEx") << Reply::paced("0123456789", 3, 5)
        << ok << QByteArray("Content-Length: 10") << QByteArray() << QByteArray("0123456789");
    QTest::newRow("paced body as fast as the peer reads")
        << QByteArray("getStatusEx") << Reply::paced("0123456789", 4, 0)
        << ok << QByteArray("Content-Length: 10") << QByteArray() << QByteArray("0123456789");
    // An empty statusLine marks a row where the peer must receive no byte at all.
    QTest::newRow("closed at once: nothing at all")
        << QByteArray("getStatusEx") << withMode(Reply(), Reply::CloseAtOnce)
        << QByteArray() << QByteArray() << QByteArray() << QByteArray();
}

void TestFakeDevice::answers()
{
    QFETCH(QByteArray, command);
    QFETCH(Reply, reply);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, headLine);
    QFETCH(QByteArray, absentHeader);
    QFETCH(QByteArray, body);

    // Two overlapping prefixes surround every row's command, and only getStatus carries the row's
    // reply.
    device->setCommandReply("get", Reply::ok("short prefix"));
    device->setCommandReply("getStatus", reply);
    Peer peer;
    exchange(peer, get("/httpapi.asp?command=" + command));
    if (statusLine.isEmpty()) {
        QVERIFY(peer.received.isEmpty());
    } else {
        QVERIFY2(peer.head().startsWith(statusLine + "\r\n"), peer.head().constData());
        if (!headLine.isEmpty())
            QVERIFY2(peer.head().contains("\r\n" + headLine + "\r\n"), peer.head().constData());
        if (!absentHeader.isEmpty())
            QVERIFY2(!peer.head().contains("\r\n" + absentHeader + ":"), peer.head().constData());
        QCOMPARE(peer.body(), body);
    }
    // Each row sends exactly one command, and the device must record it as sent.
    QCOMPARE(device->commands(), QList<QByteArray>{command});
}

void TestFakeDevice::noAnswerLeavesConnectionOpen()
{
    device->setCommandReply("quiet", Reply::silent());
    device->setCommandReply("loud", Reply::ok("here"));
    Peer quiet;
    quiet.socket->connectToHost(device->address(), 80);
    QVERIFY(quiet.socket->waitForConnected(RequestWaitMs));
    quiet.socket->write(get("/httpapi.asp?command=quiet"));
    // Waits until the device has read the quiet request, so its silence below shows a held reply
    // rather than a request that has not arrived yet.
    QTRY_COMPARE_WITH_TIMEOUT(device->requests().size(), 1, RequestWaitMs);

    // Another peer is served meanwhile; the quiet one still has nothing.
    Peer loud;
    exchange(loud, get("/httpapi.asp?command=loud"));
    QCOMPARE(loud.body(), QByteArray("here"));
    // The silent reply leaves the first connection open and empty while the second is served in
    // full.
    QVERIFY(quiet.received.isEmpty());
    QVERIFY(!quiet.closed);
}

void TestFakeDevice::lateAnswerAfterPeerGaveUp()
{
    Reply late = Reply::ok("late");
    // The reply waits 200 ms, and the peer aborts during that wait.
    late.delayMs = 200;
    device->setCommandReply("slow", late);
    {
        Peer peer;
        peer.socket->connectToHost(device->address(), 80);
        QVERIFY(peer.socket->waitForConnected(RequestWaitMs));
        peer.socket->write(get("/httpapi.asp?command=slow"));
        QTRY_COMPARE_WITH_TIMEOUT(device->requests().size(), 1, RequestWaitMs);
        peer.socket->abort();
    }
    // The answer goes into the closed connection, which then goes away.
    QTRY_VERIFY_WITH_TIMEOUT(device->findChildren<fake::FakeDeviceConnection *>().isEmpty(), RequestWaitMs);
    Peer next;
    // A later request for the same command still gets its reply, so writing into an aborted
    // connection leaves the device serving.
    exchange(next, get("/httpapi.asp?command=slow"));
    QCOMPARE(next.body(), QByteArray("late"));
}

void TestFakeDevice::endlessBodyUntilPeerLeaves_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("as fast as the peer reads") << 0;
    QTest::newRow("a piece at a time") << 5;
}

void TestFakeDevice::endlessBodyUntilPeerLeaves()
{
    QFETCH(int, intervalMs);
    device->setCommandReply("flood", Reply::endless("abc", 2, intervalMs));
    // A paced stream only needs 30 bytes to show that it keeps going. An unpaced one must exceed
    // three StreamChunk pieces, showing that the stream is refilled and not sent just once.
    const qsizetype wanted = intervalMs > 0 ? 30 : 3 * fake::FakeDeviceConnection::StreamChunk;
    {
        Peer peer;
        peer.socket->connectToHost(device->address(), 80);
        QVERIFY(peer.socket->waitForConnected(RequestWaitMs));
        peer.socket->write(get("/httpapi.asp?command=flood"));
        QTRY_VERIFY_WITH_TIMEOUT(peer.body().size() >= wanted, RequestWaitMs);
        QVERIFY2(!peer.head().contains("Content-Length"), peer.head().constData());
        // The repeated unit appears back to back from the first byte, and a body with no end
        // carries no Content-Length.
        QVERIFY(peer.body().startsWith("abcabcabc"));
        QVERIFY(!peer.closed);
        peer.socket->abort();
    }
    // After the abort, every connection object of the device must go away, so the endless writer
    // stops along with its peer.
    QTRY_VERIFY_WITH_TIMEOUT(device->findChildren<fake::FakeDeviceConnection *>().isEmpty(), RequestWaitMs);
}

void TestFakeDevice::requestAsOnTheWire_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("body");

    // The fragment and %41 are neither removed nor decoded, in the target or in the command: the
    // command is "a#b%41".
    QTest::newRow("hash and percent stay undecoded")
        << get("/httpapi.asp?command=a#b%41") << QByteArray("GET") << QByteArray("/httpapi.asp?command=a#b%41")
        << QByteArray("a#b%41") << QByteArray();
    // 19 is the length of "command=getStatusEx": 8 for "command=" and 11 for the name.
    QTest::newRow("form POST carries the command in its body")
        << QByteArray("POST /httpapi.asp HTTP/1.1\r\nContent-Length: 19\r\n\r\ncommand=getStatusEx")
        << QByteArray("POST") << QByteArray("/httpapi.asp") << QByteArray("getStatusEx")
        << QByteArray("command=getStatusEx");
    // The command comes from the query of a POST too, and the body stays empty.
    QTest::newRow("POST with a query keeps it in the target")
        << QByteArray("POST /httpapi.asp?command=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
        << QByteArray("POST") << QByteArray("/httpapi.asp?command=x") << QByteArray("x") << QByteArray();
    // On another path, the same parameter yields no command.
    QTest::newRow("another path has no command")
        << get("/goform/getXoKillProcess?command=x") << QByteArray("GET")
        << QByteArray("/goform/getXoKillProcess?command=x") << QByteArray() << QByteArray();
}

void TestFakeDevice::requestAsOnTheWire()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, body);

    // requestReceived must fire once for the one recorded request.
    QSignalSpy announced(device.get(), &FakeDevice::requestReceived);
    Peer peer;
    exchange(peer, request);
    QCOMPARE(device->requests().size(), 1);
    QCOMPARE(announced.size(), 1);
    const fake::Request r = device->requests().first();
    QCOMPARE(r.method, method);
    QCOMPARE(r.target, target);
    QCOMPARE(r.command(), command);
    QCOMPARE(r.body, body);
    // Port 80 is plain, so the request has no TLS and no client set (-1).
    QVERIFY(!r.tls);
    QCOMPARE(r.clientCertSet, -1);
}

bool TestFakeDevice::runCurl(const QStringList &arguments, QByteArray *output)
{
    QProcess curl;
    // -s keeps progress text out of the captured output, and --path-as-is makes curl send ".."
    // segments as written, which the escape row needs.
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--path-as-is")} + arguments);
    // A missing curl fails here. The end is awaited in a lambda, because the QTRY macro returns
    // nothing on failure and runCurl returns bool.
    if (!curl.waitForStarted())
        return false;
    // The device answers in this thread: wait without blocking its events.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, ProcessWaitMs); }();
    if (output)
        *output = curl.readAllStandardOutput();
    // Success means curl exited normally with code 0. An HTTP error status alone does not make
    // curl fail here, so the escape row reads the status code through -w.
    return curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

void TestFakeDevice::curlTransfers_data()
{
    QTest::addColumn<QString>("kind");

    // Large enough for curl's "Expect: 100-continue" and for streaming in pieces.
    QTest::newRow("multipart upload keeps the sendfile bytes") << QStringLiteral("upload");
    QTest::newRow("file of the data folder is streamed") << QStringLiteral("folder");
    QTest::newRow("scripted data file") << QStringLiteral("scripted");
    QTest::newRow("a name leaving the data folder is refused") << QStringLiteral("escape");
}

void TestFakeDevice::curlTransfers()
{
    QFETCH(QString, kind);
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        QSKIP("curl is not installed");

    QByteArray content;
    // 3 * 1024 * 1024 / 16 = 196608 lines, each of 14 hex digits plus CRLF (16 bytes), make
    // exactly 3 MiB; for i = 10 the line is 0000000000000a.
    for (int i = 0; i < 3 * 1024 * 1024 / 16; ++i)
        content += QByteArray::number(i, 16).rightJustified(14, '0') + "\r\n";
    // The 9-byte tail holds a NUL, a CRLF and "--tail", so the file ends with a zero byte and with
    // text that looks like the start of a multipart delimiter.
    content += QByteArray("\0\r\n--tail", 9);
    QTemporaryDir data;
    QFile file(data.filePath(QStringLiteral("image.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Points the device's data folder at the temporary one holding image.bin; every row resets it
    // at the end.
    device->setDataDirectory(data.path());
    const QString base = QStringLiteral("http://%1").arg(device->address().toString());

    QByteArray out;
    if (kind == QLatin1String("upload")) {
        QVERIFY(runCurl({QStringLiteral("-F"), QStringLiteral("sendfile=@") + file.fileName(),
                         base + QStringLiteral("/cgi-bin/upload.cgi")}, &out));
        QCOMPARE(out, QByteArray("OK"));
        QCOMPARE(device->lastUploadName(), QByteArray("image.bin"));
        // The device records the uploaded file name and its bytes, and both must match what curl
        // sent as the sendfile field.
        QVERIFY(device->lastUploadData() == content);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(runCurl({base + QStringLiteral("/data/image.bin")}, &out));
        QVERIFY(out == content);
    } else if (kind == QLatin1String("scripted")) {
        // A scripted data file takes precedence over the file on disk with the same name.
        device->setDataFile("image.bin", "scripted");
        QVERIFY(runCurl({base + QStringLiteral("/data/image.bin")}, &out));
        QCOMPARE(out, QByteArray("scripted"));
    } else {
        QFile secret(dir.filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        // The data folder becomes the pki folder, so ".." from it reaches dir/secret. The %2F is
        // an encoded slash that curl sends unchanged, and the device must answer 404 instead of
        // the file.
        device->setDataDirectory(dir.filePath(QStringLiteral("pki")));
        QVERIFY(runCurl({QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                         base + QStringLiteral("/data/..%2Fsecret")}, &out));
        // -w appends the status code after whatever body came back, so the output ends with 404.
        QVERIFY2(out.endsWith("404"), out.constData());
    }
    // Resets the data folder, since the device outlives the row.
    device->setDataDirectory(QString());
}

void TestFakeDevice::connectTls(Peer &peer, int certSet)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(pki.caCert));
    if (certSet >= 0) {
        // value(0) takes the first certificate in the file, which is the client's own even for set
        // 1, whose file also holds the CA.
        config.setLocalCertificate(QSslCertificate::fromPath(pki.clientCert[certSet]).value(0));
        QFile key(pki.clientKey[certSet]);
        QVERIFY(key.open(QIODevice::ReadOnly));
        // Keys made by issue are unencrypted RSA, so they load without a passphrase.
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    }
    peer.socket->setSslConfiguration(config);
    // The server certificate names every loopback address a test may use.
    peer.socket->connectToHostEncrypted(device->address().toString(), 443);
    // Returns when the handshake has finished or the device has closed; the caller judges which of
    // the two happened.
    QTRY_VERIFY_WITH_TIMEOUT(peer.socket->isEncrypted() || peer.closed, RequestWaitMs);
}

void TestFakeDevice::https_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("presented");
    QTest::addColumn<bool>("answered");

    // The policy is stored as an int and cast back in https(). presented is the client set
    // offered, or -1 for none.
    QTest::newRow("set 0 is recognised") << int(FakeDevice::AcceptAny) << 0 << true;
    QTest::newRow("set 1 (two certificates in its file) is recognised") << int(FakeDevice::AcceptAny) << 1 << true;
    QTest::newRow("no certificate is seen as none") << int(FakeDevice::AcceptAny) << -1 << true;
    QTest::newRow("the accepted set is answered") << int(FakeDevice::AcceptSet1) << 1 << true;
    // AcceptSet1 refuses set 0 even though set 0 chains to the same CA.
    QTest::newRow("another set is refused") << int(FakeDevice::AcceptSet1) << 0 << false;
    QTest::newRow("no certificate where one set is demanded") << int(FakeDevice::AcceptSet0) << -1 << false;
    QTest::newRow("refusing all") << int(FakeDevice::AcceptNone) << 0 << false;
}

void TestFakeDevice::https()
{
    QFETCH(int, policy);
    QFETCH(int, presented);
    QFETCH(bool, answered);

    // The policy decides after the handshake which client set is answered, since TlsServer ignores
    // certificate errors during it.
    device->setHttpsCertPolicy(FakeDevice::CertPolicy(policy));
    device->setCommandReply("getStatusEx", Reply::ok("{}"));
    Peer peer;
    connectTls(peer, presented);
    // A check failing inside connectTls only returns from that helper, so the test has to stop
    // here itself.
    if (QTest::currentTestFailed())
        return;
    // A refused peer may see its handshake end or be closed right after it.
    QVERIFY2(peer.socket->isEncrypted() || !answered, qPrintable(peer.socket->errorString()));
    // A refused peer that still got encrypted sends the request too, so the test shows the device
    // dropping it unanswered.
    if (peer.socket->isEncrypted())
        peer.socket->write(get("/httpapi.asp?command=getStatusEx"));
    QTRY_VERIFY_WITH_TIMEOUT(peer.closed, RequestWaitMs);
    if (!answered) {
        QVERIFY(peer.received.isEmpty());
        QVERIFY(device->requests().isEmpty());
        return;
    }
    QCOMPARE(peer.body(), QByteArray("{}"));
    QCOMPARE(device->requests().size(), 1);
    QVERIFY(device->requests().first().tls);
    // The recorded set equals the presented index, or -1 when no certificate was sent.
    QCOMPARE(device->requests().first().clientCertSet, presented);
}

void TestFakeDevice::readerTakesAnySplit()
{
    // The head's end and the body may arrive in any pieces.
    const QByteArray wire("POST /cgi-bin/upload.cgi?a#b HTTP/1.1\r\nHost: d\r\nContent-Length: 6\r\n\r\nab\r\ncd");
    // Splits the same bytes into pieces of 1 to 7 bytes, so the blank line and the body are cut at
    // different places each round; the body's own CRLF must not end anything.
    for (int piece = 1; piece <= 7; ++piece) {
        fake::RequestReader reader;
        fake::RequestReader::State state = fake::RequestReader::ReadingHead;
        for (qsizetype at = 0; at < wire.size(); at += piece)
            state = reader.feed(wire.mid(at, piece));
        QCOMPARE(state, fake::RequestReader::Complete);
        QCOMPARE(reader.request().target, QByteArray("/cgi-bin/upload.cgi?a#b"));
        // Looked up in lower case, though the request sent it as Content-Length.
        QCOMPARE(reader.request().header("content-length"), QByteArray("6"));
        QCOMPARE(reader.request().body, QByteArray("ab\r\ncd"));
    }
}

void TestFakeDevice::formPart_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("data");

    // Its filename is "sendfile" while its name is "other", so the search must go by the name
    // parameter.
    const QByteArray other("--B\r\nContent-Disposition: form-data; name=\"other\"; filename=\"sendfile\"\r\n\r\nx\r\n");
    // The data "\r\n--Bx" begins like the delimiter "\r\n--B" but continues with x. It therefore
    // stays data, and the part ends only at the following "\r\n--B--".
    const QByteArray part("--B\r\nContent-Disposition: form-data; name=\"sendfile\"; filename=\"fw.img\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\n\r\n--Bx\r\n");
    QTest::newRow("quoted boundary, part after another whose file is called sendfile")
        << QByteArray("multipart/form-data; boundary=\"B\"") << other + part + "--B--\r\n"
        << true << QByteArray("fw.img") << QByteArray("\r\n--Bx");
    QTest::newRow("bare boundary") << QByteArray("multipart/form-data; boundary=B") << part + "--B--\r\n"
                                   << true << QByteArray("fw.img") << QByteArray("\r\n--Bx");
    // Without its closing delimiter the part is not whole, so nothing is returned.
    QTest::newRow("cut before its closing delimiter") << QByteArray("multipart/form-data; boundary=B") << part
                                                      << false << QByteArray() << QByteArray();
    QTest::newRow("no such part") << QByteArray("multipart/form-data; boundary=B") << other + "--B--\r\n"
                                  << false << QByteArray() << QByteArray();
    // This type has no boundary parameter, so nothing is found even though the body holds the
    // part.
    QTest::newRow("not multipart") << QByteArray("application/x-www-form-urlencoded") << part + "--B--\r\n"
                                   << false << QByteArray() << QByteArray();
}

void TestFakeDevice::formPart()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, found);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, data);

    const auto part = fake::findFormPart(body, fake::multipartBoundary(contentType), "sendfile");
    QCOMPARE(part.has_value(), found);
    if (!found)
        return;
    QCOMPARE(part->fileName, fileName);
    // offset and size point into the body; the part's bytes are never copied out by the finder.
    QCOMPARE(body.mid(part->offset, part->size), data);
}

// Runs with a non-GUI application object; socket and process events still go through its event
// loop.
QTEST_GUILESS_MAIN(TestFakeDevice)
#include "tst_fakedevice.moc"
