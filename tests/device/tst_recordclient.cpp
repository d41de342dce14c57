/*
 * Tests the record frame codec on its own and QRecordClient against a fake HTTP device
 * (FakeRecordDevice) and a fake TCP port (FakeRecordPort) that plays a script of frames. The codec
 * tests need no device, so init returns early for them; every other test gets a new port and
 * recorder. Link wraps one client and keeps every status, log line, parameter triple and audio
 * byte it reported. The client tests start, close, delete or release the client. They then check
 * its statuses, the device's start and stop commands, the frames the port received, and how long
 * the calls took. cleanup restores the time divisor, since one test changes it.
 */
#include <QtTest>

#include <memory>

#include "fakedevicefixture.h"
#include "fakerecorddevice.h"
#include "fakerecordport.h"
#include "qrecordclient.h"
#include "recordframe.h"
#include "eventsperturn.h"
#include "testwaits.h"
#include "timescale.h"

using fake::FakeRecordDevice;
using fake::FakeRecordPort;

namespace {

const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::RecordClient);
// The client's waits (3000 ms connect and close, 6000 ms commands) run this many times faster.
constexpr int TimeDivisor = 10;
// What the device sees of a recording from its start to its end.
const QList<QByteArray> StartAndStop{"startRecordServer:2", "stopRecordServer"};

// Makes a payload whose byte i is seed + 13·i, kept to its low 8 bits: seed 1 gives 01 0e 1b 28.
// Two payloads that differ in size or seed differ in their bytes.
QByteArray bytesOf(int size, int seed = 1)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 13);
    return bytes;
}

QString frameEntry(quint32 type, quint32 value, const QByteArray &payload)
{
    // One frame as "type/value/hex payload", e.g. type 3, value 1 and bytes 01 0e give "3/1/010e",
    // so whole event lists compare as strings.
    return QStringLiteral("%1/%2/%3").arg(type).arg(value).arg(QString::fromLatin1(payload.toHex()));
}

QString eventEntry(const recordframe::Event &event)
{
    // Error events carry no frame fields, so only their kind is recorded.
    switch (event.kind) {
    case recordframe::Event::Frame:
        return frameEntry(event.type, event.value, event.payload);
    case recordframe::Event::BadLength:
        return QStringLiteral("bad length");
    case recordframe::Event::BadChecksum:
        return QStringLiteral("bad checksum");
    }
    return QString();
}

// Feeds a stream as the client reads a socket: as much as fits, then every
// event. Fails on a decoder that stops taking bytes.
bool decodeAll(recordframe::Decoder &decoder, QByteArrayView bytes, QStringList &events)
{
    while (!bytes.isEmpty()) {
        const qsizetype taken = decoder.feed(bytes);
        bytes = bytes.sliced(taken);
        while (std::optional<recordframe::Event> event = decoder.next())
            events << eventEntry(*event);
        // Checked after the events are drained, so the events of the last feed are still recorded;
        // leftover bytes that none of them took would otherwise loop forever.
        if (taken == 0)
            return false;
    }
    return true;
}

// Packets whose 24-byte acknowledgements fill twice what the system lets a
// socket hold unsent (its largest send buffer), so that some stay in Qt's.
quint64 heldUpPackets()
{
    QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    // 4 MiB is the floor; a larger third field of tcp_wmem (its largest value) raises it.
    quint64 sendBufferBytes = 4 * 1024 * 1024;
    if (limits.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = limits.readAll().simplified().split(' ');
        if (fields.size() == 3)
            sendBufferBytes = qMax(sendBufferBytes, fields.at(2).toULongLong());
    }
    // With the 4 MiB floor this gives 2·4194304/24 = 349525 packets.
    return 2 * sendBufferBytes / 24;
}

QList<quint32> wordsOf(const QByteArray &payload)
{
    QList<quint32> words;
    // Only whole 4-byte words are read, so a 7-byte payload gives one word and its last 3 bytes
    // are dropped.
    for (qsizetype at = 0; at + 4 <= payload.size(); at += 4)
        words << qFromLittleEndian<quint32>(payload.constData() + at);
    return words;
}

// A client with everything it reported.
struct Link
{
    // The client is the context of every connection, so the lambdas stop being called once it is
    // deleted.
    explicit Link(QObject *owner = nullptr)
        : client(new QRecordClient(DeviceAddress.toString(), FakeRecordPort::Port, owner))
    {
        QObject::connect(client, &QRecordClient::status, client, [this](int s) { statuses << QRecordClient::Status(s); });
        QObject::connect(client, &QRecordClient::logger, client, [this](const QString &source, const QString &text) {
            logs << source + QLatin1String(": ") + text;
        });
        QObject::connect(client, &QRecordClient::audio_param, client, [this](quint32 r, quint32 b, quint32 c) {
            params << QStringLiteral("%1/%2/%3").arg(r).arg(b).arg(c);
        });
        QObject::connect(client, &QRecordClient::readyRead, client, [this] {
            ++readyReads;
            // Everything is read on each signal, so audio holds the whole stream in order and
            // readyReads counts the signals.
            audio += client->readAll();
        });
    }
    // client is a QPointer, so a client that a test already deleted, or that deleted itself, is
    // null here and the delete does nothing.
    ~Link() { delete client; }

    // True once the status has been reported at any time, not only as the latest one.
    bool waitForStatus(QRecordClient::Status s) { return QTest::qWaitFor([&] { return statuses.contains(s); }, RequestWaitMs); }
    QStringList logsWith(const QString &part) const { return logs.filter(part); }

    // Guarded so that tests which delete the client, or let it delete itself, can see it go.
    QPointer<QRecordClient> client;
    QList<QRecordClient::Status> statuses;
    QStringList logs;
    QStringList params;
    QByteArray audio;
    int readyReads = 0;
};

} // namespace

class TestRecordClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Codec
    void checksum_data();
    void checksum();
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void decodeEverySplit();
    void waitingReportsPartialFrame();
    void hostileStreamCost_data();
    void hostileStreamCost();

    // Client against the device
    void parameterChoice_data();
    void parameterChoice();
    void stream_data();
    void stream();
    void brokenStream_data();
    void brokenStream();
    void floodIsHandledInSlices();
    void closeMidFrame();
    void shortParameterReport_data();
    void shortParameterReport();
    void startRefused();
    void connectGivenUp_data();
    void connectGivenUp();
    void ownerClose();
    void closeTimesOut();
    void closeBeforeServerStands();
    void earlyEndStopsServer_data();
    void earlyEndStopsServer();
    void deleteWhileCloseHeldUp();
    void deleteWithCommandThreadStuck();
    void releaseWaitsForStop();
    void deleteWhileConnectedReportsNothing();

private:
    // Starts the client with the given parameter choice and returns once it reported Connected and
    // the port holds its connection.
    bool connectLink(Link &link, bool usePre = true, quint32 mask = 0x3);
    // Connected, the parameters answered, and the port then sends only what the test writes.
    bool connectQuietLink(Link &link, FakeRecordPort::Script script = {}, bool usePre = true, quint32 mask = 0x3);
    bool backUpAcknowledgements(Link &link);
    // The packet values the port has had acknowledged, in order.
    QList<quint32> acknowledgedValues() const;

    fake::FakeDeviceFixture device{fake::TestHost::RecordClient};
    std::unique_ptr<FakeRecordPort> port;
    std::unique_ptr<FakeRecordDevice> recorder;
};

QList<quint32> TestRecordClient::acknowledgedValues() const
{
    QList<quint32> values;
    // Type 2 frames are the client's acknowledgements, whose value is the packet's value.
    for (const FakeRecordPort::Frame &ack : port->receivedFrames(2))
        values << ack.value;
    return values;
}

void TestRecordClient::initTestCase()
{
    setTimeScaleForTests(TimeDivisor);
}

void TestRecordClient::init()
{
    const char *test = QTest::currentTestFunction();
    // Codec tests need no device, port or recorder; cleanup then still runs on the empty pointers.
    if (QByteArray(test).startsWith("checksum") || QByteArray(test).startsWith("encode")
        || QByteArray(test).startsWith("decode") || QByteArray(test).startsWith("waiting")
        || QByteArray(test).startsWith("hostile"))
        return;
    if (!device.start())
        QSKIP(device.startError());
    port = std::make_unique<FakeRecordPort>(DeviceAddress);
    recorder = std::make_unique<FakeRecordDevice>(device.get(), port.get());
}

void TestRecordClient::cleanup()
{
    // earlyEndStopsServer sets the scale to 1, and a failed check there returns before it restores
    // it, so the next test would otherwise run with the real waits.
    setTimeScaleForTests(TimeDivisor);
    // The recorder was given port.get(), so it goes before the port.
    recorder.reset();
    port.reset();
    device.stop();
}

bool TestRecordClient::connectLink(Link &link, bool usePre, quint32 mask)
{
    link.client->start(usePre, mask, false, 0);
    // The port sees the connection on its own side, so both ends are waited for.
    return link.waitForStatus(QRecordClient::Connected) && QTest::qWaitFor([this] { return port->hasPeer(); }, RequestWaitMs);
}

bool TestRecordClient::connectQuietLink(Link &link, FakeRecordPort::Script script, bool usePre, quint32 mask)
{
    // With no end the port closes nothing and sends nothing unasked, so the test alone decides
    // what comes next.
    script.end = FakeRecordPort::Script::Nothing;
    port->setScript(script);
    return connectLink(link, usePre, mask)
        && QTest::qWaitFor([this] { return port->receivedFrames(8).size() == 1; }, RequestWaitMs);
}

void TestRecordClient::checksum_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("empty") << QByteArray() << 0u;
    // Two words, 1 and 0x100, sum to 0x101.
    QTest::newRow("little-endian words") << QByteArray("\x01\x00\x00\x00\x00\x01\x00\x00", 8) << 0x101u;
    // The word 1 plus the tail 02 03 04 read as the word 0x00040302.
    QTest::newRow("odd tail is one zero-padded word") << QByteArray("\x01\x00\x00\x00\x02\x03\x04", 7) << 0x040302u + 1;
    QTest::newRow("single byte") << QByteArray("\xff", 1) << 0xffu;
    // 0xffffffff + 2 wraps to 1.
    QTest::newRow("sum wraps modulo 2^32") << QByteArray("\xff\xff\xff\xff\x02\x00\x00\x00", 8) << 1u;
}

void TestRecordClient::checksum()
{
    QFETCH(QByteArray, payload);
    QFETCH(quint32, expected);
    QCOMPARE(recordframe::checksum(payload), expected);
    // The client's codec and the fake port must agree, or the port's frames would fail the
    // client's check.
    QCOMPARE(FakeRecordPort::checksum(payload), expected);
}

void TestRecordClient::encode_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    // Five little-endian words and no payload; the length is 0, and so is the checksum of an empty
    // payload.
    QTest::newRow("bare header: magic, length, type, value, checksum")
        << 4u << 0u << QByteArray()
        << QByteArray("\x78\x56\x34\x12" "\0\0\0\0" "\x04\0\0\0" "\0\0\0\0" "\0\0\0\0", 20);
    // Length 4, type 2, value 0x01020304, then the checksum 3, which is the sum of the one payload
    // word 3.
    QTest::newRow("acknowledgement carries the packet's value and the word 3")
        << 2u << 0x01020304u << QByteArray("\x03\0\0\0", 4)
        << QByteArray("\x78\x56\x34\x12" "\x04\0\0\0" "\x02\0\0\0" "\x04\x03\x02\x01" "\x03\0\0\0" "\x03\0\0\0", 24);
    const QByteArray largest = bytesOf(204800);
    QTest::newRow("204800 bytes") << 3u << 7u << largest << FakeRecordPort::frame(3, 7, largest);
    // One byte over the largest payload makes encode return no frame, which the empty expected
    // stands for.
    QTest::newRow("204801 bytes are refused") << 3u << 7u << bytesOf(204801) << QByteArray();
}

void TestRecordClient::encode()
{
    QFETCH(quint32, type);
    QFETCH(quint32, value);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);

    const std::optional<QByteArray> frame = recordframe::encode(type, value, payload);
    // An empty expected means no frame, and any other means the exact bytes.
    QCOMPARE(frame.has_value(), !expected.isEmpty());
    if (frame)
        QCOMPARE(frame->toHex(), expected.toHex());
}

void TestRecordClient::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    const QByteArray odd = bytesOf(7);
    const QByteArray audio = FakeRecordPort::frame(3, 1, odd);
    const QByteArray close = FakeRecordPort::frame(7, 0, QByteArray());
    const QString audioEntry = frameEntry(3, 1, odd);
    const QString closeEntry = frameEntry(7, 0, QByteArray());
    const QByteArray largest = bytesOf(204800, 5);

    QTest::newRow("odd length counts its zero-padded tail") << audio << QStringList{audioEntry};
    QTest::newRow("two frames in one feed, the second a bare 7")
        << audio + close << QStringList{audioEntry, closeEntry};
    QTest::newRow("8 garbage bytes ahead") << QByteArray("garbage!") + audio << QStringList{audioEntry};
    for (int n = 1; n <= 3; ++n) {
        // One to three bytes of the magic's start must not stop the decoder from finding the real
        // magic right after them.
        const QByteArray junk = QByteArray("\x78\x56\x34", n);   // even a partial magic
        QTest::newRow(qPrintable(QStringLiteral("%1 garbage bytes before and between frames").arg(n)))
            << junk + audio + junk + close + junk + audio
            << QStringList{audioEntry, closeEntry, audioEntry};
    }
    QTest::newRow("204800 bytes accepted")
        << FakeRecordPort::frame(3, 9, largest) << QStringList{frameEntry(3, 9, largest)};
    QTest::newRow("204801 refused, next frame kept")
        << FakeRecordPort::frame(3, 9, "abc", 204801, FakeRecordPort::checksum("abc")) + audio
        << QStringList{"bad length", audioEntry};
    QTest::newRow("length that reads as negative refused")
        << FakeRecordPort::frame(3, 9, QByteArray(), 0xffffffffu, 0) + audio << QStringList{"bad length", audioEntry};
    QTest::newRow("bad checksum, then a good frame")
        << FakeRecordPort::frame(3, 2, odd, 7, FakeRecordPort::checksum(odd) + 1) + audio
        << QStringList{"bad checksum", audioEntry};
    QTest::newRow("after a bad checksum the search resumes one byte on")
        << FakeRecordPort::frame(3, 2, "." + audio, quint32(audio.size()) + 1, 0)
        << QStringList{"bad checksum", audioEntry};
    QTest::newRow("several largest frames are all taken")
        << FakeRecordPort::frame(3, 1, largest) + QByteArray(70000, 'x') + FakeRecordPort::frame(3, 2, largest)
        << QStringList{frameEntry(3, 1, largest), frameEntry(3, 2, largest)};
}

void TestRecordClient::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);

    recordframe::Decoder decoder;
    QStringList events;
    QVERIFY(decodeAll(decoder, stream, events));
    QCOMPARE(events, expected);
    // After all events, less than one header's worth of bytes may still be held.
    QCOMPARE(decoder.pending() < recordframe::HeaderSize, true);
}

void TestRecordClient::decodeEverySplit()
{
    const QByteArray first = FakeRecordPort::frame(3, 1, bytesOf(23));
    const QByteArray second = FakeRecordPort::frame(7, 0, QByteArray());
    const QByteArray stream = "x" + first + second;
    const QStringList expected{frameEntry(3, 1, bytesOf(23)), frameEntry(7, 0, QByteArray())};
    // Every split of the stream into two feeds, starting with the one that cuts the leading "x"
    // off.
    for (int cut = 1; cut < stream.size(); ++cut) {
        recordframe::Decoder decoder;
        QStringList events;
        QVERIFY(decodeAll(decoder, QByteArrayView(stream).first(cut), events));
        // Until the first frame is complete, which is 1 + first.size() bytes because of the
        // leading "x", no event may appear.
        if (cut < 1 + first.size())
            QVERIFY2(events.isEmpty(), qPrintable(QString::number(cut)));
        QVERIFY(decodeAll(decoder, QByteArrayView(stream).sliced(cut), events));
        QVERIFY2(events == expected, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(events.join(' '))));
    }
}

void TestRecordClient::waitingReportsPartialFrame()
{
    recordframe::Decoder decoder;
    const QByteArray frame = FakeRecordPort::frame(3, 1, bytesOf(100));
    QStringList events;
    QVERIFY(decodeAll(decoder, QByteArrayView(frame).first(10), events));
    // Only 10 of the 20 header bytes have arrived, so no frame length is known yet.
    QVERIFY(!decoder.waiting());            // no whole header yet
    QVERIFY(decodeAll(decoder, QByteArrayView(frame).sliced(10, 50), events));
    const std::optional<recordframe::Wait> wait = decoder.waiting();
    QVERIFY(wait);
    QCOMPARE(wait->length, 100u);
    // buffered counts the header too: 10 + 50 bytes fed give 60, with a payload length of 100.
    QCOMPARE(wait->buffered, qsizetype(60));
    QVERIFY(decodeAll(decoder, QByteArrayView(frame).sliced(60), events));
    QVERIFY(!decoder.waiting());
    QCOMPARE(events.size(), 1);
}

void TestRecordClient::hostileStreamCost_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<QString>("event");

    // Each 8-byte unit starts a frame that waits for a large payload and then
    // fails its checksum: a decoder that sums each candidate's payload does
    // 196 KB of work per 8 bytes received.
    QTest::newRow("magic and length 196608, repeated") << 196608u << "bad checksum";
    QTest::newRow("magic and a bad length, repeated") << 0xFFFFFFF0u << "bad length";
}

void TestRecordClient::hostileStreamCost()
{
    QFETCH(quint32, length);
    QFETCH(QString, event);

    // Well above what bounded work needs, even under the sanitizers, and far
    // below the seconds a quadratic resync takes.
    constexpr qint64 BoundMs = 2000;
    // 131072 units of 8 bytes make 1 MiB.
    constexpr int Units = 1024 * 1024 / 8;
    QByteArray stream;
    for (int i = 0; i < Units; ++i)
        stream += FakeRecordPort::words({FakeRecordPort::Magic, length});
    recordframe::Decoder decoder;
    QStringList events;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(decodeAll(decoder, stream, events));
    const qint64 tookMs = clock.elapsed();
    QVERIFY2(tookMs < BoundMs, qPrintable(QStringLiteral("%1 ms for 1 MiB").arg(tookMs)));
    // Most units must end in an event, so the decoder cannot skip them by jumping past whole
    // lengths.
    QVERIFY(events.size() > Units / 2);
    QCOMPARE(events.count(event), events.size());
}

void TestRecordClient::parameterChoice_data()
{
    QTest::addColumn<bool>("usePre");
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QList<quint32>>("report");
    QTest::addColumn<QString>("param");

    // Rate, bits and channels of the main set, then the same for the pre set.
    const QList<quint32> standard{16000, 16, 2, 48000, 16, 8};
    // With the pre set the channels are the mask's set bits capped at the pre channels: 0x0F has 4
    // bits, 0xFFF has 12 capped to 8, and 129 has 2 (bits 0 and 7).
    QTest::newRow("pre set, mask 0x0F of 8 pre channels: 4") << true << 0x0Fu << standard << "48000/16/4";
    QTest::newRow("pre set, 12 mask bits: the 8 pre channels") << true << 0xFFFu << standard << "48000/16/8";
    QTest::newRow("pre set, mask 129: 2") << true << 129u << standard << "48000/16/2";
    QTest::newRow("pre set, no box: 0 channels") << true << 0u << standard << "48000/16/0";
    // The main set gives its own three words, 44100/24/6, whatever the mask is.
    QTest::newRow("main set ignores the mask") << false << 129u << QList<quint32>{44100, 24, 6, 96000, 32, 4}
                                               << "44100/24/6";
}

void TestRecordClient::parameterChoice()
{
    QFETCH(bool, usePre);
    QFETCH(quint32, mask);
    QFETCH(QList<quint32>, report);
    QFETCH(QString, param);

    FakeRecordPort::Script script;
    script.parameterReport = FakeRecordPort::words(report);
    Link link;
    QVERIFY(connectQuietLink(link, script, usePre, mask));

    QCOMPARE(link.params, QStringList{param});
    QCOMPARE(link.statuses, (QList{QRecordClient::Connected, QRecordClient::ParametersReceived}));
    const QList<FakeRecordPort::Frame> frames = port->receivedFrames();
    QCOMPARE(frames.size(), 2);
    // The client first sends a bare type 4 frame, with value 0 and no payload.
    QCOMPARE(frames.at(0).type, 4u);
    QCOMPARE(frames.at(0).value, 0u);
    QCOMPARE(frames.at(0).payload, QByteArray());
    QCOMPARE(frames.at(1).value, 0u);
    // The answer to the report echoes the choice as words: 0, 1 for the pre set or 0 for the main
    // set, the mask, and 0.
    QCOMPARE(wordsOf(frames.at(1).payload), (QList<quint32>{0, usePre ? 1u : 0u, mask, 0}));
    QCOMPARE(link.logsWith(QStringLiteral("rate:")),
             (QStringList{QStringLiteral("record: rate:%1, bits:%2, channel:%3").arg(report[0]).arg(report[1]).arg(report[2]),
                          QStringLiteral("record: pre rate:%1, bits:%2, channel:%3").arg(report[3]).arg(report[4]).arg(report[5])}));
    // Only the start command so far, because the link is still up.
    QCOMPARE(recorder->serverCommands(), QList<QByteArray>{"startRecordServer:2"});
}

void TestRecordClient::stream_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("pingEvery");
    QTest::addColumn<int>("end");
    QTest::addColumn<quint64>("bytes");

    // Each row gives the packet sizes, the most unacknowledged packets (0 is unpaced), a ping
    // after every N packets (0 for none), how the stream ends, and the total audio bytes.
    QTest::newRow("packets of mixed sizes, pings, then 7")
        << QList<int>{5760, 1, 3, 204800, 999} << 0 << 2 << int(FakeRecordPort::Script::SendClose) << quint64(700000);
    QTest::newRow("at most 2 unacknowledged, then the device closes")
        << QList<int>{4096} << 2 << 0 << int(FakeRecordPort::Script::ClosePeer) << quint64(100000);
    QTest::newRow("largest packets, unpaced, then 7")
        << QList<int>{204800} << 0 << 3 << int(FakeRecordPort::Script::SendClose) << quint64(2000000);
}

void TestRecordClient::stream()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, window);
    QFETCH(int, pingEvery);
    QFETCH(int, end);
    QFETCH(quint64, bytes);

    FakeRecordPort::Script script;
    script.audioBytes = bytes;
    script.packetSizes = sizes;
    script.window = window;
    script.pingEvery = pingEvery;
    script.end = FakeRecordPort::Script::End(end);
    port->setScript(script);
    Link link;
    // Mask 0x3F has 6 bits, within the 8 pre channels, so the parameters are "48000/16/6".
    QVERIFY(connectLink(link, true, 0x3F));
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands().size(), 2, RequestWaitMs);

    QCOMPARE(link.statuses, (QList{QRecordClient::Connected, QRecordClient::ParametersReceived,
                                        QRecordClient::Disconnected}));
    QCOMPARE(link.params, QStringList{"48000/16/6"});
    QCOMPARE(quint64(link.audio.size()), bytes);
    // The audio must be the port's generated PCM for that format, byte for byte, from offset 0.
    QVERIFY(link.audio == fake::generatePcm(0, qsizetype(bytes), fake::PcmFormat{16, 6}));
    QCOMPARE(link.client->readAll(), QByteArray());
    // One readyRead per audio packet, so the client signals each packet once.
    QCOMPARE(quint64(link.readyReads), port->packetsSent());

    // A device that closes does not read the acknowledgements of its last packets.
    const QList<FakeRecordPort::Frame> acks = port->receivedFrames(2);
    if (end == FakeRecordPort::Script::SendClose)
        QCOMPARE(quint64(acks.size()), port->packetsSent());
    else
        QVERIFY(quint64(acks.size()) + quint64(window) >= port->packetsSent());
    for (int i = 0; i < acks.size(); ++i) {
        // Acknowledgement values run 1, 2, 3… in packet order, each with the payload word 3.
        QCOMPARE(acks.at(i).value, quint32(i + 1));
        QCOMPARE(wordsOf(acks.at(i).payload), QList<quint32>{3});
    }
    // Type 5 frames answer pings, one per pingEvery packets by integer division, e.g. 7 packets
    // with a ping every 2 give 3.
    const int pings = pingEvery ? int(port->packetsSent()) / pingEvery : 0;
    const QList<FakeRecordPort::Frame> answers = port->receivedFrames(5);
    QCOMPARE(answers.size(), pings);
    for (const FakeRecordPort::Frame &answer : answers) {
        QCOMPARE(answer.value, 0u);
        QCOMPARE(answer.payload, QByteArray());
    }
    if (end == FakeRecordPort::Script::SendClose)
        QTRY_VERIFY_WITH_TIMEOUT(port->peerClosedAfterEnd(), RequestWaitMs);
    QCOMPARE(recorder->serverCommands(), (QList<QByteArray>{"startRecordServer:2", "stopRecordServer"}));
    QVERIFY(link.logsWith(QStringLiteral("error")).isEmpty());
}

void TestRecordClient::brokenStream_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("audio");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QList<quint32>>("acks");

    const QByteArray a = bytesOf(101, 1), b = bytesOf(64, 2), c = bytesOf(5000, 3);
    const QByteArray fa = FakeRecordPort::frame(3, 11, a), fb = FakeRecordPort::frame(3, 12, b),
                     fc = FakeRecordPort::frame(3, 13, c);
    const QString wait = QStringLiteral("record: wait packet length");

    QTest::newRow("aligned garbage goes unlogged")
        << QList<QByteArray>{QByteArray(8, 'g') + fa + QByteArray(12, '\0') + fb} << a + b << QStringList{}
        << QList<quint32>{11, 12};
    QTest::newRow("unaligned garbage costs no later frame")
        << QList<QByteArray>{"x" + fa + "yz" + fb + "\x78\x56\x34" + fc} << a + b + c << QStringList{}
        << QList<quint32>{11, 12, 13};
    QTest::newRow("bad checksum logged, next frame kept")
        << QList<QByteArray>{FakeRecordPort::frame(3, 10, a, 101, 0) + fb} << b
        << QStringList{"record: checksum error"} << QList<quint32>{12};
    QTest::newRow("oversized length logged, next frame kept")
        << QList<QByteArray>{FakeRecordPort::frame(3, 10, QByteArray(), 204801, 0) + fb} << b
        << QStringList{"record: packet length is too big"} << QList<quint32>{12};
    QByteArray badLengths, badChecksums;
    for (int i = 0; i < 1000; ++i) {
        // Each fake frame here writes no payload of the 204801 bytes it claims, so the next header
        // follows right behind.
        badLengths += FakeRecordPort::frame(3, 10, QByteArray(), 204801, 0);
        // Empty payloads: a read that ends inside one adds no wait line.
        badChecksums += FakeRecordPort::frame(3, 10, QByteArray(), 0, 1);
    }
    QTest::newRow("floods of bad lengths and checksums: one line of each")
        << QList<QByteArray>{badLengths + badChecksums + fb} << b
        << QStringList{"record: packet length is too big", "record: checksum error"} << QList<quint32>{12};
    QTest::newRow("frame split over three reads: a wait line for each incomplete one")
        << QList<QByteArray>{fc.left(10), fc.mid(10, 2000), fc.mid(2010, 1000), fc.mid(3010)} << c
        << QStringList{wait + " 5000(2010)", wait + " 5000(3010)"} << QList<quint32>{13};
    QTest::newRow("merged frames in one read")
        << QList<QByteArray>{fa + fb + fc + fa} << a + b + c + a << QStringList{}
        << QList<quint32>{11, 12, 13, 11};
}

void TestRecordClient::brokenStream()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, audio);
    QFETCH(QStringList, logs);
    QFETCH(QList<quint32>, acks);

    Link link;
    QVERIFY(connectQuietLink(link));
    // The connect's own log lines are dropped so that only the stream's lines are compared.
    link.logs.clear();
    // A closing frame behind the script tells when the client has seen it all.
    pieces.last() += FakeRecordPort::frame(7, 0, QByteArray());
    port->writeInPieces(pieces);
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));

    QCOMPARE(link.audio.toHex(), audio.toHex());
    // Only wait, error and size lines are compared, in the order they were logged.
    QCOMPARE(link.logs.filter(QRegularExpression(QStringLiteral("wait|error|big"))), logs);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedValues(), acks, RequestWaitMs);
}

void TestRecordClient::floodIsHandledInSlices()
{
    Link link;
    QVERIFY(connectQuietLink(link));

    // Counts readyRead signals per event-loop turn and keeps the largest count in most.
    fake::EventsPerTurn turns(link.client);
    QObject::connect(link.client, &QRecordClient::readyRead, link.client, [&turns] { turns.note(); });

    // 20000 small frames in one write, far more than one pass of EventsPerPass handles.
    constexpr int Packets = 20000;
    QByteArray flood;
    QByteArray audio;
    QList<quint32> acks;
    for (int i = 1; i <= Packets; ++i) {
        const QByteArray payload = bytesOf(16, i);
        flood += FakeRecordPort::frame(3, quint32(i), payload);
        audio += payload;
        acks << quint32(i);
    }
    port->write(flood + FakeRecordPort::frame(7, 0, QByteArray()));
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));

    QCOMPARE(link.audio.toHex(), audio.toHex());
    // A queued pass that runs dry and the socket's next readyRead() may
    // fall in one turn; the whole flood in one would be ten times that.
    QVERIFY2(turns.most <= 2 * QRecordClient::EventsPerPass, qPrintable(QString::number(turns.most)));
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedValues(), acks, RequestWaitMs);
}

void TestRecordClient::closeMidFrame()
{
    Link link;
    QVERIFY(connectQuietLink(link));
    const QByteArray whole = bytesOf(300, 7);
    // A whole frame, then the first 1000 bytes of a second one, then the device closes.
    port->write(FakeRecordPort::frame(3, 1, whole) + FakeRecordPort::frame(3, 2, bytesOf(5000)).left(1000));
    port->closePeer();
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));
    // Only the whole frame's payload is delivered; the cut frame's bytes are dropped.
    QCOMPARE(link.audio, whole);
    QCOMPARE(link.statuses.count(QRecordClient::Disconnected), 1);
    // The device's record server is stopped after the close as well.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands().size(), 2, RequestWaitMs);
}

void TestRecordClient::shortParameterReport_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("zero bytes") << QByteArray();
    // Five words are one short of the six the report needs.
    QTest::newRow("five words") << FakeRecordPort::words({16000, 16, 2, 48000, 16});
}

void TestRecordClient::shortParameterReport()
{
    QFETCH(QByteArray, report);

    FakeRecordPort::Script script;
    script.parameterReport = report;
    port->setScript(script);
    Link link;
    QVERIFY(connectLink(link));
    QTRY_VERIFY_WITH_TIMEOUT(!link.logsWith(QStringLiteral("too short")).isEmpty(), RequestWaitMs);
    // Behind the report, so once it is handled nothing more can come of the report.
    port->write(FakeRecordPort::frame(7, 0, QByteArray()));
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));
    QCOMPARE(link.statuses, (QList{QRecordClient::Connected, QRecordClient::Disconnected}));
    QVERIFY(link.params.isEmpty());
    // No answer frame (type 8) goes out for a short report.
    QCOMPARE(port->receivedFrames(8).size(), 0);
    QCOMPARE(link.logsWith(QStringLiteral("too short")),
             QStringList{QStringLiteral("record: parameter report of %1 bytes is too short, not answered")
                             .arg(report.size())});
}

void TestRecordClient::startRefused()
{
    // The device refuses the start command.
    recorder->setStartMode(FakeRecordDevice::Refuse);
    Link link;
    link.client->start(true, 3, false, 0);
    QVERIFY(link.waitForStatus(QRecordClient::StartFailed));
    QCOMPARE(link.statuses, QList{QRecordClient::StartFailed});
    // No connection is tried, and no stop command is sent for a server that never started.
    QCOMPARE(port->connectionCount(), 0);
    QCOMPARE(recorder->serverCommands(), QList<QByteArray>{"startRecordServer:2"});
}

void TestRecordClient::connectGivenUp_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("nobody listens") << int(FakeRecordDevice::AnswerOnly);
    QTest::newRow("handshakes stalled") << int(FakeRecordDevice::ListenStalled);
}

void TestRecordClient::connectGivenUp()
{
    QFETCH(int, mode);

    recorder->setStartMode(FakeRecordDevice::StartMode(mode));
    Link link;
    link.client->start(true, 3, false, 0);
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));
    // The give-up is reported as ConnectTimeout and then Disconnected, and the server is stopped
    // again.
    QCOMPARE(link.statuses, (QList{QRecordClient::ConnectTimeout, QRecordClient::Disconnected}));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands(),
                              (QList<QByteArray>{"startRecordServer:2", "stopRecordServer"}), RequestWaitMs);

    // The device listens again with nothing in the way: an attempt still
    // alive would get through at its next handshake retry (about a second).
    QVERIFY(port->listen());
    QSignalSpy late(port.get(), &FakeRecordPort::peerConnected);
    // 2500 ms is longer than the handshake retry the comment above gives, so a live attempt would
    // have connected by then.
    QVERIFY(!late.wait(2500));
    QCOMPARE(link.statuses, (QList{QRecordClient::ConnectTimeout, QRecordClient::Disconnected}));
}

void TestRecordClient::ownerClose()
{
    FakeRecordPort::Script script;
    script.audioBytes = 50000;
    script.end = FakeRecordPort::Script::Nothing;
    port->setScript(script);
    Link link;
    QVERIFY(connectLink(link));
    // Everything was sent and acknowledged, so the close has no unsent bytes to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(port->streamFinished() && port->acknowledged() == port->packetsSent(), RequestWaitMs);
    QSignalSpy closed(port.get(), &FakeRecordPort::peerClosed);
    link.client->close();
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));
    // The port may have seen the close before the spy existed, so an earlier signal counts too.
    QVERIFY(closed.count() == 1 || closed.wait(RequestWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands().size(), 2, RequestWaitMs);
    QCOMPARE(link.statuses.last(), QRecordClient::Disconnected);
    QCOMPARE(link.statuses.count(QRecordClient::Disconnected), 1);
    QCOMPARE(link.audio.size(), 50000);
    // A second close is nothing.
    link.client->close();
    QCOMPARE(link.statuses.count(QRecordClient::Disconnected), 1);
}

// One-byte packets that the device sends but whose acknowledgements it
// never reads, so that a close of the client waits for bytes that cannot go.
bool TestRecordClient::backUpAcknowledgements(Link &link)
{
    const quint64 packets = heldUpPackets();
    FakeRecordPort::Script script;
    script.audioBytes = packets;
    script.packetSizes = {1};
    // With keepReading off, the port never reads the acknowledgements, so they pile up on the
    // client's side.
    script.keepReading = false;
    script.end = FakeRecordPort::Script::Nothing;
    port->setScript(script);
    return connectLink(link)
        && QTest::qWaitFor([&] { return port->streamFinished() && quint64(link.readyReads) == packets; }, RunWaitMs);
}

void TestRecordClient::closeTimesOut()
{
    Link link;
    QVERIFY(backUpAcknowledgements(link));
    QElapsedTimer clock;
    clock.start();
    link.client->close();
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));
    const qint64 took = clock.elapsed();
    const int closeTimeoutMs = scaledDelay(QRecordClient::CloseTimeoutMs);
    // The close must last about the scaled close time-out: at a scaled 300 ms, no less than 270 ms
    // and no more than 300 ms plus EventWaitMs.
    QVERIFY2(took >= closeTimeoutMs * 9 / 10 && took < closeTimeoutMs + EventWaitMs, qPrintable(QString::number(took)));
    QCOMPARE(link.statuses.count(QRecordClient::Disconnected), 1);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands(), StartAndStop, RequestWaitMs);
}

void TestRecordClient::closeBeforeServerStands()
{
    Link link;
    link.client->start(true, 3, false, 0);
    link.client->close();
    // The server the device still starts is stopped again, and nobody connects.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands(),
                              (QList<QByteArray>{"startRecordServer:2", "stopRecordServer"}), RequestWaitMs);
    QCOMPARE(port->connectionCount(), 0);
    // A close before the connection stands reports no status at all.
    QVERIFY(link.statuses.isEmpty());
}

void TestRecordClient::earlyEndStopsServer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("waitForStartReply");
    // true deletes the client, false calls close() on it.
    QTest::addColumn<bool>("deleteClient");     // else close()

    QTest::newRow("close while connecting, handshakes stalled") << int(FakeRecordDevice::ListenStalled) << true << false;
    QTest::newRow("close while connecting, nobody listens") << int(FakeRecordDevice::AnswerOnly) << true << false;
    // Listen mode with an immediate delete: the client goes while the start command is still out.
    QTest::newRow("delete while the start command is out") << int(FakeRecordDevice::Listen) << false << true;
    QTest::newRow("delete while connecting") << int(FakeRecordDevice::ListenStalled) << true << true;
}

// Once the device has started its record server, every end of the client
// stops it again, also before the stream stands.
void TestRecordClient::earlyEndStopsServer()
{
    QFETCH(int, mode);
    QFETCH(bool, waitForStartReply);
    QFETCH(bool, deleteClient);

    recorder->setStartMode(FakeRecordDevice::StartMode(mode));
    Link link;
    if (waitForStartReply) {
        // The real 3000 ms connect time-out, so the attempt is surely still
        // under way; the stop command goes with the short waits again (a
        // deleted client waits for it, and the fake device with it).
        setTimeScaleForTests(1);
        link.client->start(true, 3, false, 0);
        // The start command's thread, a child of the client, is gone once
        // its reply has been handled: the client is connecting.
        QTRY_VERIFY_WITH_TIMEOUT(!recorder->serverCommands().isEmpty()
                                     && link.client->findChildren<QThread *>().isEmpty(),
                                 RequestWaitMs);
        setTimeScaleForTests(TimeDivisor);
    } else {
        link.client->start(true, 3, false, 0);
    }
    if (deleteClient)
        delete link.client;
    else
        link.client->close();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands(), StartAndStop, RequestWaitMs);
    // No end in any row reports a status or lets the port accept a connection.
    QVERIFY(link.statuses.isEmpty());
    QCOMPARE(port->connectionCount(), 0);
}

void TestRecordClient::deleteWhileCloseHeldUp()
{
    Link link;
    QVERIFY(backUpAcknowledgements(link));
    link.client->close();
    // Unsent acknowledgements hold the close up, so it has not reported Disconnected yet.
    QVERIFY(!link.statuses.contains(QRecordClient::Disconnected));
    link.statuses.clear();
    delete link.client;
    // Deleting the client in the middle of its close reports nothing more, yet the server still
    // gets its stop command.
    QVERIFY(link.statuses.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands(), StartAndStop, RequestWaitMs);
}

// A command thread that does not come back to its event loop ignores quit();
// the client's destructor must still return, leaving the thread to end and
// delete itself later.
void TestRecordClient::deleteWithCommandThreadStuck()
{
    constexpr int StuckMs = 30000;
    Link link;
    link.client->start(true, 3, false, 0);
    // Right after start() the client owns exactly one command thread, the one running the start
    // command.
    const QList<QThread *> threads = link.client->findChildren<QThread *>();
    QCOMPARE(threads.size(), 1);
    QPointer<QThread> command = threads.first();
    QSemaphore unstick;
    auto *stuck = new QObject;
    stuck->moveToThread(command);
    connect(command, &QThread::finished, stuck, &QObject::deleteLater);
    // Queued onto the command thread, this blocks it on the semaphore for up to StuckMs, so the
    // thread cannot get back to its event loop.
    QMetaObject::invokeMethod(stuck, [&unstick] { unstick.tryAcquire(1, StuckMs); }, Qt::QueuedConnection);

    // The destructor warns when it gives up waiting for the thread, and the test expects that
    // message.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not end; leaving it to finish")));
    QElapsedTimer clock;
    clock.start();
    delete link.client;
    const qint64 took = clock.elapsed();
    // Released only after the destructor has returned, so the thread can then end and delete
    // itself.
    unstick.release();
    // Well under StuckMs: the destructor did not wait out the blocked thread.
    QVERIFY2(took < StuckMs / 2, qPrintable(QStringLiteral("the destructor took %1 ms").arg(took)));
    QTRY_VERIFY_WITH_TIMEOUT(!command, RequestWaitMs);
}

void TestRecordClient::releaseWaitsForStop()
{
    fake::Reply slowStop = fake::Reply::ok("OK");
    slowStop.delayMs = 300;
    // The stop command makes the port stop listening and is answered only after 300 ms.
    device->setCommandHandler(FakeRecordDevice::StopServerCommand, [this, slowStop](const fake::Request &) {
        port->stopListening();
        return slowStop;
    });
    Link link;
    QVERIFY(connectLink(link));
    port->closePeer();
    QVERIFY(link.waitForStatus(QRecordClient::Disconnected));
    link.client->releaseWhenDone();
    // The client must still be alive right after releaseWhenDone(), while its stop command is
    // still out.
    QVERIFY(link.client);
    // Gone only after the stop command has had its reply.
    QTRY_VERIFY_WITH_TIMEOUT(!link.client, RequestWaitMs);
    // Exactly the start and the stop command, with nothing repeated.
    QCOMPARE(device->commands(), (QList<QByteArray>{"startRecordServer:2", "stopRecordServer"}));
}

void TestRecordClient::deleteWhileConnectedReportsNothing()
{
    Link link;
    QVERIFY(connectQuietLink(link));
    link.statuses.clear();
    delete link.client;
    QVERIFY(link.statuses.isEmpty());
    // The deleted client's connection closes on the port's side too.
    QTRY_VERIFY_WITH_TIMEOUT(!port->hasPeer(), RequestWaitMs);
    // The server the client leaves behind is stopped all the same.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands(), StartAndStop, RequestWaitMs);
}

QTEST_GUILESS_MAIN(TestRecordClient)
#include "tst_recordclient.moc"
