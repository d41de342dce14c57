/*
 * Tests the process-wide value store, hex text conversion and WAV header building. The value store
 * cases share one store for the whole run, so each uses its own keys, and QtTest's declaration
 * order of slots keeps key 100 and the named keys unwritten until their own test reads them. The
 * hex cases start from a non-empty output buffer to show the result replaces it rather than
 * extends it. wavHeader reads the built header back field by field at fixed little-endian offsets.
 */
#include <QtTest>

#include <QThread>

#include "globalvalue.h"
#include "hextext.h"
#include "wavheader.h"

class TestValueStore : public QObject
{
    Q_OBJECT

private slots:
    void storeReturnsPreviousValue();
    void unwrittenKeysReadAsDefaults();
    void concurrentAccess();
    void hexEncode_data();
    void hexEncode();
    void hexDecode_data();
    void hexDecode();
    void wavHeader();
};

void TestValueStore::storeReturnsPreviousValue()
{
    // A key never written returns an invalid QVariant as its previous value; the second store then
    // returns the 1 written here, even though the new value has a different type.
    QVERIFY(!setGlobalValue(100, 1).isValid());
    QCOMPARE(setGlobalValue(100, QStringLiteral("x")), QVariant(1));
    QCOMPARE(getGlobalValue(100), QVariant(QStringLiteral("x")));
}

void TestValueStore::unwrittenKeysReadAsDefaults()
{
    // Depends on no earlier slot writing these keys; toBool, toUInt and toString of the invalid
    // QVariant give false, 0 and an empty string.
    QVERIFY(!getGlobalValue(KeyUseHttp).isValid());
    QCOMPARE(getGlobalValue(KeyUseHttp).toBool(), false);
    QCOMPARE(getGlobalValue(KeyCertIndex).toUInt(), 0u);
    QCOMPARE(getGlobalValue(KeyDeviceAddress).toString(), QString());
}

void TestValueStore::concurrentAccess()
{
    // Writers and readers at once; the sanitizer build catches any race.
    QList<QThread *> threads;
    for (int t = 0; t < 8; ++t) {
        threads << QThread::create([t] {
            for (int i = 0; i < 20000; ++i) {
                // Each thread writes keys 200 to 203 in turn and reads the key after the one it
                // wrote, wrapping around: i = 3 writes 203 and reads 200, so reads and writes of
                // the same key overlap between threads.
                setGlobalValue(200 + (i % 4), QString::number(t * i));
                getGlobalValue(200 + ((i + 1) % 4)).toString();
            }
        });
    }
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        // Waits up to 30 seconds per thread; each thread object is deleted only after it has
        // finished.
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    // Key 200 was written by every thread, so after all of them finish it must hold a value.
    QVERIFY(getGlobalValue(200).isValid());
}

void TestValueStore::hexEncode_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Output uses upper-case digits, and zero bytes are encoded, not dropped.
    QTest::newRow("byte extremes") << QByteArray("\x00\x7f\x80\xff", 4) << QByteArray("007F80FF");
    QTest::newRow("text upper case") << QByteArray("pass word") << QByteArray("7061737320776F7264");
}

void TestValueStore::hexEncode()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, hex);
    QByteArray out("stale");
    toHexString(in, out);
    QCOMPARE(out, hex);
}

void TestValueStore::hexDecode_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("mixed case") << QByteArray("4a6B") << QByteArray("\x4a\x6b", 2);
    QTest::newRow("odd last character ignored") << QByteArray("ABC") << QByteArray("\xab", 1);
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("zero and high bytes") << QByteArray("00fF80") << QByteArray("\x00\xff\x80", 3);
    // Not validated: 'G' (71) gives (71-7)*16 + ('0'-48) = 1024 -> 0 mod 256.
    QTest::newRow("non-hex letter uses the same arithmetic") << QByteArray("G0") << QByteArray("\x00", 1);
    QTest::newRow("byte above 0x7f") << QByteArray("\x80" "0", 2) << QByteArray("\x00", 1);
}

void TestValueStore::hexDecode()
{
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, bytes);
    QByteArray out("stale");
    fromHexString(hex, out);
    QCOMPARE(out, bytes);
}

void TestValueStore::wavHeader()
{
    // Read unsigned little-endian fields from the header at a byte offset.
    auto u32 = [](const QByteArray &h, int at) { return qFromLittleEndian<quint32>(h.constData() + at); };
    auto u16 = [](const QByteArray &h, int at) { return qFromLittleEndian<quint16>(h.constData() + at); };

    // Arguments run sample rate, bits per sample, channel count and data size, as the field checks
    // below show.
    const QByteArray h = makeWavHeader(16000, 16, 2, 0);
    QCOMPARE(h.size(), 44);
    QCOMPARE(h.left(4), QByteArray("RIFF"));
    // The RIFF size is 36 plus the data size: 36 here, 1036 for the 1000 data bytes below.
    QCOMPARE(u32(h, 4), 36u);
    QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(u32(h, 16), 16u);
    QCOMPARE(u16(h, 20), quint16(1));
    QCOMPARE(u16(h, 22), quint16(2));
    QCOMPARE(u32(h, 24), 16000u);
    // Byte rate is rate times channels times bytes per sample: 16000 * 2 * 2 = 64000; block align
    // at offset 32 is 2 * 2 = 4.
    QCOMPARE(u32(h, 28), 64000u);
    QCOMPARE(u16(h, 32), quint16(4));
    QCOMPARE(u16(h, 34), quint16(16));
    QCOMPARE(h.mid(36, 4), QByteArray("data"));
    QCOMPARE(u32(h, 40), 0u);

    const QByteArray mono = makeWavHeader(44100, 24, 1, 1000);
    QCOMPARE(u32(mono, 4), 1036u);
    // Mono 24-bit: 44100 * 1 * 3 = 132300 bytes per second and a block align of 3.
    QCOMPARE(u32(mono, 28), 132300u);
    QCOMPARE(u16(mono, 32), quint16(3));
    QCOMPARE(u32(mono, 40), 1000u);
}

// Creates a core application without GUI, unlike the cipher test's main, which runs with no
// application object.
QTEST_GUILESS_MAIN(TestValueStore)
#include "tst_valuestore.moc"
