/*
 * Tests the fake device's player at three levels: turning a URL into a loopback fetch target,
 * parsing a raw HTTP response, and the whole setPlayerCmd:hex_playlist command. The first two are
 * table checks of free functions. playCommand starts a device fixture and wraps it in a
 * FakePlayerDevice. It then runs a FixedServer on the device's own address holding a list and two
 * files, and sends the command over HTTP. After the command's reply it waits until the player
 * stops fetching, then compares the targets it requested, in order, with the list's lines.
 */
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "fakedevicefixture.h"
#include "fakeplayerdevice.h"
#include "rawhttpget.h"
#include "testwaits.h"

using fake::FakeDevice;
using fake::FakePlayerDevice;

// The fake device's player: what it accepts, and that it fetches what the
// list names, as written, from a PC on loopback.
namespace {
// The same address serves both roles: the command goes to it, and FixedServer listens on it, so
// every URL in the list names a loopback host.
const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::FakePlayer);

// The PC's file server, reduced to fixed answers by request target.
class FixedServer : public QTcpServer
{
public:
    // Keys must match the request target byte for byte as sent, e.g. "/a%20b.mp3"; escapes are not
    // decoded, so "/a b.mp3" would get a 404.
    QHash<QByteArray, QByteArray> files;

    FixedServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Takes the whole head from a single read; the target is the second
                    // space-separated token of "GET /list.m3u HTTP/1.1", and a line without a
                    // space yields an empty target, which then gets a 404.
                    const QByteArray head = socket->readAll();
                    const QByteArray target = head.split(' ').value(1);
                    const auto it = files.constFind(target);
                    const QByteArray body = it == files.cend() ? QByteArray("missing") : it.value();
                    // Content-Length plus Connection: close lets the client find the body's end
                    // both ways; unknown targets get the 7-byte body "missing".
                    socket->write((it == files.cend() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK")
                                  + QByteArray("\r\nContent-Length: ") + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                // Each socket is freed once the closing started at the end of its answer
                // completes.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};
}

class TestFakePlayer : public QObject
{
    Q_OBJECT

private slots:
    void loopbackTarget_data();
    void loopbackTarget();
    void response_data();
    void response();
    void playCommand_data();
    void playCommand();
};

void TestFakePlayer::loopbackTarget_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("host");      // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("target");
    // Percent escapes and the query stay in the target exactly as written.
    QTest::newRow("with a port") << QByteArray("http://127.0.0.34:8080/a%20b.mp3?x") << "127.0.0.34" << 8080
                                 << QByteArray("/a%20b.mp3?x");
    QTest::newRow("without one: 80") << QByteArray("http://127.0.0.1/list.m3u") << "127.0.0.1" << 80
                                     << QByteArray("/list.m3u");
    // Every refused row expects a reason: https, a non-loopback or named host, a raw blank or raw
    // non-ASCII byte, no path at all, or port 0.
    QTest::newRow("https") << QByteArray("https://127.0.0.1/list.m3u") << QString() << 0 << QByteArray();
    QTest::newRow("not loopback") << QByteArray("http://10.1.2.3/list.m3u") << QString() << 0 << QByteArray();
    QTest::newRow("a name") << QByteArray("http://localhost/list.m3u") << QString() << 0 << QByteArray();
    QTest::newRow("a raw blank") << QByteArray("http://127.0.0.1/a b.mp3") << QString() << 0 << QByteArray();
    QTest::newRow("raw non-ASCII") << QByteArray("http://127.0.0.1/\xC3\xA4.mp3") << QString() << 0 << QByteArray();
    QTest::newRow("no path") << QByteArray("http://127.0.0.1") << QString() << 0 << QByteArray();
    QTest::newRow("port zero") << QByteArray("http://127.0.0.1:0/a") << QString() << 0 << QByteArray();
}

void TestFakePlayer::loopbackTarget()
{
    QFETCH(QByteArray, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArray, target);
    QString why;
    const std::optional<fake::FetchTarget> result = fake::loopbackHttpTarget(url, &why);
    QCOMPARE(result.has_value(), !host.isEmpty());
    if (!result) {
        // A refusal must always come with a reason.
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(result->host, QHostAddress(host));
    QCOMPARE(int(result->port), port);
    QCOMPARE(result->target, target);
}

void TestFakePlayer::response_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("error");
    const QByteArray lengthHead("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    QTest::newRow("by length") << lengthHead + "hello" << false << true << 200 << QByteArray("hello") << false;
    // Only 3 of the declared 5 bytes with the connection still open: no result yet, meaning read
    // more.
    QTest::newRow("by length, more to come") << lengthHead + "hel" << false << false << 0 << QByteArray() << false;
    // The same 3 bytes after close: a result with what arrived, plus an error.
    QTest::newRow("by length, cut short") << lengthHead + "hel" << true << true << 200 << QByteArray("hel") << true;
    // Chunks of 3 and 2 bytes join into "hello"; the 0 chunk ends the body.
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n")
                             << false << true << 200 << QByteArray("hello") << false;
    // Neither a length nor chunking: the body runs until the close.
    QTest::newRow("to the end") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\ngone") << true << true << 404
                                << QByteArray("gone") << false;
    // Closed before a status line: status 0 with an error.
    QTest::newRow("no head before the end") << QByteArray("HTTP/1.1 200") << true << true << 0 << QByteArray()
                                            << true;
}

void TestFakePlayer::response()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, closed);
    QFETCH(bool, complete);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, error);
    const std::optional<fake::FetchResult> result = fake::parseResponse(raw, closed);
    QCOMPARE(result.has_value(), complete);
    if (!result)
        return;
    QCOMPARE(result->status, status);
    QCOMPARE(result->body, body);
    QCOMPARE(!result->error.isEmpty(), error);
}

void TestFakePlayer::playCommand_data()
{
    // After "hex_playlist:"; {list} the list's URL in hex, {lower} in lower
    // case, {elsewhere} a list URL off loopback.
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<QByteArray>>("targets");
    QTest::addColumn<bool>("problem");
    // The list ends its first line with CRLF and then has a blank line; the blank line yields no
    // fetch.
    QTest::newRow("the list, then each line in order")
        << QByteArray("{list}:0") << 200
        << QList<QByteArray>{"/list.m3u", "/a%20b.mp3", "/%C3%A4.mp3"} << false;
    // Lower-case hex is answered with 400 but still recorded as a play with a problem and no
    // targets.
    QTest::newRow("lower-case hex") << QByteArray("{lower}:0") << 400 << QList<QByteArray>{} << true;
    QTest::newRow("without the trailing :0") << QByteArray("{list}") << 400 << QList<QByteArray>{} << true;
    // The command itself is accepted, but the off-loopback list is never fetched.
    QTest::newRow("a list off loopback")
        << QByteArray("{elsewhere}:0") << 200 << QList<QByteArray>{} << true;
}

void TestFakePlayer::playCommand()
{
    QFETCH(QByteArray, argument);
    QFETCH(int, status);
    QFETCH(QList<QByteArray>, targets);
    QFETCH(bool, problem);

    fake::FakeDeviceFixture device{fake::TestHost::FakePlayer};
    if (!device.start())
        QSKIP(device.startError());
    FakePlayerDevice player(device.get());
    FixedServer pc;
    QVERIFY(pc.listen(DeviceAddress, 0));
    const QByteArray base = "http://" + DeviceAddress.toString().toLatin1() + ':' + QByteArray::number(pc.serverPort());
    pc.files.insert("/list.m3u", base + "/a%20b.mp3\r\n\n" + base + "/%C3%A4.mp3\n");
    pc.files.insert("/a%20b.mp3", "first");
    // 70000 bytes, more than 64 KiB, so the body cannot arrive as one small read.
    pc.files.insert("/%C3%A4.mp3", QByteArray(70000, 'x'));
    const QByteArray listUrl = base + "/list.m3u";
    argument.replace("{list}", listUrl.toHex().toUpper())
        .replace("{lower}", listUrl.toHex())
        .replace("{elsewhere}", QByteArray("http://10.1.2.3/list.m3u").toHex().toUpper());

    QNetworkAccessManager manager;
    // Without a proxy the request goes straight to the device's loopback address.
    manager.setProxy(QNetworkProxy::NoProxy);
    const QUrl url(QStringLiteral("http://%1/httpapi.asp?command=setPlayerCmd:hex_playlist:%2")
                       .arg(DeviceAddress.toString(), QString::fromLatin1(argument)));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(RequestWaitMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);

    // Every row, rejected ones included, leaves exactly one recorded play.
    QCOMPARE(player.plays().size(), 1);
    // Fetches go on after the command's reply, so wait for them to end.
    QTRY_VERIFY_WITH_TIMEOUT(!player.fetching(), RequestWaitMs);
    const FakePlayerDevice::Play play = player.plays().first();
    QCOMPARE(!play.problem.isEmpty(), problem);
    QList<QByteArray> seen;
    for (const FakePlayerDevice::Fetch &fetch : play.fetches) {
        // Fetches with an empty target are skipped, so only requests that went out are compared.
        if (!fetch.target.isEmpty())
            seen << fetch.target;
    }
    QCOMPARE(seen, targets);
    if (!targets.isEmpty()) {
        QVERIFY(play.finished);
        QCOMPARE(play.url, listUrl);
        // Fetch 0 is the list; 1 and 2 are its lines in list order.
        QCOMPARE(play.fetches.at(1).body, QByteArray("first"));
        QCOMPARE(play.fetches.at(2).body, QByteArray(70000, 'x'));
        QCOMPARE(player.fetching(), false);
    }
}

QTEST_GUILESS_MAIN(TestFakePlayer)
#include "tst_fakeplayer.moc"
