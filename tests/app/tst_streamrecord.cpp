/*
 * Drives the stream-record panel of the real window end to end, with a scripted fake port and
 * device on the record side that feed, close or refuse audio. Each test builds a window from a
 * generated settings file, sets the global values, clicks the record button and waits on
 * scaled-down timers. It then checks the file on disk against a header and PCM it builds itself,
 * and also checks the panel's labels and button, the critical dialogs and the commands the device
 * received. init creates the port and recorder fresh for every test, and cleanup removes them
 * before stopping the device. FileSizeLimit lowers the process file-size limit so that a write
 * fails exactly when a test wants it to.
 */
#include <QtTest>

#include <QEventLoop>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "fakedevicefixture.h"
#include "fakerecorddevice.h"
#include "fakerecordport.h"
#include "globalvalue.h"
#include "qrecordclient.h"
#include "testwaits.h"
#include "timescale.h"
#include "windowfixture.h"

using fake::FakeRecordDevice;
using fake::FakeRecordPort;

// Stream recording through the real window against the fake device's
// record side on 127.0.0.36.
namespace {

const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::StreamRecord);
// Handed to setTimeScaleForTests once, in initTestCase, before any window exists.
constexpr int TimeDivisor = 10;

// The WAV header written out here, apart from the tool's own routine.
QByteArray expectedHeader(quint32 rate, quint32 bits, quint32 channels, quint32 dataBytes)
{
    // Builds the 44-byte canonical PCM header. For example, 48000 Hz, 16 bits, 3 channels and 1000
    // data bytes give a RIFF size of 1036, a byte rate of 288000 and a block align of 6.
    QByteArray h;
    // Appends the least significant byte first, so 0x12345678 becomes 78 56 34 12; u16 does the
    // same with two bytes.
    const auto u32 = [&h](quint32 v) {
        for (int i = 0; i < 4; ++i)
            h.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&h](quint32 v) {
        h.append(char(v & 0xFF));
        h.append(char((v >> 8) & 0xFF));
    };
    h += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    u32(dataBytes + 36);
    h += "WAVEfmt ";
    // The fmt chunk is 16 bytes long, and format tag 1 is plain integer PCM.
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * bits * channels / 8);
    u16(bits * channels / 8);
    u16(bits);
    h += "data";
    u32(dataBytes);
    return h;
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    // An unopenable or missing file reads as an empty array, so the caller's comparison fails
    // rather than this helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files must not grow past `bytes` while it is set.
struct FileSizeLimit
{
    // SIGXFSZ is ignored first, so a write past the limit fails with EFBIG instead of killing the
    // test process. Only the soft limit is lowered; the hard limit stays as it was.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores both saved limits; the SIGXFSZ disposition stays ignored for the rest of the run.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved {};
};

// Each value is one way a recording ends in endings. The two device endings map onto port script
// ends, StartRefused and NobodyListens map onto recorder start modes, and WriteFails maps onto a
// FileSizeLimit.
enum class End {
    StopButton,
    DeviceCloses,
    DeviceSendsClose,
    StartRefused,
    NobodyListens,
    WindowClosed,
    WindowClosedStarting,
    WriteFails
};

} // namespace

// Lets End be used as a QTest data column.
Q_DECLARE_METATYPE(End)

class TestStreamRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void endings_data();
    void endings();
    void channelChoice_data();
    void channelChoice();
    void refusedFormat_data();
    void refusedFormat();
    void failedFinalHeader();
    void rollover();
    void refusedStarts_data();
    void refusedStarts();
    void typedFolderWithBackslashes();
    void logLines();
    void stalledConnectWithBoxOpen();
    void folderChooser();

private:
    QByteArray settings() const;
    QString recordDir() const { return work.filePath(QStringLiteral("rec")); }
    // The one file the recording made in its folder.
    QString recordedFile(const QString &folder) const;
    // Gives the window the device address, HTTP use, project and MCU version it reads when a
    // recording starts.
    void prepareValues();

    // Holds the rec folder that settings() names as the client folder; it is removed with the test
    // object.
    QTemporaryDir work;
    fake::FakeDeviceFixture device{fake::TestHost::StreamRecord};
    std::unique_ptr<FakeRecordPort> port;
    // Built from raw pointers to the device and the port, so cleanup must reset it before the
    // port.
    std::unique_ptr<FakeRecordDevice> recorder;
};

void TestStreamRecord::initTestCase()
{
    setTimeScaleForTests(TimeDivisor);
    QVERIFY(work.isValid());
}

void TestStreamRecord::init()
{
    // Without the fake device nothing can be recorded, so the test is skipped rather than failed.
    if (!device.start())
        QSKIP(device.startError());
    port = std::make_unique<FakeRecordPort>(DeviceAddress);
    recorder = std::make_unique<FakeRecordDevice>(device.get(), port.get());
    // Starts every test with no recordings, so recordedFile sees only files this test makes.
    QDir(recordDir()).removeRecursively();
}

void TestStreamRecord::cleanup()
{
    // Reverse order of creation: the recorder goes before the port it uses, and both go before the
    // device stops.
    recorder.reset();
    port.reset();
    device.stop();
}

QByteArray TestStreamRecord::settings() const
{
    // The tests then expect recordings under <client>/demo_12/, which matches the project and MCU
    // version set in prepareValues.
    return QStringLiteral("[common]\nip=%1\nclient=%2\n").arg(DeviceAddress.toString(), recordDir()).toUtf8();
}

void TestStreamRecord::prepareValues()
{
    setGlobalValue(KeyDeviceAddress, DeviceAddress.toString());
    setGlobalValue(KeyUseHttp, true);
    setGlobalValue(KeyProject, QStringLiteral("demo"));
    setGlobalValue(KeyMcuVersion, QStringLiteral("12"));
}

QString TestStreamRecord::recordedFile(const QString &folder) const
{
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // Zero or several files both give an empty string, so a caller's isEmpty check also catches a
    // stray second file.
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

void TestStreamRecord::endings_data()
{
    QTest::addColumn<End>("end");
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<quint64>("kept");

    // Default boxes: ch 1, ch 2 and the left reference, pre set: 3 channels.
    const quint64 twoSeconds = 2 * 48000 * 3 * 2;
    // 2 s of 48000 Hz, 3 channels at 2 bytes is 576000 bytes. Adding 5 leaves a partial frame at
    // the end, and the row expects it to be kept.
    QTest::newRow("stop button") << End::StopButton << twoSeconds + 5 << twoSeconds + 5;
    QTest::newRow("device closes") << End::DeviceCloses << quint64(1000000) << quint64(1000000);
    // One whole 6-byte frame short of two seconds.
    QTest::newRow("device sends 7") << End::DeviceSendsClose << twoSeconds - 6 << twoSeconds - 6;
    QTest::newRow("start refused: status 5") << End::StartRefused << quint64(0) << quint64(0);
    QTest::newRow("nobody listens: 3, then 1") << End::NobodyListens << quint64(0) << quint64(0);
    QTest::newRow("window closed mid-recording") << End::WindowClosed << quint64(300000) << quint64(300000);
    QTest::newRow("window closed with the start command out") << End::WindowClosedStarting << quint64(0) << quint64(0);
    // The disk fills 4 bytes into a 6-byte sample frame.
    QTest::newRow("disk fills: the whole frames that reached the file are kept")
        << End::WriteFails << quint64(100000) << quint64(9996);
}

void TestStreamRecord::endings()
{
    QFETCH(End, end);
    QFETCH(quint64, bytes);
    QFETCH(quint64, kept);

    FakeRecordPort::Script script;
    script.audioBytes = bytes;
    script.packetSizes = {5760, 333};
    script.window = 8;
    script.pingEvery = 5;
    // Only the two device endings change how the port's script ends; every other row leaves the
    // port silent and ends by other means.
    script.end = end == End::DeviceCloses       ? FakeRecordPort::Script::ClosePeer
                 : end == End::DeviceSendsClose ? FakeRecordPort::Script::SendClose
                                                : FakeRecordPort::Script::Nothing;
    port->setScript(script);
    if (end == End::StartRefused)
        recorder->setStartMode(FakeRecordDevice::Refuse);
    if (end == End::NobodyListens)
        recorder->setStartMode(FakeRecordDevice::AnswerOnly);

    WindowFixture f(settings());
    prepareValues();
    QPushButton *button = f.ui().pushButton_server_record_start;
    const QString folder = recordDir() + QStringLiteral("/demo_12/");
    std::unique_ptr<FileSizeLimit> limit;
    if (end == End::WriteFails)
        limit = std::make_unique<FileSizeLimit>(44 + 10000);

    button->click();
    // The button is disabled at once, while the start command is still out.
    QVERIFY(!button->isEnabled());
    const QString file = recordedFile(folder);
    QVERIFY(!file.isEmpty());
    // The name is eight digits, an underscore, six digits and .wav.
    QVERIFY(QFileInfo(file).fileName().contains(QRegularExpression(QStringLiteral("^\\d{8}_\\d{6}\\.wav$"))));
    QCOMPARE(f.ui().label_record_file_name->text(), file);

    // 16-bit samples in 3 channels, matching the 48000 Hz header expected below.
    const fake::PcmFormat format{16, 3};
    switch (end) {
    case End::StopButton:
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file).size(), qint64(44 + bytes), SettleMs);
        QCOMPARE(button->text(), QStringLiteral("Stop Record"));
        QVERIFY(button->isEnabled());
        button->click();
        // After stop, the button may still be disabled while waiting for the reply, or may already
        // read Start Record.
        QVERIFY(!button->isEnabled() || button->text() == QLatin1String("Start Record"));
        break;
    case End::NobodyListens:
        QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->texts(QStringLiteral("critical")),
                                  QStringList{"Can not connect to device"}, SettleMs);
        break;
    case End::WindowClosed:
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file).size(), qint64(44 + bytes), SettleMs);
        // The header still says nothing; only the end writes it.
        QCOMPARE(readFile(file).left(44), expectedHeader(16000, 16, 2, 0));
        QVERIFY(f.dialogs->shown.isEmpty());
        f.window.reset();
        f.dialogs = nullptr;    // went with the window
        break;
    case End::WindowClosedStarting:
        f.window.reset();
        f.dialogs = nullptr;
        break;
    case End::WriteFails:
        QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->texts(QStringLiteral("critical")).size(), 1, SettleMs);
        QVERIFY(f.dialogs->texts(QStringLiteral("critical")).first().startsWith(QStringLiteral("Can not write to ") + file));
        // The system's reason, not a short write's empty one.
        QVERIFY(!f.dialogs->texts(QStringLiteral("critical")).first().contains(QStringLiteral("Unknown error")));
        break;
    default:
        break;
    }
    // In the rows where the window was closed there is no button or client left to check.
    if (f.window) {
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && button->text() == QLatin1String("Start Record"), SettleMs);
        // A released client goes once its stop command has replied.
        QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<QRecordClient *>().isEmpty(), SettleMs);
    }
    // Lifted before the file is read back and before any later file work.
    limit.reset();

    // In these three rows no audio arrives, so the file holds only the placeholder header written
    // at the start, at 16000 Hz, 16 bits and 2 channels.
    const bool streamed = end != End::StartRefused && end != End::NobodyListens && end != End::WindowClosedStarting;
    const QByteArray expected = streamed
        ? expectedHeader(48000, 16, 3, quint32(kept)) + fake::generatePcm(0, qsizetype(kept), format)
        : expectedHeader(16000, 16, 2, 0);
    const QByteArray written = readFile(file);
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);

    if (f.window && streamed) {
        // 288000 bytes make one second. The stop row's 576005 bytes give 2 and show 00:00:02; the
        // 1000000-byte row gives 3.
        const quint64 seconds = kept / (48000 * 3 * 2);
        QCOMPARE(f.ui().label_record_times->text(), QStringLiteral("00:00:%1").arg(seconds, 2, 10, QLatin1Char('0')));
    }
    // A refused start leaves only the start command; every other row also sends a stop.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands().size(), end == End::StartRefused ? 1 : 2, SettleMs);
    // Only these two rows expect a critical dialog.
    if (end != End::NobodyListens && end != End::WriteFails && f.window)
        QVERIFY(f.dialogs->texts(QStringLiteral("critical")).isEmpty());
}

// The final header goes in over the placeholder; when that write fails the
// file says it holds no data, which the user must be told.
void TestStreamRecord::failedFinalHeader()
{
    constexpr quint64 Bytes = 60000;
    FakeRecordPort::Script script;
    script.audioBytes = Bytes;
    script.end = FakeRecordPort::Script::Nothing;
    port->setScript(script);
    WindowFixture f(settings());
    prepareValues();
    QPushButton *button = f.ui().pushButton_server_record_start;
    button->click();
    const QString file = recordedFile(recordDir() + QStringLiteral("/demo_12/"));
    QVERIFY(!file.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file).size(), qint64(44 + Bytes), SettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
    {
        // Not even the header fits below this.
        const FileSizeLimit limit(10);
        // The stop click happens inside the scope, so the header write at the end runs under the
        // limit; the scope closes once the dialog is up.
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->texts(QStringLiteral("critical")).size(), 1, SettleMs);
    }
    const QString shown = f.dialogs->texts(QStringLiteral("critical")).first();
    QVERIFY2(shown.startsWith(QStringLiteral("Can not write to ") + file) && shown.endsWith(QStringLiteral("the recording is stopped"))
                 && !shown.contains(QStringLiteral("Unknown error")),
             qPrintable(shown));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && button->text() == QLatin1String("Start Record"), SettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<QRecordClient *>().isEmpty(), SettleMs);
    // The audio itself is all there behind the header.
    QVERIFY(readFile(file).mid(44) == fake::generatePcm(0, qsizetype(Bytes), fake::PcmFormat{16, 3}));
}

// A recording too long for one file goes on in the next time-stamped one,
// and the panel names the file being written.
void TestStreamRecord::rollover()
{
    // With 150000 bytes and this limit, the files get 60000, 60000 and 30000 bytes.
    constexpr quint64 FileLimit = 60000;       // whole 6-byte frames of 3 ch x 16 bit
    const QList<quint64> sizes{60000, 60000, 30000};
    FakeRecordPort::Script script;
    script.audioBytes = 150000;
    script.end = FakeRecordPort::Script::SendClose;
    port->setScript(script);
    WindowFixture f(settings());
    prepareValues();
    // Set after the window is built and before the click, so the first file already uses it.
    f.window->setStreamRecordFileLimit(FileLimit);
    QPushButton *button = f.ui().pushButton_server_record_start;
    button->click();
    // The client goes away after the device's close command, and only then are all the files
    // final.
    QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<QRecordClient *>().isEmpty(), SettleMs);
    QCOMPARE(button->text(), QStringLiteral("Start Record"));

    const QDir folder(recordDir() + QStringLiteral("/demo_12/"));
    // Time-stamped, with "_1", "_2" within one second: in name order.
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), sizes.size());
    quint64 offset = 0;
    for (int i = 0; i < files.size(); ++i) {
        // Each file continues the generated PCM where the last one stopped, at offsets 0, 60000
        // and 120000.
        const QByteArray expected = expectedHeader(48000, 16, 3, quint32(sizes[i]))
            + fake::generatePcm(offset, qsizetype(sizes[i]), fake::PcmFormat{16, 3});
        QVERIFY2(readFile(folder.filePath(files[i])) == expected, qPrintable(files[i]));
        offset += sizes[i];
    }
    // After a rollover the label names the last file, not the first.
    QCOMPARE(f.ui().label_record_file_name->text(), folder.filePath(files.last()));
}

void TestStreamRecord::channelChoice_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QList<int>>("checked");      // 1-6 channels, 7 left and 8 right reference
    QTest::addColumn<QList<quint32>>("choice");

    // Channel 1 is bit 0 (1) and the right reference, box 8, is bit 7 (128), which gives 129. The
    // second word follows the source combo's index.
    QTest::newRow("pre processed, ch 1 and right reference: mask 129") << 1 << QList<int>{1, 8}
                                                                       << QList<quint32>{0, 1, 129, 0};
    QTest::newRow("post processed, every box: mask 255") << 0 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                                                         << QList<quint32>{0, 0, 255, 0};
    QTest::newRow("pre processed, no box: mask 0") << 1 << QList<int>{} << QList<quint32>{0, 1, 0, 0};
}

void TestStreamRecord::channelChoice()
{
    QFETCH(int, source);
    QFETCH(QList<int>, checked);
    QFETCH(QList<quint32>, choice);

    FakeRecordPort::Script script;
    script.end = FakeRecordPort::Script::SendClose;
    port->setScript(script);
    WindowFixture f(settings());
    prepareValues();
    const QList<QCheckBox *> boxes{f.ui().checkBox_channel_1, f.ui().checkBox_channel_2, f.ui().checkBox_channel_3,
                                   f.ui().checkBox_channel_4, f.ui().checkBox_channel_5, f.ui().checkBox_channel_6,
                                   f.ui().checkBox_reference_left, f.ui().checkBox_reference_right};
    // Box i+1 is checked only if it is in the list, so every box not listed is cleared.
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(checked.contains(i + 1));
    f.ui().comboBox_record_server_source->setCurrentIndex(source);

    f.ui().pushButton_server_record_start->click();
    // Waits until the port has received exactly one frame matching 8, then decodes its payload.
    QTRY_COMPARE_WITH_TIMEOUT(port->receivedFrames(8).size(), 1, SettleMs);
    QList<quint32> words;
    const QByteArray payload = port->receivedFrames(8).first().payload;
    // Reads little-endian 32-bit words; any trailing bytes fewer than four are dropped.
    for (int at = 0; at + 4 <= payload.size(); at += 4)
        words << qFromLittleEndian<quint32>(payload.constData() + at);
    QCOMPARE(words, choice);
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_server_record_start->isEnabled(), SettleMs);
}

void TestStreamRecord::refusedFormat_data()
{
    QTest::addColumn<quint32>("word");       // all six words of the report
    QTest::addColumn<bool>("noBox");

    QTest::newRow("zeros") << 0u << false;
    QTest::newRow("0x80000000: a signed product would overflow") << 0x80000000u << false;
    QTest::newRow("0xFFFFFFFF: byte rate beyond 32 bits") << 0xFFFFFFFFu << false;
    QTest::newRow("no channel box: 0 channels") << 16u << true;
}

// A format no WAV header can carry ends the recording with the file as it
// stood, and says so.
void TestStreamRecord::refusedFormat()
{
    QFETCH(quint32, word);
    QFETCH(bool, noBox);

    FakeRecordPort::Script script;
    // The parameter report is the same word six times, which covers the zero, sign-bit and
    // all-ones cases.
    script.parameterReport = FakeRecordPort::words({word, word, word, word, word, word});
    script.audioBytes = 20000;
    script.end = FakeRecordPort::Script::Nothing;
    port->setScript(script);
    WindowFixture f(settings());
    prepareValues();
    if (noBox) {
        for (QCheckBox *box : {f.ui().checkBox_channel_1, f.ui().checkBox_channel_2, f.ui().checkBox_channel_3,
                               f.ui().checkBox_channel_4, f.ui().checkBox_channel_5, f.ui().checkBox_channel_6,
                               f.ui().checkBox_reference_left, f.ui().checkBox_reference_right})
            box->setChecked(false);
    }
    QPushButton *button = f.ui().pushButton_server_record_start;
    button->click();
    const QString file = recordedFile(recordDir() + QStringLiteral("/demo_12/"));
    QVERIFY(!file.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->texts(QStringLiteral("critical")).size(), 1, SettleMs);
    const QString shown = f.dialogs->texts(QStringLiteral("critical")).first();
    QVERIFY2(shown.startsWith(QStringLiteral("The device reports an audio format a WAV file cannot carry"))
                 && shown.endsWith(QStringLiteral("the recording is stopped")),
             qPrintable(shown));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && button->text() == QLatin1String("Start Record"), SettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<QRecordClient *>().isEmpty(), SettleMs);
    // The file keeps only the placeholder header; none of the 20000 audio bytes is written after
    // the refused format.
    QCOMPARE(readFile(file), expectedHeader(16000, 16, 2, 0));
    // A stop is still sent after the format is refused.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->serverCommands().size(), 2, SettleMs);
}

void TestStreamRecord::refusedStarts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<QString>("message");

    // With an empty field, the start is refused before any folder or file is made.
    QTest::newRow("empty folder field") << QString() << 0 << "Please select the folder to save record file";
    QTest::newRow("folder inside a file") << QStringLiteral("afile/sub") << 0
                                          << "Can not save to this folder, please check";
    // A 10-byte limit makes the header write fail while the file is being created.
    QTest::newRow("file that cannot be written") << QStringLiteral("rec") << 10 << "Can not create ";
}

void TestStreamRecord::refusedStarts()
{
    QFETCH(QString, typed);
    QFETCH(int, sizeLimit);
    QFETCH(QString, message);

    WindowFixture f(settings());
    prepareValues();
    // afile is created in the working directory, so the relative path afile/sub points inside a
    // regular file.
    QFile blocker(QStringLiteral("afile"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.ui().lineEdit_record_server_path->setText(typed);
    {
        // The limit is scoped to the click alone, so the checks after it run without it.
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit)
            limit = std::make_unique<FileSizeLimit>(rlim_t(sizeLimit));
        f.ui().pushButton_server_record_start->click();
    }
    const QStringList shown = f.dialogs->texts(QStringLiteral("critical"));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
    // Only the Can not create row's message ends with a space.
    if (message.endsWith(' ')) {
        // The system's reason, and no empty file left behind.
        QVERIFY(shown.first().startsWith(message + QStringLiteral("rec/demo_12/")));
        // The file-size limit makes the write fail with EFBIG, and its system text must appear in
        // parentheses after the file name.
        QVERIFY2(shown.first().endsWith(QStringLiteral(".wav (%1)").arg(QString::fromLocal8Bit(std::strerror(EFBIG)))),
                 qPrintable(shown.first()));
        QCOMPARE(QDir(QStringLiteral("rec/demo_12")).entryList(QDir::Files), QStringList());
    }
    QVERIFY(f.ui().pushButton_server_record_start->isEnabled());
    QVERIFY(f.window->findChildren<QRecordClient *>().isEmpty());
    // A refused start sends nothing to the device.
    QVERIFY(device->requests().isEmpty());
}

void TestStreamRecord::typedFolderWithBackslashes()
{
    FakeRecordPort::Script script;
    script.end = FakeRecordPort::Script::SendClose;
    port->setScript(script);
    WindowFixture f(settings());
    prepareValues();
    f.ui().lineEdit_record_server_path->setText(QStringLiteral("C:\\rec"));
    f.ui().pushButton_server_record_start->click();
    // The file is looked up with forward slashes, so the typed backslashes must have been turned
    // into separators.
    const QString file = recordedFile(QStringLiteral("C:/rec/demo_12/"));
    QVERIFY(!file.isEmpty());
    // The path the file really has, not one with every "/" turned round.
    QCOMPARE(f.ui().label_record_file_name->text(), file);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<QRecordClient *>().isEmpty(), SettleMs);
}

void TestStreamRecord::logLines()
{
    FakeRecordPort::Script script;
    script.end = FakeRecordPort::Script::SendClose;
    port->setScript(script);
    WindowFixture f(settings());
    prepareValues();
    // Each expected line is silenced, and the test fails if any of them is never logged.
    QTest::ignoreMessage(QtDebugMsg, R"("record" : "rate:16000, bits:16, channel:2")");
    QTest::ignoreMessage(QtDebugMsg, R"("record" : "pre rate:48000, bits:16, channel:8")");
    QTest::ignoreMessage(QtDebugMsg, R"("main" : "rate:48000, bits:16, ch:3")");
    for (const char *line : {"recv status 0", "recv status 2", "recv status 1"})
        QTest::ignoreMessage(QtDebugMsg, line);
    f.ui().pushButton_server_record_start->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<QRecordClient *>().isEmpty(), SettleMs);
}

// The connect time-out's box opens after the client's own signals, with the
// file already finished; while it is open (a nested loop) the device starts
// answering again, and the given-up attempt must not come back.
void TestStreamRecord::stalledConnectWithBoxOpen()
{
    // The device listens but stalls the handshake, so the connect attempt runs out of time.
    recorder->setStartMode(FakeRecordDevice::ListenStalled);
    WindowFixture f(settings());
    prepareValues();
    QString fileAtBox;
    bool clientGoneAtBox = false;
    // Stays -1 if the hook never ran, which tells that apart from a real count of 0.
    int lateConnections = -1;
    // Runs while the critical box is open, inside the box's own event loop.
    f.dialogs->whileOpen = [&](const ScriptedDialogs::Shown &) {
        clientGoneAtBox = f.window->streamRecordClient() == nullptr;
        // Compared as hex, so a mismatch prints readable bytes.
        fileAtBox = QString::fromLatin1(readFile(recordedFile(recordDir() + QStringLiteral("/demo_12/"))).toHex());
        port->listen();
        // The device becomes reachable again while the box is still open.
        port->resumeHandshakes();
        QEventLoop box;
        // A nested loop of 2.5 s gives any attempt that was given up time to connect again, if it
        // is going to.
        QTimer::singleShot(2500, &box, &QEventLoop::quit);
        box.exec();
        lateConnections = port->connectionCount();
    };
    f.ui().pushButton_server_record_start->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->texts(QStringLiteral("critical")), QStringList{"Can not connect to device"},
                              SettleMs);
    QVERIFY(clientGoneAtBox);
    QCOMPARE(fileAtBox, QString::fromLatin1(expectedHeader(16000, 16, 2, 0).toHex()));
    QCOMPARE(lateConnections, 0);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->findChildren<QRecordClient *>().isEmpty(), SettleMs);
    QCOMPARE(f.ui().pushButton_server_record_start->text(), QStringLiteral("Start Record"));
    QVERIFY(f.ui().pushButton_server_record_start->isEnabled());
    // Exactly one start and one stop, with no second start from the attempt that was given up.
    QCOMPARE(recorder->serverCommands(), (QList<QByteArray>{"startRecordServer:2", "stopRecordServer"}));
}

void TestStreamRecord::folderChooser()
{
    WindowFixture f(settings());
    // The first click gets the first answer; the empty second answer acts as a cancel on the
    // second click.
    f.dialogs->fileAnswers << QStringLiteral("D:\\pcm\\new") << QString();
    f.ui().pushButton_record_server_path->click();
    QCOMPARE(f.dialogs->shown.last().title, QStringLiteral("Select folder"));
    // The chooser opens at the folder currently configured.
    QCOMPARE(f.dialogs->shown.last().text, recordDir());
    QCOMPARE(f.ui().lineEdit_record_server_path->text(), QStringLiteral("D:/pcm/new"));
    // The chosen folder, with forward slashes, is also written back to the settings file under
    // common/client.
    QCOMPARE(QSettings(f.settingsPath(), QSettings::IniFormat).value("common/client").toString(),
             QStringLiteral("D:/pcm/new"));
    f.ui().pushButton_record_server_path->click();      // cancelled: nothing changes
    QCOMPARE(f.ui().lineEdit_record_server_path->text(), QStringLiteral("D:/pcm/new"));
}

// Creates the application object the window needs and runs every private slot as a test.
QTEST_MAIN(TestStreamRecord)
#include "tst_streamrecord.moc"
