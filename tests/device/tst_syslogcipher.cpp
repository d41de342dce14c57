/*
 * Checks the block-wise RC4 helper and the log-key builder with data-driven QtTest cases. blocks
 * passes each key and size to rc4Blocks three ways: zeros to expose the key stream, patterned
 * bytes compared against the fake device's own scramble, and the scrambled result fed back in to
 * recover the input. logKey checks which letter strings logKeyFromLetters accepts and what key
 * bytes it returns for them.
 */
#include <QtTest>

#include "fakesyslogdevice.h"
#include "syslogcipher.h"

namespace {
const QByteArray Rfc6229Key40 = QByteArray::fromHex("0102030405");
const QByteArray Rfc6229Key128 = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
// RFC 6229, key stream at offset 0.
const QByteArray Rfc6229Stream40 = QByteArray::fromHex("b2396305f03dc027ccc3524a0a1118a8");
const QByteArray Rfc6229Stream128 = QByteArray::fromHex("9ac7cc9a609d1ef7b2932899cde41b97");

// Builds input that is not all zero, so scrambling is checked on real data; for example i = 8
// gives (8 * 131 + 8 / 7) & 0xFF = 1049 & 0xFF = 25.
QByteArray patterned(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    return data;
}
}

class TestSyslogCipher : public QObject
{
    Q_OBJECT

private slots:
    void blocks_data();
    void blocks();
    void emptyKeyIsRefused();
    void logKey_data();
    void logKey();
};

void TestSyslogCipher::blocks_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("streamStart");
    QTest::addColumn<int>("size");

    // Each size runs with both reference keys; size 0 checks that empty input still yields a
    // present, empty result rather than a refusal.
    for (const int size : {0, 1, 10240, 10241, 25000}) {
        QTest::addRow("40-bit key, %d bytes", size) << Rfc6229Key40 << Rfc6229Stream40 << size;
        QTest::addRow("128-bit key, %d bytes", size) << Rfc6229Key128 << Rfc6229Stream128 << size;
    }
    // Fourteen letters plus two zero bytes, the shape logKey expects from logKeyFromLetters; with
    // no reference stream the start check compares empty arrays, so only block repetition and the
    // round trip are tested here.
    QTest::newRow("log key form, 25000 bytes")
        << QByteArray("abcdefghijklmn\0\0", 16) << QByteArray() << 25000;
}

void TestSyslogCipher::blocks()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, streamStart);
    QFETCH(int, size);

    // All-zero input shows the key stream itself: it starts over at every block.
    const std::optional<QByteArray> stream = rc4Blocks(QByteArray(size, '\0'), key);
    QVERIFY(stream);
    QCOMPARE(stream->size(), size);
    // Walks the block starts; near the end mid returns fewer bytes, so the reference prefix and
    // the first block are cut to the same length before comparing.
    for (qsizetype block = 0; block < size; block += LogBlockBytes) {
        const QByteArray start = stream->mid(block, streamStart.size());
        QCOMPARE(start.toHex(), streamStart.left(start.size()).toHex());
        QCOMPARE(stream->mid(block, LogBlockBytes), stream->left(qMin<qsizetype>(LogBlockBytes, size - block)));
    }

    // Against an RC4 written independently, on data that is not all zero.
    const QByteArray plain = patterned(size);
    const std::optional<QByteArray> scrambled = rc4Blocks(plain, key);
    QVERIFY(scrambled);
    QCOMPARE(*scrambled, fake::FakeSyslogDevice::scramble(plain, key));
    // Empty input scrambles to empty, so the difference check only applies when there are bytes.
    if (size > 0)
        QVERIFY(*scrambled != plain);

    // Its own inverse.
    const std::optional<QByteArray> back = rc4Blocks(*scrambled, key);
    QVERIFY(back);
    QCOMPARE(*back, plain);
}

void TestSyslogCipher::emptyKeyIsRefused()
{
    // A missing key is refused even when there is no data to process.
    QVERIFY(!rc4Blocks(QByteArray("log"), QByteArray()));
    QVERIFY(!rc4Blocks(QByteArray(), QByteArrayView()));
}

void TestSyslogCipher::logKey_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("usable");
    QTest::newRow("14 letters, mixed case") << "AbcdefghijklmN" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("13 letters") << "abcdefghijklm" << false;
    QTest::newRow("15 letters") << "abcdefghijklmno" << false;
    QTest::newRow("a digit") << "abcdefghijklm1" << false;
    QTest::newRow("a blank") << "abcdefg ijklmn" << false;
    QTest::newRow("a non-ASCII letter") << QStringLiteral("abcdefghijklm\u00e9") << false;
    QTest::newRow("an underscore") << "abcdefghijklm_" << false;
}

void TestSyslogCipher::logKey()
{
    QFETCH(QString, letters);
    QFETCH(bool, usable);
    const std::optional<QByteArray> key = logKeyFromLetters(letters);
    QCOMPARE(key.has_value(), usable);
    if (usable)
        QCOMPARE(*key, letters.toLatin1() + QByteArray(2, '\0'));
}

QTEST_APPLESS_MAIN(TestSyslogCipher)
#include "tst_syslogcipher.moc"
