/*
 * Checks the recording logic without a device. recordFolder and timestampedName build where a
 * recording goes, and elapsedText turns a byte count and a RecordFormat into hours, minutes and
 * seconds. wavFormatProblem and makeWavHeader judge a format and write the 44-byte WAV header.
 * QWavFileWriter writes PCM after a header, starts a new file at a byte limit, and rewrites each
 * header with that file's data size when finished or destroyed. The last two pairs check the text
 * lines built by channelSelectionLine and cxdishValueLine; each slot stands alone.
 */
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#include "audiosource.h"
#include "qwavfilewriter.h"
#include "recordformat.h"
#include "recordpaths.h"
#include "wavheader.h"

// The recording panels' own logic: paths and names, the elapsed time, the
// WAV writer's ends and rollover, the audio-source lines.
class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void timestampedName_data();
    void timestampedName();
    void elapsed_data();
    void elapsed();
    void wavFormat_data();
    void wavFormat();
    void writerRollsOver_data();
    void writerRollsOver();
    void writerFailedWrite();
    void writerFinishesOnDestruction();
    void selectionLine_data();
    void selectionLine();
    void valueLine_data();
    void valueLine();
};

void TestRecording::folder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<QString>("expected");

    // Backslashes become forward slashes, and the folder is project_mcu with a trailing slash:
    // C:\rec, demo and 12 give C:/rec/demo_12/.
    QTest::newRow("backslashes become slashes") << "C:\\rec" << "demo" << "12" << "C:/rec/demo_12/";
    // Empty fields still give a folder, holding only the underscore that joins them.
    QTest::newRow("fields not yet known") << "/data/rec" << "" << "" << "/data/rec/_/";
    // A slash or backslash inside a field becomes an underscore, so no field can add a folder
    // level; the dots of ".." stay.
    QTest::newRow("separators in fields") << "r" << "a/b\\c" << "../.." << "r/a_b_c_.._../";
    // Each of : * ? " < > | and each control character becomes one underscore, so the seven marks
    // give seven underscores and "1\n2\t3\x7f" gives 1_2_3_.
    QTest::newRow("reserved characters and controls") << "r" << "x:*?\"<>|y" << QStringLiteral("1\n2\t3\x7f")
                                                      << "r/x_______y_1_2_3_/";
    // Spaces, non-ASCII letters, dots, hyphens and parentheses are kept.
    QTest::newRow("other text stays") << "r" << QStringLiteral("Proj ü-1.0") << "v2 (b)" << QStringLiteral("r/Proj ü-1.0_v2 (b)/");
}

void TestRecording::folder()
{
    QFETCH(QString, typed);
    QFETCH(QString, project);
    QFETCH(QString, mcu);
    QFETCH(QString, expected);
    QCOMPARE(recordFolder(typed, project, mcu), expected);
}

void TestRecording::timestampedName_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");

    // The name is the time as yyyyMMdd_HHmmss plus the extension, placed in the given folder.
    QTest::newRow("free name") << QStringList{} << "wav" << "R:/PCM/demo_12/20190502_140309.wav";
    // If the name is taken, _1 is tried, then _2, and so on.
    QTest::newRow("same second: _1") << QStringList{"R:/PCM/demo_12/20190502_140309.wav"} << "wav"
                                     << "R:/PCM/demo_12/20190502_140309_1.wav";
    // Both the plain name and _1 are taken, so _2 is the first free one.
    QTest::newRow("_1 taken too: _2")
        << QStringList{"R:/PCM/demo_12/20190502_140309.pcm", "R:/PCM/demo_12/20190502_140309_1.pcm"} << "pcm"
        << "R:/PCM/demo_12/20190502_140309_2.pcm";
    // Only names with the requested extension count as taken.
    QTest::newRow("another extension is another name") << QStringList{"R:/PCM/demo_12/20190502_140309.wav"} << "pcm"
                                                       << "R:/PCM/demo_12/20190502_140309.pcm";
}

void TestRecording::timestampedName()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    // A fixed time makes the expected names exact.
    const QDateTime at(QDate(2019, 5, 2), QTime(14, 3, 9));
    // Whether a name is taken is decided by this lambda over the row's list, so no file has to
    // exist.
    QCOMPARE(::timestampedName(QStringLiteral("R:/PCM/demo_12/"), extension, at,
                               [&taken](const QString &name) { return taken.contains(name); }),
             expected);
}

void TestRecording::elapsed_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<quint32>("channels");
    QTest::addColumn<QString>("expected");

    // Byte rate = rate × bits/8 × channels = 16000 × 2 × 2 = 64000; whole seconds are floored, so
    // 63999 bytes still show 00:00:00.
    QTest::newRow("63,999 bytes at 64,000 B/s") << quint64(63999) << 16000u << 16u << 2u << "00:00:00";
    QTest::newRow("64,000 bytes: one second") << quint64(64000) << 16000u << 16u << 2u << "00:00:01";
    // 230,400,000 / 64,000 = 3600 s, which is one hour.
    QTest::newRow("230,400,000 bytes: one hour") << quint64(230400000) << 16000u << 16u << 2u << "01:00:00";
    // 3725 s is 1 h, 2 min and 5 s.
    QTest::newRow("minutes and seconds") << quint64(64000) * 3725 << 16000u << 16u << 2u << "01:02:05";
    // 48000 × 2 × 8 = 768000 B/s; 5640 s is 1:34:00, and 4,331,520,000 bytes no longer fit in 32
    // bits.
    QTest::newRow("8 ch x 16 bit x 48 kHz past 4 GiB: 64-bit product and count")
        << quint64(768000) * 5640 << 48000u << 16u << 8u << "01:34:00";
    // 250,000,000 × 4 × 4 = 4,000,000,000 B/s, which must be multiplied in 64 bits; the byte count
    // is 3600 times that.
    QTest::newRow("a large product does not wrap") << quint64(4000000000) * 3600 << 250000000u << 32u << 4u << "01:00:00";
    // Hours are not limited to two digits: 123 hours show as 123.
    QTest::newRow("hours beyond two digits") << quint64(64000) * 3600 * 123 << 16000u << 16u << 2u << "123:00:00";
    // bits/8 in integer division is 0 for 7 bits, so the product is 0 and the text shows zero time
    // instead of dividing by zero.
    QTest::newRow("bits under 8: product 0") << quint64(100000) << 16000u << 7u << 2u << "00:00:00";
    // With no channels the product is again 0, and the text shows zero time.
    QTest::newRow("0 channels: product 0") << quint64(100000) << 48000u << 16u << 0u << "00:00:00";
    // A zero rate gives the same result.
    QTest::newRow("rate 0: product 0") << quint64(100000) << 0u << 16u << 2u << "00:00:00";
}

void TestRecording::elapsed()
{
    QFETCH(quint64, bytes);
    QFETCH(quint32, rate);
    QFETCH(quint32, bits);
    QFETCH(quint32, channels);
    QFETCH(QString, expected);
    QCOMPARE(elapsedText(bytes, RecordFormat{rate, bits, channels}), expected);
}

namespace {
QByteArray readFile(const QString &name)
{
    QFile file(name);
    // A missing file reads as empty, so the comparisons fail on content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Byte i is seed + i, truncated to char; different seeds tell the chunks apart.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i);
    return bytes;
}
}

void TestRecording::wavFormat_data()
{
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<quint32>("channels");
    QTest::addColumn<bool>("carried");

    QTest::newRow("16 kHz, 16 bit, 2 ch") << 16000u << 16u << 2u << true;
    // A rate of 1 is the lowest one accepted.
    QTest::newRow("8 bit mono at the lowest rate") << 1u << 8u << 1u << true;
    QTest::newRow("24 bit, 6 ch") << 48000u << 24u << 6u << true;
    // 0xFFFFFFFF × 1 × 1 just fits the 32-bit byte-rate field.
    QTest::newRow("byte rate exactly 32 bits") << 0xFFFFFFFFu << 8u << 1u << true;
    // A frame of 1 × 65535 bytes just fits the 16-bit frame-size field.
    QTest::newRow("sample frame of 65535 bytes") << 1u << 8u << 65535u << true;
    QTest::newRow("zeros: no channels") << 0u << 0u << 0u << false;
    QTest::newRow("rate 0") << 0u << 16u << 2u << false;
    // Bits that are not a multiple of 8 are refused.
    QTest::newRow("bits 12") << 16000u << 12u << 2u << false;
    QTest::newRow("bits 0") << 16000u << 0u << 2u << false;
    // Words this large must be refused without overflowing while the products are computed.
    QTest::newRow("words 0x80000000 overflow a signed product") << 0x80000000u << 0x80000000u << 0x80000000u << false;
    QTest::newRow("words 0xFFFFFFFF") << 0xFFFFFFFFu << 0xFFFFFFFFu << 0xFFFFFFFFu << false;
    // 0xFFFFFFFF × 2 is more than 32 bits.
    QTest::newRow("byte rate beyond 32 bits") << 0xFFFFFFFFu << 16u << 1u << false;
    // 65536 does not fit the 16-bit channel field.
    QTest::newRow("65536 channels wrap the 16-bit field") << 1u << 8u << 65536u << false;
    // 4 × 16384 = 65536 bytes per frame, one more than 16 bits can hold.
    QTest::newRow("sample frame beyond 16 bits") << 1u << 32u << 16384u << false;
}

// Under the sanitizer build, also that no words make the header code overflow.
void TestRecording::wavFormat()
{
    QFETCH(quint32, rate);
    QFETCH(quint32, bits);
    QFETCH(quint32, channels);
    QFETCH(bool, carried);

    const RecordFormat format{rate, bits, channels};
    const std::optional<QString> problem = wavFormatProblem(format);
    // A refusal must come with a non-empty reason.
    QCOMPARE(!problem.has_value(), carried);
    if (problem)
        QVERIFY(!problem->isEmpty());
    // The header is built for refused rows as well and must still be exactly 44 bytes.
    const QByteArray header = makeWavHeader(rate, bits, channels, 0);
    QCOMPARE(header.size(), 44);
    if (!carried)
        return;
    // The standard WAV fields, little-endian: channels at 22, sample rate at 24, byte rate at 28,
    // block align at 32, bits per sample at 34.
    const auto u32 = [&header](int at) { return qFromLittleEndian<quint32>(header.constData() + at); };
    const auto u16 = [&header](int at) { return qFromLittleEndian<quint16>(header.constData() + at); };
    QCOMPARE(quint32(u16(22)), channels);
    QCOMPARE(u32(24), rate);
    QCOMPARE(quint64(u32(28)), format.bytesPerSecond());
    // Block align = bits/8 × channels, for example 2 × 2 = 4 for the first row.
    QCOMPARE(quint32(u16(32)), bits / 8 * channels);
    QCOMPARE(quint32(u16(34)), bits);
}

void TestRecording::writerRollsOver_data()
{
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<quint32>("channels");
    QTest::addColumn<QList<int>>("appends");
    QTest::addColumn<QList<int>>("fileSizes");

    // 16 bits: 2 bytes a channel.
    QTest::newRow("exactly full: no empty second file") << quint64(100) << 1u << QList<int>{60, 40} << QList<int>{100};
    // 30 + 90 = 120, so one append is split: the first file takes 100 bytes and the second gets
    // 20.
    QTest::newRow("one append crosses the limit") << quint64(100) << 1u << QList<int>{30, 90} << QList<int>{100, 20};
    // 3 channels × 2 bytes make 6-byte frames, and the largest multiple of 6 not above 100 is 96,
    // so 250 = 96 + 96 + 58.
    QTest::newRow("whole frames: 6-byte frames under a limit of 100")
        << quint64(100) << 3u << QList<int>{250} << QList<int>{96, 96, 58};
    // One 35-byte append with a limit of 10 fills three files and leaves 5 bytes for a fourth.
    QTest::newRow("many files from one append") << quint64(10) << 1u << QList<int>{35} << QList<int>{10, 10, 10, 5};
}

void TestRecording::writerRollsOver()
{
    QFETCH(quint64, limit);
    QFETCH(quint32, channels);
    QFETCH(QList<int>, appends);
    QFETCH(QList<int>, fileSizes);

    QTemporaryDir dir;
    QStringList names;
    int next = 0;
    // The callback makes part1.wav, part2.wav and so on for each new file and records the name, so
    // names lists every file written.
    QWavFileWriter writer([&] { names << dir.filePath(QStringLiteral("part%1.wav").arg(++next)); return names.last(); },
                          limit);
    // The first file is named by the test itself, because open takes its name directly.
    names << dir.filePath(QStringLiteral("part0.wav"));
    // A header of 44 'p' bytes; after finish, each file must hold the real header instead.
    QVERIFY(writer.open(names.first(), QByteArray(44, 'p')));
    const RecordFormat format{8000, 16, channels};
    // The format sets the frame size used for whole-frame splits and the header words.
    writer.setFormat(format);
    QByteArray all;
    int seed = 0;
    for (int size : appends) {
        // The seed steps by 31, so neighbouring chunks differ.
        const QByteArray chunk = pattern(size, seed++ * 31);
        QVERIFY(writer.append(chunk));
        all += chunk;
    }
    QVERIFY(writer.finish());

    // The callback ran once for each file after the first.
    QCOMPARE(names.size(), fileSizes.size());
    // totalBytes counts data across all files, and fileCount counts the files.
    QCOMPARE(writer.totalBytes(), quint64(all.size()));
    QCOMPARE(writer.fileCount(), fileSizes.size());
    qsizetype at = 0;
    for (int i = 0; i < names.size(); ++i) {
        // Each file is a header with its own data size, followed by its slice of everything
        // appended, in order.
        const QByteArray expected = makeWavHeader(8000, 16, int(channels), quint32(fileSizes[i])) + all.mid(at, fileSizes[i]);
        QCOMPARE(readFile(names[i]).toHex(), expected.toHex());
        at += fileSizes[i];
    }
}

void TestRecording::writerFailedWrite()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("cut.wav"));
    // The callback returns an empty name.
    QWavFileWriter writer([] { return QString(); });
    QVERIFY(writer.open(name, QByteArray(44, 'p')));
    writer.setFormat(RecordFormat{16000, 16, 2});
    QVERIFY(writer.append(pattern(1000, 1)));

    // Going past RLIMIT_FSIZE raises SIGXFSZ, which would end the process; ignoring it makes the
    // write fail instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // The file may grow to 44 + 1500 bytes: the header, the first 1000 bytes and 500 bytes of the
    // next chunk.
    limit.rlim_cur = 44 + 1500;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The 2000-byte append crosses the limit; the 10-byte one follows the failure.
    const bool second = writer.append(pattern(2000, 2));
    const bool third = writer.append(pattern(10, 3));
    // Restored before any check, so a failing check cannot leave the limit in place.
    setrlimit(RLIMIT_FSIZE, &saved);

    // Both appends fail, and the writer is closed with an error text.
    QVERIFY(!second);
    QVERIFY(!third);
    QVERIFY(!writer.isOpen());
    QVERIFY(!writer.errorString().isEmpty());
    // Only the 1500 bytes that reached the file are counted.
    QCOMPARE(writer.totalBytes(), quint64(1500));
    // The header records those 1500 bytes, and the partial second chunk stays in the file.
    const QByteArray expected = makeWavHeader(16000, 16, 2, 1500) + pattern(1000, 1) + pattern(2000, 2).left(500);
    QCOMPARE(readFile(name).toHex(), expected.toHex());
}

void TestRecording::writerFinishesOnDestruction()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("a.wav"));
    {
        QWavFileWriter writer([] { return QString(); });
        // The header given to open is for other words; after destruction it must match the format
        // set below and the 12 bytes written.
        QVERIFY(writer.open(name, makeWavHeader(1, 2, 3, 4)));
        // 24-bit stereo gives 6-byte frames, so 12 bytes are two whole frames.
        writer.setFormat(RecordFormat{44100, 24, 2});
        QVERIFY(writer.append(pattern(12, 0)));
    }
    QCOMPARE(readFile(name), makeWavHeader(44100, 24, 2, 12) + pattern(12, 0));
}

void TestRecording::selectionLine_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("expected");

    const QString tail = QStringLiteral(" 00000000 00000000 00000000 00000000 00000000 00000000");
    // Each row fixes the full line for a pair of box indexes, including whether the fourth word
    // has 0x.
    QTest::newRow("processed on both") << 0 << 0 << "0xD308632C 0x00000040 0x000000c0 000000c0" + tail;
    QTest::newRow("MIC3 and MIC4: both with 0x") << 3 << 3 << "0xD308632C 0x00000040 0x000001c2 0x000001c3" + tail;
    QTest::newRow("MIC1 left, right box MIC1") << 1 << 4 << "0xD308632C 0x00000040 0x000001c0 000001c0" + tail;
    QTest::newRow("right box MIC3 carries 0x") << 6 << 5 << "0xD308632C 0x00000040 0x000002c1 0x000001c2" + tail;
    QTest::newRow("references") << 2 << 6 << "0xD308632C 0x00000040 0x000002c0 000002c0" + tail;
    // An index outside the boxes gives nullopt, which is compared as empty text.
    QTest::newRow("index 7: nothing") << 7 << 0 << QString();
    QTest::newRow("index -1: nothing") << 0 << -1 << QString();
}

void TestRecording::selectionLine()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(QString, expected);
    const std::optional<QString> line = channelSelectionLine(left, right);
    QCOMPARE(line.value_or(QString()), expected);
    // The whole line for 0 and 0 is 95 characters, so no stray or missing spaces slip through.
    if (line && left == 0 && right == 0)
        QCOMPARE(line->size(), 95);
}

void TestRecording::valueLine_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("word");
    QTest::newRow("0") << 0 << "0x00000000";
    // The value is halved in integer division, so 1 becomes 0.
    QTest::newRow("1 halves to 0") << 1 << "0x00000000";
    // 6 halves to 3, which goes in the top byte.
    QTest::newRow("6: 3 in the top byte") << 6 << "0x03000000";
}

void TestRecording::valueLine()
{
    QFETCH(int, value);
    QFETCH(QString, word);
    // The same word fills both of its places in the line.
    QCOMPARE(cxdishValueLine(value), QStringLiteral("0xD3086331 0x00000040 %1 %1 00000000 00000000 00000000 00000000 "
                                                   "00000000 00000000").arg(word));
}

// No widgets are involved, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
