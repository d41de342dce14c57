/*
 * Drives the real main window's recording tab and audio-source controls against a fake device,
 * then checks what reached the device, which files landed on disk and which dialogs appeared.
 * init() starts the device fixture and wraps it in a FakeRecordPort and a FakeRecordDevice. Each
 * slot then builds a WindowFixture from settings() and calls useDevice() to point the window at
 * that device. Data-driven slots take their rows through QFETCH, and startAndStop() performs one
 * full record round trip. cleanup() destroys the recorder, then the port, then stops the device,
 * which is the reverse of the order they were created in.
 */
#include <QtTest>

#include "fakedevicefixture.h"
#include "fakerecorddevice.h"
#include "fakerecordport.h"
#include "filesizelimit.h"
#include "globalvalue.h"
#include "testwaits.h"
#include "windowfixture.h"

using fake::FakeRecordDevice;

// The "dsp" tab: device recording and audio source selection, through the
// real window against the fake device on 127.0.0.37.
namespace {

// The port, the recorder and the settings text all use this one address, so the window talks only
// to the fake device.
const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::DspPanels);

// Returns an empty array when the file cannot be opened, so a missing file never compares equal to
// the non-empty recorded content.
QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uppercase hex of the Latin-1 bytes, two characters per input character; for example "0x" becomes
// "3078". This is the form the recorder's cxdishHex() is compared against.
QString hexOf(const QString &text)
{
    return QString::fromLatin1(text.toLatin1().toHex().toUpper());
}

} // namespace

class TestDspPanels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Device recording
    void deviceRecording_data();
    void deviceRecording();
    void emptyFieldsIgnored_data();
    void emptyFieldsIgnored();
    void startRefused();
    void localFolderMissingRefused();
    void startedOnCardNotFetched();
    void unfinishedFetchLeavesNoFile_data();
    void unfinishedFetchLeavesNoFile();
    void localFolderChooser();

    // Audio source
    void audioSource_data();
    void audioSource();
    void indexOutsideTableSendsNothing();

private:
    QByteArray settings() const;
    // Lives inside the temporary directory, so recordings never land outside it; init() empties it
    // before every slot.
    QString recordDir() const { return work.filePath(QStringLiteral("pcm")); }
    void startAndStop(WindowFixture &f);
    void useDevice();

    QTemporaryDir work;
    // Started per slot in init() rather than here, so a device that cannot start skips each slot
    // instead of failing construction.
    fake::FakeDeviceFixture device{fake::TestHost::DspPanels};
    // Recreated in every init(); the recorder holds raw pointers to the port and device, so it
    // must go first in cleanup().
    std::unique_ptr<fake::FakeRecordPort> port;
    std::unique_ptr<FakeRecordDevice> recorder;
};

void TestDspPanels::init()
{
    // QSKIP marks the slot skipped and returns from init(), so no port or recorder is made for it.
    if (!device.start())
        QSKIP(device.startError());
    port = std::make_unique<fake::FakeRecordPort>(DeviceAddress);
    recorder = std::make_unique<FakeRecordDevice>(device.get(), port.get());
    // Leftover recordings from an earlier row would otherwise be counted by the entryList checks.
    QDir(recordDir()).removeRecursively();
    // Default hardware; deviceRecording overrides it per row before the window is built.
    setGlobalValue(KeyHardware, QStringLiteral("FAKE-HW"));
}

// After the window is made: it seeds the address and HTTPS itself.
void TestDspPanels::useDevice()
{
    // Project "demo" and MCU version "12" are what give the "demo_12" subfolder that the file
    // checks look in.
    setGlobalValue(KeyDeviceAddress, DeviceAddress.toString());
    setGlobalValue(KeyUseHttp, true);
    setGlobalValue(KeyProject, QStringLiteral("demo"));
    setGlobalValue(KeyMcuVersion, QStringLiteral("12"));
}

void TestDspPanels::cleanup()
{
    // The recorder points into the port and device, so it is released before either of them.
    recorder.reset();
    port.reset();
    device.stop();
}

QByteArray TestDspPanels::settings() const
{
    // A minimal INI with a [common] section: the device address plus the default local folder,
    // which localFolderChooser later expects as the chooser's starting text.
    return QStringLiteral("[common]\nip=%1\nrecord=%2\n").arg(DeviceAddress.toString(), recordDir()).toUtf8();
}

// Needs a start the device accepts; otherwise the "stop record" comparison fails after the first
// round trip.
void TestDspPanels::startAndStop(WindowFixture &f)
{
    QPushButton *button = f.ui().pushButton_record_start;
    button->click();
    // Checked right after click(), before the event loop runs, so the button must be disabled
    // synchronously by the click handler.
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
    QCOMPARE(button->text(), QStringLiteral("stop record"));
    button->click();
    QVERIFY(!button->isEnabled());
    // The button is re-enabled only once the stop request, and any fetch that follows it, has
    // settled.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
    QCOMPARE(button->text(), QStringLiteral("start record"));
}

void TestDspPanels::deviceRecording_data()
{
    QTest::addColumn<bool>("sdCard");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QString>("typedFolder");
    QTest::addColumn<int>("stopStatus");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("startArguments");
    // An empty value means the stop must fetch nothing at all.
    QTest::addColumn<QByteArray>("fetched");        // device file, empty: none
    QTest::addColumn<QString>("box");               // kind: text; %1 the local file
    QTest::addColumn<bool>("fileKept");

    // Most rows use a ready file; the 404 and cut-short rows put a different outcome in this
    // column.
    const int ready = FakeRecordDevice::FileReady;
    // Start arguments read path:length:channels, matching startRefused where fields "100%1" and
    // "4" give "/tmp/web/capture.wav:100%1:4"; the untouched defaults here give 6400000 and 2.
    QTest::newRow("SD card: stays on the device") << true << "FAKE-HW" << "" << 200 << ready
        << "/media/sdcard/:6400000:2" << QByteArray() << QString() << false;
    QTest::newRow("local: capture.wav fetched") << false << "FAKE-HW" << "" << 200 << ready
        << "/tmp/web/capture.wav:6400000:2" << QByteArray("capture.wav") << "about:record file save to %1" << true;
    // On AmlogicA113 the fetched name changes to hobot_pre.pcm and the saved extension changes to
    // .pcm.
    QTest::newRow("local on that hardware: hobot_pre.pcm into a .pcm") << false << "AmlogicA113" << "" << 200 << ready
        << "/tmp/web/capture.wav:6400000:2" << QByteArray("hobot_pre.pcm") << "about:record file save to %1" << true;
    QTest::newRow("local: failed stop fetches nothing") << false << "FAKE-HW" << "" << 500 << ready
        << "/tmp/web/capture.wav:6400000:2" << QByteArray() << QString() << false;
    QTest::newRow("SD card: failed stop") << true << "FAKE-HW" << "" << 500 << ready
        << "/media/sdcard/:6400000:2" << QByteArray() << QString() << false;
    QTest::newRow("local: 404 arrives as a failure") << false << "FAKE-HW" << "" << 200
        << int(FakeRecordDevice::FileMissing) << "/tmp/web/capture.wav:6400000:2" << QByteArray("capture.wav")
        << "critical:Device don't have the record file" << false;
    QTest::newRow("local: cut short") << false << "FAKE-HW" << "" << 200 << int(FakeRecordDevice::FileCutShort)
        << "/tmp/web/capture.wav:6400000:2" << QByteArray("capture.wav") << "critical:Cann't download the record file"
        << false;
    // "afile/sub" cannot be created because "afile" is made as a plain file before recording
    // starts.
    QTest::newRow("local: folder that cannot be made") << false << "FAKE-HW" << "afile/sub" << 200 << ready
        << "/tmp/web/capture.wav:6400000:2" << QByteArray() << "critical:Cann't open %1" << false;
}

void TestDspPanels::deviceRecording()
{
    QFETCH(bool, sdCard);
    QFETCH(QString, hardware);
    QFETCH(QString, typedFolder);
    QFETCH(int, stopStatus);
    QFETCH(int, outcome);
    QFETCH(QString, startArguments);
    QFETCH(QByteArray, fetched);
    QFETCH(QString, box);
    QFETCH(bool, fileKept);

    recorder->setFileStopStatus(stopStatus);
    recorder->setFileOutcome(FakeRecordDevice::FileOutcome(outcome));
    // 300000 'w' bytes ending in "end", so a truncated copy cannot equal the full content.
    recorder->setRecordedContent(QByteArray(300000, 'w') + "end");
    setGlobalValue(KeyHardware, hardware);
    WindowFixture f(settings());
    useDevice();
    // A regular file named "afile" in the working directory blocks any folder path below it.
    QFile blocker(QStringLiteral("afile"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    if (!typedFolder.isEmpty())
        f.ui().lineEdit_local_path->setText(typedFolder);
    if (sdCard)
        f.ui().radioButton_sdcard_path->click();
    // The storage radio buttons decide which path field is editable: the card path only for SD
    // card, the local path otherwise.
    QVERIFY(f.ui().lineEdit_remote_sdcard_path->isEnabled() == sdCard);
    QVERIFY(f.ui().lineEdit_local_path->isEnabled() != sdCard);

    startAndStop(f);
    QCOMPARE(recorder->fileStartArguments(), QStringList{startArguments});
    QCOMPARE(recorder->fileStops(), 1);
    QCOMPARE(recorder->fetches(), fetched.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{fetched});

    // Saved files go under the chosen folder plus "/demo_12/"; a typed folder replaces the default
    // one.
    const QString base = typedFolder.isEmpty() ? recordDir() : typedFolder;
    const QString folder = base + QStringLiteral("/demo_12/");
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // Rows with no expected box must leave neither a dialog nor a file behind.
    if (box.isEmpty()) {
        QVERIFY(f.dialogs->shown.isEmpty());
        QVERIFY(files.isEmpty());
        return;
    }
    QCOMPARE(f.dialogs->shown.size(), 1);
    const ScriptedDialogs::Shown shown = f.dialogs->shown.first();
    const QString kind = box.section(':', 0, 0);
    QCOMPARE(shown.kind, kind);
    // The title follows the kind: "about" gives Success, every other kind gives Error.
    QCOMPARE(shown.title, kind == QLatin1String("about") ? QStringLiteral("Success") : QStringLiteral("Error"));
    QCOMPARE(files.size(), fileKept ? 1 : 0);
    if (fileKept) {
        const QString local = folder + files.first();
        // The saved name is eight digits, an underscore and six digits, then .pcm for AmlogicA113
        // and .wav for any other hardware.
        QVERIFY(files.first().contains(QRegularExpression(
            QStringLiteral("^\\d{8}_\\d{6}\\.") + (hardware == QLatin1String("AmlogicA113") ? "pcm$" : "wav$"))));
        QCOMPARE(shown.text, box.section(':', 1).arg(local));
        QVERIFY(readFile(local) == recorder->recordedContent());
        // After a complete fetch the status bar shows the progress value 100.
        QCOMPARE(f.window->statusBarLabel()->text(), QStringLiteral("100"));
    } else if (box.contains(QLatin1String("%1"))) {
        QVERIFY(shown.text.startsWith(QStringLiteral("Cann't open ") + folder));
        QVERIFY(shown.text.endsWith(QLatin1String(".wav")));
    } else {
        QCOMPARE(shown.text, box.section(':', 1));
    }
}

void TestDspPanels::emptyFieldsIgnored_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("channel count") << "lineEdit_record_channel_count";
    QTest::newRow("maximum length") << "lineEdit_record_max_length";
}

// Clearing either numeric field makes the click do nothing: the button stays enabled, no dialog
// appears and no worker thread starts.
void TestDspPanels::emptyFieldsIgnored()
{
    QFETCH(QString, field);
    WindowFixture f(settings());
    useDevice();
    f.window->findChild<QLineEdit *>(field)->clear();
    f.ui().pushButton_record_start->click();
    QVERIFY(f.ui().pushButton_record_start->isEnabled());
    QVERIFY(f.dialogs->shown.isEmpty());
    QVERIFY(f.window->threadsRunning().isEmpty());
}

void TestDspPanels::startRefused()
{
    // With a 500 reply, the button must go back to "start record" without showing any dialog.
    recorder->setFileStartStatus(500);
    WindowFixture f(settings());
    useDevice();
    f.ui().lineEdit_record_channel_count->setText(QStringLiteral("4"));
    f.ui().lineEdit_record_max_length->setText(QStringLiteral("100%1"));
    f.ui().pushButton_record_start->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_record_start->isEnabled(), SettleMs);
    QCOMPARE(f.ui().pushButton_record_start->text(), QStringLiteral("start record"));
    QVERIFY(f.dialogs->shown.isEmpty());
    // The field texts are sent verbatim, including a literal "%1", so they are not passed through
    // a format step.
    QCOMPARE(recorder->fileStartArguments(), QStringList{"/tmp/web/capture.wav:100%1:4"});
}

void TestDspPanels::localFolderMissingRefused()
{
    WindowFixture f(settings());
    useDevice();
    f.ui().lineEdit_local_path->clear();
    f.ui().pushButton_record_start->click();
    // The check happens before any network use, so the device sees no request at all.
    QCOMPARE(f.dialogs->texts(QStringLiteral("critical")), QStringList{"Please select the folder to save record file"});
    QVERIFY(f.ui().pushButton_record_start->isEnabled());
    QCOMPARE(f.ui().pushButton_record_start->text(), QStringLiteral("start record"));
    QVERIFY(device->requests().isEmpty());
}

// The device recorded on its card: the file it serves is an old one.
void TestDspPanels::startedOnCardNotFetched()
{
    WindowFixture f(settings());
    useDevice();
    f.ui().radioButton_sdcard_path->click();
    QPushButton *button = f.ui().pushButton_record_start;
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
    // The mode is switched to local only after recording started on the card; the stop must follow
    // the mode the recording started in and fetch nothing.
    f.ui().radioButton_record_local->click();
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
    QCOMPARE(button->text(), QStringLiteral("start record"));
    QCOMPARE(recorder->fileStops(), 1);
    QVERIFY(recorder->fetches().isEmpty());
    QVERIFY(f.dialogs->shown.isEmpty());
}

void TestDspPanels::unfinishedFetchLeavesNoFile_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("contentBytes");
    QTest::addColumn<int>("fileSizeLimit");     // 0: none
    QTest::addColumn<QStringList>("boxes");     // none: the window closes mid-fetch

    // A 64 KiB limit is far below the 300000-byte content, so writing the fetched file fails part
    // way and a download error appears.
    QTest::newRow("disk full: failure, no recording") << int(FakeRecordDevice::FileReady) << 300000 << 64 * 1024
                                                      << QStringList{"Cann't download the record file"};
    // The first piece that arrives is 1 %.
    QTest::newRow("window closed mid-fetch: no recording") << int(FakeRecordDevice::FileDripping) << 41000 << 0
                                                           << QStringList{};
}

void TestDspPanels::unfinishedFetchLeavesNoFile()
{
    QFETCH(int, outcome);
    QFETCH(int, contentBytes);
    QFETCH(int, fileSizeLimit);
    QFETCH(QStringList, boxes);

    recorder->setFileOutcome(FakeRecordDevice::FileOutcome(outcome));
    recorder->setRecordedContent(QByteArray(contentBytes, 'w'));
    const QString folder = recordDir() + QStringLiteral("/demo_12/");
    // Held in a unique_ptr so the window can be destroyed mid-fetch with reset().
    auto f = std::make_unique<WindowFixture>(settings());
    useDevice();
    QPushButton *button = f->ui().pushButton_record_start;
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
    {
        // The limit applies only inside this block and is lifted before the final listing; a value
        // of 0 requests none.
        const fake::FileSizeLimit limit{rlim_t(fileSizeLimit)};
        // A limit that cannot be applied here would make the disk-full row meaningless, so it is
        // skipped.
        if (fileSizeLimit && !limit.active())
            QSKIP("no file-size limit here");
        button->click();
        if (boxes.isEmpty()) {
            // Part of the recording has arrived when the window goes.
            QTRY_COMPARE_WITH_TIMEOUT(f->window->statusBarLabel()->text(), QStringLiteral("1"), SettleMs);
            // One partial file exists before the window goes, so the empty listing at the end
            // shows that closing removed it.
            QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
            QVERIFY(!button->isEnabled());
            f.reset();
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
            QCOMPARE(f->dialogs->texts(QStringLiteral("critical")), boxes);
        }
    }
    // Both paths must end with the recording folder empty.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{});
}

void TestDspPanels::localFolderChooser()
{
    WindowFixture f(settings());
    useDevice();
    // The scripted chooser answers with a backslash path; the window must store it with forward
    // slashes, both in the field and in the INI file.
    f.dialogs->fileAnswers << QStringLiteral("E:\\dev\\rec");
    f.ui().pushButton_local_path_browser->click();
    QCOMPARE(f.dialogs->shown.last().title, QStringLiteral("Select folder"));
    // The chooser opens at the current record folder taken from settings().
    QCOMPARE(f.dialogs->shown.last().text, recordDir());
    QCOMPARE(f.ui().lineEdit_local_path->text(), QStringLiteral("E:/dev/rec"));
    QCOMPARE(QSettings(f.settingsPath(), QSettings::IniFormat).value("common/record").toString(),
             QStringLiteral("E:/dev/rec"));
}

void TestDspPanels::audioSource_data()
{
    QTest::addColumn<QString>("action");        // "preset N", "left N", "right N", after a preset of 1
    QTest::addColumn<int>("selectionStatus");
    QTest::addColumn<int>("valueStatus");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("leftIndex");
    QTest::addColumn<int>("rightIndex");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("processed preset: (0, 0)") << "preset 0" << 200 << 200 << "0x000000c0" << "000000c0" << 0 << 0
                                              << QStringList{};
    QTest::newRow("preset 3: MIC3 and MIC4") << "preset 3" << 200 << 200 << "0x000001c2" << "0x000001c3" << 3 << 3
                                            << QStringList{};
    // Combo rows first apply preset 1, so changing only the right box leaves the left box at index
    // 1.
    QTest::newRow("right box only, left at MIC1") << "right 4" << 200 << 200 << "0x000001c0" << "000001c0" << 1 << 4
                                                  << QStringList{};
    QTest::newRow("left box only") << "left 6" << 200 << 200 << "0x000002c1" << "000001c1" << 6 << 1
                                   << QStringList{};
    // A refused selection still leaves both boxes at the preset's indexes and shows one critical
    // box.
    QTest::newRow("selection refused") << "preset 2" << 500 << 200 << "0x000002c0" << "000002c1" << 2 << 2
                                       << QStringList{"Cann't set audio record source"};
    // A refusal of the second form shows nothing and leaves the indexes as set.
    QTest::newRow("second form refused: nothing shown") << "preset 1" << 200 << 500 << "0x000001c0" << "000001c1"
                                                        << 1 << 1 << QStringList{};
}

void TestDspPanels::audioSource()
{
    QFETCH(QString, action);
    QFETCH(int, selectionStatus);
    QFETCH(int, valueStatus);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, leftIndex);
    QFETCH(int, rightIndex);
    QFETCH(QStringList, boxes);

    WindowFixture f(settings());
    useDevice();
    const QList<QWidget *> controls{f.ui().radioButton_processed, f.ui().radioButton_mic_bypass,
                                    f.ui().radioButton_reference_bypass, f.ui().radioButton_mic_bypass_2,
                                    f.ui().comboBox_left_channel, f.ui().comboBox_right_channel};
    const QList<QAbstractButton *> presets{f.ui().radioButton_processed, f.ui().radioButton_mic_bypass,
                                           f.ui().radioButton_reference_bypass, f.ui().radioButton_mic_bypass_2};
    // Settled means every control is enabled again, the recorder holds an even number of lines
    // (both forms of each change), and no worker thread is left running.
    const auto settle = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(controls.begin(), controls.end(), [](QWidget *w) { return w->isEnabled(); }),
                                 SettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(recorder->cxdishLines().size() % 2, 0, SettleMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), SettleMs);
    };
    // The index is the action's second word, so "preset 3" gives 3 and "right 4" gives 4.
    const int index = action.section(' ', 1).toInt();
    if (action.startsWith(QLatin1String("right")) || action.startsWith(QLatin1String("left"))) {
        presets[1]->click();
        settle();
        // Clearing the requests after the preset settles keeps that preset's traffic out of the
        // checks that follow.
        device->clearRequests();
        recorder->setSelectionStatus(selectionStatus);
        recorder->setValueStatus(valueStatus);
        const int before = int(recorder->cxdishLines().size());
        (action.startsWith(QLatin1String("right")) ? f.ui().comboBox_right_channel : f.ui().comboBox_left_channel)
            ->setCurrentIndex(index);
        // While the change is being sent, every control is disabled synchronously, so no second
        // change can start before the first finishes.
        for (QWidget *w : controls)
            QVERIFY(!w->isEnabled());
        settle();
        // A single combo change must add exactly one pair of lines.
        QCOMPARE(recorder->cxdishLines().size(), before + 2);
    } else {
        recorder->setSelectionStatus(selectionStatus);
        recorder->setValueStatus(valueStatus);
        presets[index]->click();
        for (QWidget *w : controls)
            QVERIFY(!w->isEnabled());
        settle();
        QCOMPARE(recorder->cxdishLines().size(), 2);
    }

    const QString tail = QStringLiteral(" 00000000 00000000 00000000 00000000 00000000 00000000");
    const QString selection = QStringLiteral("0xD308632C 0x00000040 ") + left + ' ' + right + tail;
    const QString value = QStringLiteral("0xD3086331 0x00000040 0x00000000 0x00000000") + tail;
    // Only the last pair is compared, so the preset sent first in combo rows is ignored.
    const QStringList lines = recorder->cxdishLines().mid(recorder->cxdishLines().size() - 2);
    // Sent at once, one after the other; the device may take them in either order.
    QCOMPARE(QSet<QString>(lines.begin(), lines.end()), (QSet<QString>{selection, value}));
    const QList<QByteArray> hex = recorder->cxdishHex().mid(recorder->cxdishHex().size() - 2);
    QVERIFY(hex.contains(hexOf(selection).toLatin1()));
    if (leftIndex == 0 && rightIndex == 0)
        QCOMPARE(hexOf(selection).size(), 190);
    QCOMPARE(f.ui().comboBox_left_channel->currentIndex(), leftIndex);
    QCOMPARE(f.ui().comboBox_right_channel->currentIndex(), rightIndex);
    QCOMPARE(f.dialogs->texts(QStringLiteral("critical")), boxes);
}

void TestDspPanels::indexOutsideTableSendsNothing()
{
    WindowFixture f(settings());
    useDevice();
    // The slots are invoked directly with indexes 7 and -1; the window must start no thread for
    // them and must leave the left box enabled.
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_comboBox_left_channel_currentIndexChanged", Q_ARG(int, 7)));
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_comboBox_right_channel_currentIndexChanged", Q_ARG(int, -1)));
    QVERIFY(f.window->threadsRunning().isEmpty());
    QVERIFY(f.ui().comboBox_left_channel->isEnabled());
}

QTEST_MAIN(TestDspPanels)
#include "tst_dsppanels.moc"
