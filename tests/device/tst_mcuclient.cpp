/*
 * Tests the mcuframe codec directly, and QMcuSimulationClient against fake MCU ports on test
 * addresses. A frame is a 20-byte header followed by at most 1004 payload bytes: a four-byte
 * magic, then the payload length and byte sum as little-endian 32-bit values, then eight zero
 * bytes. encode builds a frame, and Decoder finds frames in a byte stream fed in pieces. Client
 * tests start ports through startPort, connect a Link that turns every response() into a text
 * entry, drive the port, and compare the entries. Owner reproduces a window that releases its
 * client with deleteLater() on disconnect or time-out.
 */
#include <QtTest>

#include <QEventLoop>
#include <QPointer>

#include <memory>

#include "fakemcuport.h"
#include "mcuframe.h"
#include "qmcusimulationclient.h"
#include "testaddresses.h"
#include "eventsperturn.h"
#include "testwaits.h"

namespace {

// Two distinct test hosts, so reconnect can move one client from one fake port to another.
const QString DeviceAddress = fake::testAddress(fake::TestHost::McuClient).toString();
const QString OtherAddress = fake::testAddress(fake::TestHost::McuClientOther).toString();
// Short enough that a connect times out quickly while the fake port stalls handshakes.
constexpr int ShortConnectMs = 200;
constexpr int FloodWaitMs = 60000;     // a flood of bad headers under the sanitizers

// Byte i is first + 7*i, wrapping in char, so bytesOf(3, 1) is 01 08 0f; the pattern makes
// misplaced or dropped bytes show in a hex comparison.
QByteArray bytesOf(int size, char first = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(first + i * 7);
    return bytes;
}

QString dataEntry(const QByteArray &payload)
{
    // Hex keeps binary payloads such as ff 80 comparable and readable in failure output.
    return QStringLiteral("data:") + QString::fromLatin1(payload.toHex());
}

QString messageEntry(const QString &text)
{
    return QStringLiteral("message:") + text;
}

QString eventEntry(const mcuframe::Event &event)
{
    switch (event.kind) {
    case mcuframe::Event::Frame:
        return dataEntry(event.payload);
    case mcuframe::Event::BadLength:
        return QStringLiteral("bad length");
    case mcuframe::Event::BadChecksum:
        return QStringLiteral("bad checksum");
    }
    // Reached only for a kind the switch does not name; the empty entry then fails any comparison
    // it appears in.
    return QString();
}

// Feeds a stream the way the client reads a socket: as much as fits, then
// every event, until all is taken. Fails on a decoder that stops taking bytes.
bool decodeAll(mcuframe::Decoder &decoder, QByteArrayView bytes, QStringList &events)
{
    while (!bytes.isEmpty()) {
        // feed returns how many bytes it accepted; the remainder is offered again on the next
        // pass, after the events it produced have been drained.
        const int taken = decoder.feed(bytes);
        bytes = bytes.sliced(taken);
        while (std::optional<mcuframe::Event> event = decoder.next())
            events << eventEntry(*event);
        // A pass that took no bytes while input remains would loop forever, so it counts as a
        // decoder failure.
        if (taken == 0)
            return false;
    }
    return true;
}

// A client with every report it made, as text.
struct Link
{
    // Link owns the client and deletes it in its destructor.
    explicit Link(const QString &host)
        : client(new QMcuSimulationClient(host, fake::FakeMcuPort::Port))
    {
        // The client as context ties the connection to its life, so recording stops once it is
        // deleted.
        QObject::connect(client, &QMcuSimulationClient::response, client,
                         [this](int status, QVariant value) { record(status, value); });
    }
    ~Link() { delete client; }

    void record(int status, const QVariant &value)
    {
        switch (status) {
        case QMcuSimulationClient::Connected: reports << QStringLiteral("connected"); break;
        case QMcuSimulationClient::Disconnected: reports << QStringLiteral("disconnected"); break;
        case QMcuSimulationClient::ConnectTimeout: reports << QStringLiteral("time-out"); break;
        case QMcuSimulationClient::Data:
            // Data reports must carry raw bytes and Message reports text; a wrong type fails the
            // running test.
            QCOMPARE(value.typeId(), QMetaType::QByteArray);
            reports << dataEntry(value.toByteArray());
            break;
        case QMcuSimulationClient::Message:
            QCOMPARE(value.typeId(), QMetaType::QString);
            reports << messageEntry(value.toString());
            break;
        default: reports << QStringLiteral("unknown %1").arg(status); break;
        }
        // Statuses up to ConnectTimeout in the enum carry no payload and must send 0.
        if (status <= QMcuSimulationClient::ConnectTimeout)
            QCOMPARE(value, QVariant(0));
    }
    bool waitFor(const QString &entry, int ms = EventWaitMs)
    {
        // Spins the event loop until the entry appears or ms passes, returning false on time-out.
        return QTest::qWaitFor([&] { return reports.contains(entry); }, ms);
    }
    // The reports other than socket error messages, whose order against the
    // connection events the client does not promise.
    QStringList events() const
    {
        QStringList list = reports;
        list.removeIf([](const QString &e) { return e.startsWith(QLatin1String("message:socket error")); });
        return list;
    }

    QMcuSimulationClient *client;
    // Every report in arrival order, as text.
    QStringList reports;
};

// Owns a client as the main window does: made on connect when none exists,
// released with deleteLater() on disconnect or connect time-out. A modal box
// opened at the time-out is stood in for by a nested event loop.
class Owner : public QObject
{
    Q_OBJECT

public:
    // port is used only by holdModal, to release stalled handshakes and to watch for the late
    // connection.
    explicit Owner(fake::FakeMcuPort *port) : port(port) {}
    ~Owner() override { delete client; }

    void connectDevice(int msec)
    {
        // A client is made only when none is held, so repeated calls reuse it; after a release the
        // next call builds a fresh one.
        if (!client) {
            client = new QMcuSimulationClient(DeviceAddress, fake::FakeMcuPort::Port);
            connect(client, &QMcuSimulationClient::response, this, &Owner::onResponse);
        }
        client->connectToServer(msec);
    }

    // client nulls itself when the object is destroyed; released keeps watching the given-up
    // client until its deferred delete has run.
    QPointer<QMcuSimulationClient> client;
    QPointer<QMcuSimulationClient> released;
    QList<QMcuSimulationClient::Status> seen;   // statuses reported by the current client

private slots:
    void onResponse(int status, QVariant)
    {
        // Reports still delivered from a released client must not count as the current client's.
        if (sender() != client)
            return;
        seen << QMcuSimulationClient::Status(status);
        if (status != QMcuSimulationClient::Disconnected && status != QMcuSimulationClient::ConnectTimeout)
            return;
        released = client;
        client->deleteLater();
        client = nullptr;
        if (status == QMcuSimulationClient::ConnectTimeout)
            holdModal();
    }

private:
    void holdModal()
    {
        // Qt runs a deferred delete posted outside a nested loop only after that loop returns, so
        // the released client stays alive while the handshake it started completes here. The loop
        // ends on a new peer, on the client's destruction, or after EventWaitMs.
        QEventLoop modal;
        connect(port, &fake::FakeMcuPort::peerConnected, &modal, &QEventLoop::quit);
        connect(released, &QObject::destroyed, &modal, &QEventLoop::quit);
        QTimer::singleShot(EventWaitMs, &modal, &QEventLoop::quit);
        port->resumeHandshakes();
        modal.exec();
    }

    fake::FakeMcuPort *port;
};

} // namespace

class TestMcuClient : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // Codec
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void decoderResetDropsStaleHeader();

    // Client against the device's port
    void receive_data();
    void receive();
    void faultReportsAreRateLimited_data();
    void faultReportsAreRateLimited();
    void floodIsHandledInSlices();
    void send_data();
    void send();
    void sendRefusedWithoutLink();
    void connectTimeout_data();
    void connectTimeout();
    void releasedClientOutlivesLateConnect();
    void reconnect_data();
    void reconnect();
    void connectWhileConnectedKeepsLink();
    void remoteClose();
    void deleteWhileConnectedReportsNothing();

private:
    fake::FakeMcuPort *startPort(const QString &address);
    bool connectLink(Link &link, fake::FakeMcuPort *port);

    // Owned fake ports; cleanup destroys them after each test so listeners do not carry over.
    std::vector<std::unique_ptr<fake::FakeMcuPort>> ports;
};

fake::FakeMcuPort *TestMcuClient::startPort(const QString &address)
{
    auto port = std::make_unique<fake::FakeMcuPort>(QHostAddress(address));
    QString error;
    if (!port->start(&error)) {
        qWarning() << "cannot listen on" << address << error;
        // Returns null so the caller fails through QVERIFY(port), with the listen error in the
        // log.
        return nullptr;
    }
    ports.push_back(std::move(port));
    return ports.back().get();
}

bool TestMcuClient::connectLink(Link &link, fake::FakeMcuPort *port)
{
    link.client->connectToServer(EventWaitMs);
    // Both sides must agree: the client reported connected and the port holds a peer. Reports are
    // then cleared so tests compare only what follows.
    const bool up = link.waitFor(QStringLiteral("connected"))
        && QTest::qWaitFor([port] { return port->hasPeer(); }, EventWaitMs);
    link.reports.clear();
    return up;
}

void TestMcuClient::cleanup()
{
    ports.clear();
}

void TestMcuClient::encode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray reserved(8, '\0');
    // Traced for "AB": the magic, then length 02 00 00 00, then sum 0x41+0x42 = 0x83, then eight
    // reserved zeros and the payload.
    QTest::newRow("header is little-endian magic, length, byte sum")
        << QByteArray("AB")
        << QByteArray("\x18\x96\x18\x20" "\x02\x00\x00\x00" "\x83\x00\x00\x00", 12) + reserved + "AB";
    // 0xff+0xff+0x80 = 638 = 0x027e; treating the bytes as signed would give a different sum.
    QTest::newRow("bytes above 127 add as unsigned")
        << QByteArray("\xff\xff\x80", 3)
        << QByteArray("\x18\x96\x18\x20" "\x03\x00\x00\x00" "\x7e\x02\x00\x00", 12) + reserved
               + QByteArray("\xff\xff\x80", 3);
    // A bare header is 20 bytes, with length and sum both zero.
    QTest::newRow("empty payload is a bare header")
        << QByteArray() << QByteArray("\x18\x96\x18\x20", 4) + QByteArray(16, '\0');
    const QByteArray largest = bytesOf(1004, char(0xf0));
    QTest::newRow("1004 bytes make a 1024-byte frame")
        << largest << fake::FakeMcuPort::frame(largest);
    // An empty expected value marks a payload that encode must refuse with nullopt.
    QTest::newRow("1005 bytes are refused") << bytesOf(1005) << QByteArray();
}

void TestMcuClient::encode()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);

    const std::optional<QByteArray> frame = mcuframe::encode(payload);
    QCOMPARE(frame.has_value(), !expected.isEmpty());
    if (frame)
        QCOMPARE(frame->toHex(), expected.toHex());
}

void TestMcuClient::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<QStringList>("expected");

    using fake::FakeMcuPort;
    const QByteArray hello = FakeMcuPort::frame("MCU+PLY+001\n");
    const QByteArray largest = bytesOf(1004, 1);
    // bad has an 11-byte payload whose checksum is off by one.
    const QByteArray bad = FakeMcuPort::frame("MCU+VOL+GET", 11, FakeMcuPort::checksum("MCU+VOL+GET") + 1);

    QTest::newRow("whole frame") << hello << QList<int>() << QStringList { dataEntry("MCU+PLY+001\n") };
    QTest::newRow("split inside the header waits for the rest")
        << hello << QList<int> { 7 } << QStringList { dataEntry("MCU+PLY+001\n") };
    QTest::newRow("split one byte before the end")
        << hello << QList<int> { int(hello.size()) - 1 } << QStringList { dataEntry("MCU+PLY+001\n") };
    QTest::newRow("byte by byte") << hello << [&] {
        QList<int> cuts;
        for (int i = 1; i < hello.size(); ++i)
            cuts << i;
        return cuts;
    }() << QStringList { dataEntry("MCU+PLY+001\n") };
    QTest::newRow("garbage ahead, including a partial magic, is skipped")
        << QByteArray("xyz\x18\x96\x18", 6) + hello << QList<int>() << QStringList { dataEntry("MCU+PLY+001\n") };
    QTest::newRow("empty payload") << FakeMcuPort::frame(QByteArray()) << QList<int>()
                                   << QStringList { dataEntry(QByteArray()) };
    QTest::newRow("1004-byte payload fills the buffer exactly")
        << FakeMcuPort::frame(largest) << QList<int> { 500 } << QStringList { dataEntry(largest) };
    QTest::newRow("1004-byte frame behind garbage wraps the buffer")
        << QByteArray(100, 'g') + FakeMcuPort::frame(largest) << QList<int>() << QStringList { dataEntry(largest) };
    QTest::newRow("merged frames in order")
        << hello + FakeMcuPort::frame(QByteArray()) + FakeMcuPort::frame(largest) + hello << QList<int>()
        << QStringList { dataEntry("MCU+PLY+001\n"), dataEntry(QByteArray()), dataEntry(largest),
                         dataEntry("MCU+PLY+001\n") };
    QTest::newRow("bad checksum reported, next frame delivered")
        << bad + hello << QList<int>() << QStringList { "bad checksum", dataEntry("MCU+PLY+001\n") };
    // The outer checksum 0 is wrong, and the payload is two dots then hello, so a decoder that
    // resumes one byte after the rejected magic still finds hello inside.
    QTest::newRow("after a bad checksum the search resumes one byte on")
        << FakeMcuPort::frame(".." + hello, quint32(hello.size()) + 2, 0) << QList<int>()
        << QStringList { "bad checksum", dataEntry("MCU+PLY+001\n") };
    QTest::newRow("length 1005 rejected, next frame delivered")
        << FakeMcuPort::frame("abc", 1005, FakeMcuPort::checksum("abc")) + hello << QList<int>()
        << QStringList { "bad length", dataEntry("MCU+PLY+001\n") };
    // 0xffffffff is 4294967295 unsigned and -1 signed; it must be rejected either way.
    QTest::newRow("length that reads as negative rejected")
        << FakeMcuPort::frame(QByteArray(), 0xffffffffu, 0) + hello << QList<int>()
        << QStringList { "bad length", dataEntry("MCU+PLY+001\n") };
    // The 3548-byte stream passes through decodeAll's repeated feeds, with the 1500 zero bytes
    // between the frames skipped as garbage.
    QTest::newRow("several buffers at once are all taken")
        << FakeMcuPort::frame(largest) + QByteArray(1500, '\0') + FakeMcuPort::frame(largest) << QList<int>()
        << QStringList { dataEntry(largest), dataEntry(largest) };
}

void TestMcuClient::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<int>, cuts);
    QFETCH(QStringList, expected);

    mcuframe::Decoder decoder;
    QStringList events;
    int from = 0;
    // The stream is cut at each position in cuts and once at its end; cuts {7} feeds bytes 0 to 6
    // and then the rest.
    for (int cut : cuts + QList<int> { int(stream.size()) }) {
        QVERIFY(decodeAll(decoder, QByteArrayView(stream).sliced(from, cut - from), events));
        from = cut;
        // Having every expected event before the final piece means a frame was delivered early;
        // partial delivery is allowed.
        if (cut < stream.size() && events.size() == expected.size())
            QFAIL("delivered before the last byte arrived");
    }
    QCOMPARE(events, expected);
}

void TestMcuClient::decoderResetDropsStaleHeader()
{
    mcuframe::Decoder decoder;
    QStringList events;
    // The start of a frame announcing 1000 bytes that will never come.
    QVERIFY(decodeAll(decoder, fake::FakeMcuPort::frame(bytesOf(1000)).left(30), events));
    decoder.reset();
    // After reset the decoder holds nothing, so its whole buffer is free again.
    QCOMPARE(decoder.freeSpace(), mcuframe::ReceiveBufferSize);
    QVERIFY(decodeAll(decoder, fake::FakeMcuPort::frame("NEW"), events));
    // NEW must come out alone; a stale header that survived the reset would take it in as payload.
    QCOMPARE(events, QStringList { dataEntry("NEW") });
}

void TestMcuClient::receive_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("expected");

    using fake::FakeMcuPort;
    const QByteArray hello = FakeMcuPort::frame("MCU+PLY+001\n");
    const QByteArray largest = bytesOf(1004, 3);
    const QByteArray bad = FakeMcuPort::frame("MCU+VOL+GET", 11, FakeMcuPort::checksum("MCU+VOL+GET") + 1);

    QTest::newRow("1004-byte payload")
        << QList<QByteArray> { FakeMcuPort::frame(largest) } << QStringList { dataEntry(largest) };
    QTest::newRow("frame split over two reads is delivered once")
        << QList<QByteArray> { hello.left(9), hello.mid(9) } << QStringList { dataEntry("MCU+PLY+001\n") };
    QTest::newRow("1004-byte frame split inside its payload")
        << QList<QByteArray> { FakeMcuPort::frame(largest).left(700), FakeMcuPort::frame(largest).mid(700) }
        << QStringList { dataEntry(largest) };
    QTest::newRow("garbage before a frame")
        << QList<QByteArray> { "garbage\x18\x96" + hello } << QStringList { dataEntry("MCU+PLY+001\n") };
    QTest::newRow("bad checksum reported, next frame delivered")
        << QList<QByteArray> { bad + hello }
        << QStringList { messageEntry("parse package checksum failed"), dataEntry("MCU+PLY+001\n") };
    QTest::newRow("oversized length reported")
        << QList<QByteArray> { FakeMcuPort::frame("abc", 1005, FakeMcuPort::checksum("abc")) }
        << QStringList { messageEntry("parse package length is too long") };
    QTest::newRow("empty payload") << QList<QByteArray> { FakeMcuPort::frame(QByteArray()) }
                                   << QStringList { dataEntry(QByteArray()) };
    QTest::newRow("three full frames in one write are read dry")
        << QList<QByteArray> { FakeMcuPort::frame(largest).repeated(3) }
        << QStringList { dataEntry(largest), dataEntry(largest), dataEntry(largest) };
}

void TestMcuClient::receive()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, expected);

    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, port));

    // A frame behind the script tells when the client has seen all of it.
    pieces.last() += fake::FakeMcuPort::frame("END");
    port->writeInPieces(pieces);
    QVERIFY(link.waitFor(dataEntry("END")));
    QCOMPARE(link.reports, expected + QStringList { dataEntry("END") });
}

void TestMcuClient::faultReportsAreRateLimited_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<QString>("message");

    using fake::FakeMcuPort;
    // A magic and an oversized length, padded to a whole header: one bad header each.
    const QByteArray badHeader = FakeMcuPort::frame(QByteArray(), 0xffffffffu, 0);
    // left(8) keeps only the magic and the length, so the 400000-byte flood repeats that fault
    // 50000 times.
    QTest::newRow("bad length") << badHeader << badHeader.left(8).repeated(50000)
                                << "parse package length is too long";
    const QByteArray badSum = FakeMcuPort::frame("MCU+BAD", 7, FakeMcuPort::checksum("MCU+BAD") + 1);
    // Each bad frame is 27 bytes, 20 of header and 7 of payload, giving a 540000-byte flood.
    QTest::newRow("bad checksum") << badSum << badSum.repeated(20000) << "parse package checksum failed";
}

void TestMcuClient::faultReportsAreRateLimited()
{
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, flood);
    QFETCH(QString, message);

    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, port));

    const QString reported = messageEntry(message);
    QElapsedTimer elapsed;
    elapsed.start();
    // The flood, one more fault and END go out in one write; seeing END shows all of it was read.
    port->write(flood + fault + fake::FakeMcuPort::frame("END"));
    QVERIFY(link.waitFor(dataEntry("END"), FloodWaitMs));
    const qsizetype reports = link.reports.count(reported);
    QVERIFY(reports >= 1);
    // Allows the first report plus one per second elapsed: a flood handled in 3.4 s may report at
    // most 4 times.
    QVERIFY2(reports <= 1 + elapsed.elapsed() / 1000, qPrintable(QString::number(reports)));
    QCOMPARE(link.reports.last(), dataEntry("END"));

    // Later faults are reported again.
    const auto pokeAndCount = [&] {
        port->write(fault);
        return link.reports.count(reported);
    };
    // QTRY re-evaluates the lambda on each retry, writing another fault every time, until the
    // count is exactly one higher; the fault is reported again once the limit allows.
    QTRY_COMPARE_WITH_TIMEOUT(pokeAndCount(), reports + 1, EventWaitMs);
}

// A flood written at once is reported in slices, the event loop getting a
// turn between them, and still in full and in order.
void TestMcuClient::floodIsHandledInSlices()
{
    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, port));

    fake::EventsPerTurn turns(link.client);
    // Each report is passed to turns, whose most is checked against EventsPerPass at the end.
    QObject::connect(link.client, &QMcuSimulationClient::response, link.client, [&turns](int, QVariant) { turns.note(); });

    constexpr int Frames = 5000;
    QByteArray flood;
    QStringList expected;
    for (int i = 0; i < Frames; ++i) {
        // Numbered payloads make all 5000 frames distinct, so the comparison catches loss,
        // duplication or reordering.
        const QByteArray payload = "MCU+FLD+" + QByteArray::number(i);
        flood += fake::FakeMcuPort::frame(payload);
        expected << dataEntry(payload);
    }
    port->write(flood);
    QVERIFY(link.waitFor(expected.last(), FloodWaitMs));
    QCOMPARE(link.reports, expected);
    QVERIFY2(turns.most <= QMcuSimulationClient::EventsPerPass, qPrintable(QString::number(turns.most)));
}

void TestMcuClient::send_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("written");

    QTest::newRow("status query") << QByteArray("MCU+PLY+GET") << "send data success" << true;
    QTest::newRow("bytes above 127") << QByteArray("\xff\x80\x01", 3) << "send data success" << true;
    QTest::newRow("empty payload") << QByteArray() << "send data success" << true;
    QTest::newRow("1004 bytes make a 1024-byte packet") << bytesOf(1004) << "send data success" << true;
    QTest::newRow("1005 bytes are not written") << bytesOf(1005) << "send package length is too long" << false;
}

void TestMcuClient::send()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, message);
    QFETCH(bool, written);

    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, port));

    // The outcome message is reported before send returns, so reports are compared without
    // waiting.
    link.client->send(payload.constData(), int(payload.size()));
    QCOMPARE(link.reports, QStringList { messageEntry(message) });
    // END follows so the byte count tells when the port has everything; for the refused payload
    // only END's 23 bytes may arrive.
    link.client->send("END", 3);

    const QByteArray expected = (written ? fake::FakeMcuPort::frame(payload) : QByteArray())
        + fake::FakeMcuPort::frame("END");
    QTRY_COMPARE_WITH_TIMEOUT(port->receivedBytes().size(), expected.size(), EventWaitMs);
    QCOMPARE(port->receivedBytes().toHex(), expected.toHex());
}

void TestMcuClient::sendRefusedWithoutLink()
{
    Link link(DeviceAddress);
    // The client was never connected, so it refuses and says so at once.
    link.client->send("MCU+PLY+GET", 11);
    QCOMPARE(link.reports, QStringList { messageEntry("please connect server first") });
}

void TestMcuClient::connectTimeout_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QStringList>("expected");

    // With no listener the refusal is reported as a socket error before the time-out.
    QTest::newRow("nobody listening: refusal, then the time-out")
        << false << QStringList { messageEntry("socket error : 0"), "time-out" };
    QTest::newRow("unanswered handshake: time-out, then the late connection")
        << true << QStringList { "time-out", "connected" };
}

void TestMcuClient::connectTimeout()
{
    QFETCH(bool, listening);
    QFETCH(QStringList, expected);

    fake::FakeMcuPort *port = nullptr;
    if (listening) {
        port = startPort(DeviceAddress);
        QVERIFY(port);
        QString error;
        QVERIFY2(port->stallHandshakes(&error), qPrintable(error));
    }
    Link link(DeviceAddress);
    link.client->connectToServer(ShortConnectMs);
    QVERIFY(link.waitFor(QStringLiteral("time-out")));
    QVERIFY(!link.client->isConnected());
    if (port) {
        // Once the stalled handshake resumes, the same client completes the connection it started,
        // so a time-out does not abandon the attempt.
        port->resumeHandshakes();
        QVERIFY(link.waitFor(QStringLiteral("connected")));
        QVERIFY(link.client->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(port->hasPeer(), EventWaitMs);
    }
    QCOMPARE(link.reports, expected);
}

// The window's way: release on time-out with deleteLater() and make a new
// client on the next connect. A modal box can hold the deferred delete back
// while the late handshake completes; the released client then meets its
// connection while pending deletion and must go away cleanly, and its late
// report must not pass for the new client's.
void TestMcuClient::releasedClientOutlivesLateConnect()
{
    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    QString error;
    QVERIFY2(port->stallHandshakes(&error), qPrintable(error));

    Owner owner(port);
    owner.connectDevice(ShortConnectMs);
    QTRY_VERIFY_WITH_TIMEOUT(owner.seen.contains(QMcuSimulationClient::ConnectTimeout), EventWaitMs);
    // released turning null shows the deferred delete ran once the modal loop had returned.
    QTRY_VERIFY_WITH_TIMEOUT(!owner.released, EventWaitMs);
    // Deleting the released client drops the connection its late handshake made.
    QTRY_VERIFY_WITH_TIMEOUT(!port->hasPeer(), EventWaitMs);

    owner.connectDevice(EventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(owner.seen.contains(QMcuSimulationClient::Connected), EventWaitMs);
    // Only the current clients' statuses are listed; onResponse filters any report from the
    // released client.
    QCOMPARE(owner.seen, (QList { QMcuSimulationClient::ConnectTimeout, QMcuSimulationClient::Connected }));
    QVERIFY(owner.client);
    QVERIFY(owner.client->isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(port->hasPeer(), EventWaitMs);
    // The released client's late handshake did complete while it waited for deletion.
    QCOMPARE(port->connectionCount(), 2);
}

void TestMcuClient::reconnect_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("remoteCloseFirst");
    QTest::addColumn<int>("targetConnections");
    QTest::addColumn<QStringList>("expected");

    // After the remote close the same port sees a second connection, and NEW must decode cleanly
    // despite the 30 stale bytes left from the first.
    QTest::newRow("same address after a remote close starts a fresh stream")
        << DeviceAddress << true << 2 << QStringList { "disconnected", "connected", dataEntry("NEW") };
    // A connect to another host while linked moves the client there; that port sees exactly one
    // connection.
    QTest::newRow("another address while connected is followed")
        << OtherAddress << false << 1 << QStringList { "connected", dataEntry("NEW") };
}

void TestMcuClient::reconnect()
{
    QFETCH(QString, target);
    QFETCH(bool, remoteCloseFirst);
    QFETCH(int, targetConnections);
    QFETCH(QStringList, expected);

    fake::FakeMcuPort *first = startPort(DeviceAddress);
    fake::FakeMcuPort *other = startPort(OtherAddress);
    QVERIFY(first && other);
    fake::FakeMcuPort *port = target == DeviceAddress ? first : other;
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, first));

    // Leave the start of a frame announcing 1000 bytes in the client.
    first->write(fake::FakeMcuPort::frame("A") + fake::FakeMcuPort::frame(bytesOf(1000)).left(30));
    QVERIFY(link.waitFor(dataEntry("A")));
    link.reports.clear();
    if (remoteCloseFirst) {
        first->closePeer();
        QVERIFY(link.waitFor(QStringLiteral("disconnected")));
    }

    link.client->connectToServer(target, EventWaitMs);
    QVERIFY(link.waitFor(QStringLiteral("connected")));
    QTRY_COMPARE_WITH_TIMEOUT(port->connectionCount(), targetConnections, EventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(port->hasPeer(), EventWaitMs);
    QCOMPARE(link.client->host(), target);
    port->write(fake::FakeMcuPort::frame("NEW"));
    QVERIFY(link.waitFor(dataEntry("NEW")));
    // For the other address no disconnected entry precedes connected; events() leaves out socket
    // error messages.
    QCOMPARE(link.events(), expected);

    link.client->send("X", 1);
    QTRY_COMPARE_WITH_TIMEOUT(port->receivedFrames(), QList<QByteArray> { "X" }, EventWaitMs);
    // Switching hosts must drop the connection to the first port.
    if (port != first)
        QTRY_VERIFY_WITH_TIMEOUT(!first->hasPeer(), EventWaitMs);
}

void TestMcuClient::connectWhileConnectedKeepsLink()
{
    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, port));

    // Neither call, with or without the same host, may report anything or open a second
    // connection.
    link.client->connectToServer(EventWaitMs);
    link.client->connectToServer(DeviceAddress, EventWaitMs);
    port->write(fake::FakeMcuPort::frame("SAME"));
    QVERIFY(link.waitFor(dataEntry("SAME")));
    QCOMPARE(link.reports, QStringList { dataEntry("SAME") });
    QCOMPARE(port->connectionCount(), 1);
}

void TestMcuClient::remoteClose()
{
    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, port));

    port->write(fake::FakeMcuPort::frame("BYE"));
    // BYE is written before the close and must still be reported ahead of disconnected.
    port->closePeer();
    QVERIFY(link.waitFor(QStringLiteral("disconnected")));
    QCOMPARE(link.events(), (QStringList { dataEntry("BYE"), "disconnected" }));
    QVERIFY(link.reports.contains(messageEntry("socket error : 1")));
    QVERIFY(!link.client->isConnected());

    link.reports.clear();
    link.client->send("MCU+PLY+GET", 11);
    // Once disconnected, send refuses just as it does when never connected.
    QCOMPARE(link.reports, QStringList { messageEntry("please connect server first") });
}

void TestMcuClient::deleteWhileConnectedReportsNothing()
{
    fake::FakeMcuPort *port = startPort(DeviceAddress);
    QVERIFY(port);
    Link link(DeviceAddress);
    QVERIFY(connectLink(link, port));

    // Deleting a connected client must emit no response; clearing the pointer keeps Link's
    // destructor from deleting it again.
    delete link.client;
    link.client = nullptr;
    QCOMPARE(link.reports, QStringList());
    // The port must see the connection closed by the deletion.
    QTRY_VERIFY_WITH_TIMEOUT(!port->hasPeer(), EventWaitMs);
}

// Runs under QCoreApplication, as no GUI is needed.
QTEST_GUILESS_MAIN(TestMcuClient)
#include "tst_mcuclient.moc"
