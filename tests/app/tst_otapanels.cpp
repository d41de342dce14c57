/*
 * Tests the firmware update, OTA settings and OTA auto-test panels of the main window against a
 * fake device on a local address. Most tests build a WindowFixture from an INI text that names the
 * device, click a button, and then check three things: the requests or commands the device
 * recorded, the dialogs that ScriptedDialogs captured, and the window's thread lists. Tests of
 * timed work first call setTimeScaleForTests with TimeDivisor and reset the scale to 1 once the
 * work is done. A FakeUpdateDevice scripts the progress replies that the update poll reads.
 * Auto-test messages are checked both in the view and in the log.txt file the window writes into
 * its working directory.
 */
#include <QtTest>

#include <QSemaphore>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>

#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fakedevice.h"
#include "fakedevicefixture.h"
#include "fakeupdatedevice.h"
#include "globalvalue.h"
#include "testwaits.h"
#include "timescale.h"
#include "windowfixture.h"

using fake::Reply;

namespace {
// The update poll and the auto test's pauses, shortened.
constexpr int TimeDivisor = 20;
}

// Firmware update, OTA settings and OTA auto-test panels against the fake
// device.
class TestOtaPanels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void otaSetter_data();
    void otaSetter();
    void otaSettersInFlightTogether();
    void firmwareBrowse_data();
    void firmwareBrowse();
    void updateIgnoresMissingImage_data();
    void updateIgnoresMissingImage();
    void updateRunsToTheEnd_data();
    void updateRunsToTheEnd();
    void autoTestBrowse_data();
    void autoTestBrowse();
    void autoTestStartStop();
    void autoTestInfoKeepsLineLimit();
    void autoTestInfoIsPlainTextAndLogged();
    void autoTestInfoLineIsBounded();
    void autoTestLogThatIsAFifo();
    void closingWithWorkInFlight_data();
    void closingWithWorkInFlight();

private:
    // Only common/ip is written, taken from the running fake device's own address.
    QByteArray settings() const
    {
        return QStringLiteral("[common]\nip=%1\n").arg(device->address().toString()).toUtf8();
    }
    fake::FakeDeviceFixture device{fake::TestHost::OtaPanels};
};

void TestOtaPanels::init()
{
    if (!device.start())
        QSKIP(device.startError());
}

void TestOtaPanels::cleanup()
{
    device.stop();
}

void TestOtaPanels::otaSetter_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("settingsKey");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("server ok") << "pushButton_set_ota_server" << "lineEdit_ota_server" << "ota.example:8080"
                               << "OTA/server" << QByteArray("SetUpdateServer:ota.example:8080") << 200
                               << "about" << "OTA server set success";
    QTest::newRow("empty server still sent") << "pushButton_set_ota_server" << "lineEdit_ota_server" << ""
                                             << "OTA/server" << QByteArray("SetUpdateServer:") << 200
                                             << "about" << "OTA server set success";
    QTest::newRow("server fails") << "pushButton_set_ota_server" << "lineEdit_ota_server" << "x"
                                  << "OTA/server" << QByteArray("SetUpdateServer:x") << 500
                                  << "critical" << "set OTA server failed";
    QTest::newRow("update time ok") << "pushButton_set_ota_update_time" << "lineEdit_ota_update_time" << "03:00"
                                    << "OTA/updateTime" << QByteArray("setXoRemoteSilenceUpdateTime:03:00") << 200
                                    << "about" << "OTA update time set success";
    QTest::newRow("update time not found") << "pushButton_set_ota_update_time" << "lineEdit_ota_update_time" << "1"
                                           << "OTA/updateTime" << QByteArray("setXoRemoteSilenceUpdateTime:1") << 404
                                           << "critical" << "set OTA update time failed";
    QTest::newRow("wait idle ok") << "pushButton_set_ota_update_wait_idle" << "lineEdit_ota_update_wait_idle" << "60"
                                  << "OTA/updateWaitIdle" << QByteArray("setXoRemoteSilenceUpdateWaitIdle:60") << 200
                                  << "about" << "OTA wait idle set success";
    QTest::newRow("wait idle fails") << "pushButton_set_ota_update_wait_idle" << "lineEdit_ota_update_wait_idle" << "0"
                                     << "OTA/updateWaitIdle" << QByteArray("setXoRemoteSilenceUpdateWaitIdle:0") << 500
                                     << "critical" << "set OTA wait idle failed";
    QTest::newRow("delay ok") << "pushButton_set_ota_update_delay" << "lineEdit_ota_update_delay" << "5"
                              << "OTA/updateDelay" << QByteArray("setXoRemoteSilenceUpdateDelay:5") << 200
                              << "about" << "OTA update delay set success";
    QTest::newRow("delay times out") << "pushButton_set_ota_update_delay" << "lineEdit_ota_update_delay" << "9"
                                     << "OTA/updateDelay" << QByteArray("setXoRemoteSilenceUpdateDelay:9") << 0
                                     << "critical" << "set OTA update delay failed";
    QTest::newRow("delay fails") << "pushButton_set_ota_update_delay" << "lineEdit_ota_update_delay" << "5"
                                 << "OTA/updateDelay" << QByteArray("setXoRemoteSilenceUpdateDelay:5") << 500
                                 << "critical" << "set OTA update delay failed";
}

void TestOtaPanels::otaSetter()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, settingsKey);
    QFETCH(QByteArray, command);
    QFETCH(int, status);
    QFETCH(QString, kind);
    QFETCH(QString, text);

    // Replies are keyed by the command up to and including its first colon. In
    // "SetUpdateServer:ota.example:8080" that colon is at index 15, so the key is the first 16
    // bytes, "SetUpdateServer:". A status of 0 scripts no reply at all, as the "delay times out"
    // row needs.
    device->setCommandReply(command.left(command.indexOf(':') + 1),
                            status ? Reply::withStatus(status, "OK") : Reply::silent());
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    auto *b = f.window->findChild<QPushButton *>(button);
    auto *edit = f.window->findChild<QLineEdit *>(field);
    QVERIFY(b && edit);
    edit->setText(value);

    QTest::mouseClick(b, Qt::LeftButton);
    // The button is disabled as soon as it is clicked. The value is already saved under its
    // settings key before any reply arrives, whatever the outcome.
    QVERIFY(!b->isEnabled());
    QSettings saved(f.settingsPath(), QSettings::IniFormat);
    QCOMPARE(saved.value(settingsKey).toString(), value);

    // The button comes back once the request ends. Exactly one dialog follows: kind "about" with
    // title "Success", or "critical" with title "Error".
    QTRY_VERIFY_WITH_TIMEOUT(b->isEnabled(), RequestWaitMs);
    QCOMPARE(f.dialogs->shown.size(), 1);
    QCOMPARE(f.dialogs->shown.at(0).kind, kind);
    QCOMPARE(f.dialogs->shown.at(0).title, kind == QLatin1String("about") ? QStringLiteral("Success") : QStringLiteral("Error"));
    QCOMPARE(f.dialogs->shown.at(0).text, text);
    // Exactly the row's command reaches the device, sent once.
    QCOMPARE(device->commands(), QList<QByteArray>{command});
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), EventWaitMs);
}

void TestOtaPanels::otaSettersInFlightTogether()
{
    // A 300 ms delay on every setter keeps all four requests open at the same time.
    Reply slow = Reply::ok("OK");
    slow.delayMs = 300;
    for (const char *c : {"SetUpdateServer:", "setXoRemoteSilenceUpdateTime:", "setXoRemoteSilenceUpdateWaitIdle:",
                          "setXoRemoteSilenceUpdateDelay:"})
        device->setCommandReply(c, slow);
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    const QList<QPushButton *> buttons{f.ui().pushButton_set_ota_server, f.ui().pushButton_set_ota_update_time,
                                       f.ui().pushButton_set_ota_update_wait_idle,
                                       f.ui().pushButton_set_ota_update_delay};
    for (QPushButton *b : buttons)
        QTest::mouseClick(b, Qt::LeftButton);
    // Each click starts its own thread, and none of them waits for or blocks another.
    QCOMPARE(f.window->threadsRunning().size(), 4);
    for (QPushButton *b : buttons)
        QVERIFY(!b->isEnabled());
    // All four succeed, and every button is re-enabled only after its own reply.
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->texts("about").size(), 4, RequestWaitMs);
    for (QPushButton *b : buttons)
        QVERIFY(b->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), EventWaitMs);
}

void TestOtaPanels::firmwareBrowse_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("saved");
    QTest::newRow("backslashes become slashes") << "C:\\fw\\image.bin" << "C:/fw/image.bin" << true;
    // A cancel, shown as a null answer, leaves the field at the home folder it starts with and
    // writes no settings file.
    QTest::newRow("cancel keeps the field and saves nothing") << QString() << QDir::homePath() << false;
}

void TestOtaPanels::firmwareBrowse()
{
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QFETCH(bool, saved);
    WindowFixture f;
    f.dialogs->fileAnswers.enqueue(answer);
    QTest::mouseClick(f.ui().pushButton_firmware_browser, Qt::LeftButton);
    QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("firmware"));
    // The scripted dialog records its start folder and filter joined by "|".
    QCOMPARE(f.dialogs->shown.at(0).text, QDir::homePath() + QStringLiteral("|brivanto firmware(*.*)"));
    QCOMPARE(f.ui().lineEdit_firmware_path->text(), shown);
    // The settings file exists only when a chosen path was saved under common/firmware.
    QCOMPARE(QFile::exists(f.settingsPath()), saved);
    if (saved)
        QCOMPARE(QSettings(f.settingsPath(), QSettings::IniFormat).value("common/firmware").toString(), shown);
}

void TestOtaPanels::updateIgnoresMissingImage_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/image.bin");
}

void TestOtaPanels::updateIgnoresMissingImage()
{
    QFETCH(QString, path);
    WindowFixture f(settings());
    f.ui().lineEdit_firmware_path->setText(path);
    QTest::mouseClick(f.ui().pushButton_update_firmware, Qt::LeftButton);
    // An empty path or a missing image starts no thread and shows no dialog, and the button stays
    // enabled.
    QVERIFY(f.ui().pushButton_update_firmware->isEnabled());
    QVERIFY(f.window->threadsRunning().isEmpty());
    QVERIFY(f.dialogs->shown.isEmpty());
}

void TestOtaPanels::updateRunsToTheEnd_data()
{
    // A negative entry -p scripts a failure reply at 20 percent with status p. So {20, -5} ends
    // with the bar at 20 and "code:5" in the label.
    QTest::addColumn<QList<int>>("burn");        // percent per poll; negative: failure status
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("bar");
    QTest::newRow("burn reaches 100") << QList<int>{10, 60, 100} << "Update Complete!!!" << 100;
    QTest::newRow("device reports a failure") << QList<int>{20, -5} << "Update Failed(code:5)!!!" << 20;
}

void TestOtaPanels::updateRunsToTheEnd()
{
    QFETCH(QList<int>, burn);
    QFETCH(QString, label);
    QFETCH(int, bar);

    fake::FakeUpdateDevice update(device.get());
    QList<Reply> replies;
    for (int p : burn)
        replies << (p >= 0 ? fake::FakeUpdateDevice::progress(p) : fake::FakeUpdateDevice::progress(20, -p));
    update.setBurnSequence(fake::FakeUpdateDevice::RomProgressCommand, replies);
    // Shortens the update poll for this test; the scale is put back to 1 once the button returns.
    setTimeScaleForTests(TimeDivisor);

    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    const QString image = f.dir.filePath(QStringLiteral("update.bin"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 100 KiB image of 'f' bytes, which the device must receive unchanged.
        file.write(QByteArray(100 * 1024, 'f'));
    }
    f.ui().lineEdit_firmware_path->setText(image);
    QTest::mouseClick(f.ui().pushButton_update_firmware, Qt::LeftButton);
    QVERIFY(!f.ui().pushButton_update_firmware->isEnabled());
    // The update runs in one thread, and the button stays disabled until it ends.
    QCOMPARE(f.window->threadsRunning().size(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_update_firmware->isEnabled(), RunWaitMs);
    setTimeScaleForTests(1);
    QCOMPARE(f.ui().label_firmware_update_status->text(), label);
    QCOMPARE(f.ui().progressBar_firmware_update->value(), bar);
    QCOMPARE(device->lastUploadData(), QByteArray(100 * 1024, 'f'));
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), EventWaitMs);
    // Success and failure are both reported only in the label and the bar, never in a dialog.
    QVERIFY(f.dialogs->shown.isEmpty());
}

void TestOtaPanels::autoTestBrowse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("saves");
    QTest::newRow("firmware chosen") << "pushButton_browse_firmware_1" << "lineEdit_firmware_path_1" << "firmware"
                                     << "brivanto firmware(*.*)" << "D:\\img\\fw.bin" << true;
    QTest::newRow("firmware cancelled still saves") << "pushButton_browse_firmware_1" << "lineEdit_firmware_path_1"
                                                    << "firmware" << "brivanto firmware(*.*)" << "" << true;
    QTest::newRow("rootfs cancelled still saves") << "pushButton_browse_rootfs" << "lineEdit_rootfs_path" << "rootfs"
                                                  << "brivanto rootfs(*.*)" << "" << true;
    QTest::newRow("mcu chosen, not saved") << "pushButton_browse_mcu_firmware" << "lineEdit_mcu_firmware_path"
                                           << "mcu firmware" << "mcu firmware(*.bin) | all files(*.*)"
                                           << "D:\\m.bin" << false;
    QTest::newRow("dsp cancelled, not saved") << "pushButton_browse_dsp_firmware" << "lineEdit_dsp_firmware_path"
                                              << "dsp firmware" << "dsp firmware(*.bin) | all files(*.*)" << ""
                                              << false;
}

void TestOtaPanels::autoTestBrowse()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(QString, answer);
    QFETCH(bool, saves);
    WindowFixture f;
    auto *edit = f.window->findChild<QLineEdit *>(field);
    // The typed text includes a backslash, to show that a cancel leaves the field untouched,
    // backslash and all.
    edit->setText(QStringLiteral("typed\\path"));
    f.dialogs->fileAnswers.enqueue(answer);
    QTest::mouseClick(f.window->findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(f.dialogs->shown.at(0).title, caption);
    QCOMPARE(f.dialogs->shown.at(0).text, QDir::homePath() + QLatin1Char('|') + filter);
    // A chosen path has its backslashes turned into slashes. An empty answer keeps the typed text.
    QCOMPARE(edit->text(), answer.isEmpty() ? QStringLiteral("typed\\path") : QString(answer).replace('\\', '/'));
    QCOMPARE(QFile::exists(f.settingsPath()), saves);
}

void TestOtaPanels::autoTestStartStop()
{
    WindowFixture f(settings());
    QPushButton *button = f.ui().pushButton_start_test_update;
    // The button's label decides what a click does. "Start Test" starts the auto-test thread and
    // relabels the button "Stop Test".
    QCOMPARE(button->text(), QStringLiteral("Start Test"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("Stop Test"));
    QVERIFY(f.window->autoTestThreadRunning());
    // The auto test runs outside the list that threadsRunning reports.
    QVERIFY(f.window->threadsRunning().isEmpty());

    // Stopped before its first step: nothing reaches the device.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Start Test"), EventWaitMs);
    QVERIFY(!f.window->autoTestThreadRunning());
    // Stopped before its first step, the auto test never sends a request to the device.
    QVERIFY(device->requests().isEmpty());

    button->setText(QStringLiteral("anything else"));
    // Any label other than "Start Test" takes the stop path; with no auto test running, that click
    // starts nothing.
    QTest::mouseClick(button, Qt::LeftButton);      // a stop with nothing to stop
    QVERIFY(!f.window->autoTestThreadRunning());
}

void TestOtaPanels::autoTestInfoKeepsLineLimit()
{
    WindowFixture f;
    QTextDocument *doc = f.ui().textEdit_auto_ota_test_info->document();
    auto info = [&](const QString &m) {
        QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_auto_test_info", Q_ARG(QString, m)));
    };
    // The first message fills the document's initial empty block, so 300 messages make 300 blocks.
    for (int i = 0; i < 300; ++i)
        info(QStringLiteral("line %1").arg(i));
    QCOMPARE(doc->blockCount(), 300);
    info(QStringLiteral("line 300"));
    QCOMPARE(doc->blockCount(), 301);
    info(QStringLiteral("two\nlines"));
    QCOMPARE(doc->blockCount(), 301);
    QVERIFY(doc->firstBlock().text().endsWith(QLatin1String(":line 1")));
    QVERIFY(doc->lastBlock().text().endsWith(QLatin1String(":two lines")));

    // The first argument is what the times label shows.
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_auto_test_notify_times", Q_ARG(int, 7), Q_ARG(int, 0)));
    QCOMPARE(f.ui().label_autotest_ota_times->text(), QStringLiteral("7"));
}

void TestOtaPanels::autoTestInfoIsPlainTextAndLogged()
{
    WindowFixture f;
    const QString rich = QStringLiteral("<b>fw</b> \u00e9t\u00e9");
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_auto_test_info", Q_ARG(QString, rich)));
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_auto_test_info", Q_ARG(QString, QStringLiteral("a\r\nb"))));
    // Markup and accented text appear in the view as literal characters.
    QVERIFY(f.ui().textEdit_auto_ota_test_info->toPlainText().contains(rich));

    QFile log(QStringLiteral("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Each message ends with a newline, so two messages split into three parts, the last one
    // empty. The "\r\n" inside the second message was written as a single space.
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).endsWith(":" + rich.toUtf8()));
    QVERIFY(lines.at(1).endsWith(":a b"));
    QVERIFY(lines.at(2).isEmpty());
}

void TestOtaPanels::autoTestInfoLineIsBounded()
{
    WindowFixture f;
    // 4 * 1024 * 1024 = 4194304 characters in a single message.
    const QString huge(4 * 1024 * 1024, QLatin1Char('b'));
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_auto_test_info", Q_ARG(QString, huge)));

    const QString shown = f.ui().textEdit_auto_ota_test_info->document()->lastBlock().text();
    QFile log(QStringLiteral("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> logged = log.readAll().split('\n');
    QCOMPARE(logged.size(), 2);
    // The file line and the view line match, so both hold the same shortened text.
    QCOMPARE(QString::fromUtf8(logged.at(0)), shown);
    // A bounded prefix that names the whole length.
    QVERIFY2(shown.size() < 5000, qPrintable(QString::number(shown.size())));
    // The index of the first ":bbbb" plus one is the length of the line's prefix up to and
    // including its colon. If that colon sits at index 8, the named total is 9 + 4194304 =
    // 4194313.
    const qsizetype timeText = shown.indexOf(QStringLiteral(":bbbb")) + 1;
    QVERIFY(timeText > 0);
    QVERIFY(shown.endsWith(QStringLiteral("... (%1 characters)").arg(timeText + huge.size())));
}

void TestOtaPanels::autoTestLogThatIsAFifo()
{
#ifdef Q_OS_UNIX
    WindowFixture f;
    const QByteArray fifo = QFile::encodeName(f.dir.filePath(QStringLiteral("log.txt")));
    // The FIFO takes the place of log.txt in the window's working directory, so writing the log
    // file means writing to a FIFO.
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    // Should the window wait for a reader, one comes after a while for each
    // message, so the test fails instead of hanging.
    QSemaphore answered;
    // Until it is released, each pass that times out opens the FIFO for reading and drains it
    // until end of file. A window blocked on opening for writing would then wake up late rather
    // than never.
    std::thread reader([&answered, fifo] {
        while (!answered.tryAcquire(1, EventWaitMs)) {
            const int fd = ::open(fifo.constData(), O_RDONLY);
            char buffer[4096];
            while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        }
    });
    // One "Cannot write log.txt" warning is expected and consumed. failOnWarning turns any further
    // "Cannot write" warning into a failure, so a second message must not warn again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot write log.txt")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Cannot write")));
    QElapsedTimer clock;
    clock.start();
    for (const char *message : {"first", "second"})
        QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_auto_test_info", Q_ARG(QString, message)));
    const qint64 took = clock.elapsed();
    answered.release();
    reader.join();

    // Two messages within one EventWaitMs means the window did not wait for the reader.
    QVERIFY2(took < EventWaitMs, qPrintable(QString::number(took)));
    QVERIFY(f.window->statusBar()->currentMessage().startsWith(QStringLiteral("Cannot write log.txt")));
    // Both messages still reach the view, even though neither reached the file.
    QCOMPARE(f.ui().textEdit_auto_ota_test_info->document()->blockCount(), 2);
#else
    QSKIP("FIFOs are a Unix matter");
#endif
}

void TestOtaPanels::closingWithWorkInFlight_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("command awaiting its reply") << "command";
    QTest::newRow("firmware update polling") << "update";
    QTest::newRow("auto test running") << "autotest";
}

void TestOtaPanels::closingWithWorkInFlight()
{
    QFETCH(QString, work);
    fake::FakeUpdateDevice update(device.get());
    // Only one 10 percent progress reply is scripted, so the update keeps polling and never
    // completes.
    update.setBurnSequence(fake::FakeUpdateDevice::RomProgressCommand, {fake::FakeUpdateDevice::progress(10)});
    // A silent reply keeps the setter's request waiting for an answer when the window closes.
    device->setCommandReply("SetUpdateServer:", Reply::silent());
    setTimeScaleForTests(TimeDivisor);

    auto f = std::make_unique<WindowFixture>(settings());
    setGlobalValue(KeyUseHttp, true);
    if (work == QLatin1String("command")) {
        QTest::mouseClick(f->ui().pushButton_set_ota_server, Qt::LeftButton);
        // Each branch waits until its work has actually reached the device before the window is
        // destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(device->requests().size(), 1, EventWaitMs);
    } else if (work == QLatin1String("update")) {
        const QString image = f->dir.filePath(QStringLiteral("fw.bin"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("image");
        file.close();
        f->ui().lineEdit_firmware_path->setText(image);
        QTest::mouseClick(f->ui().pushButton_update_firmware, Qt::LeftButton);
        // At least two polls show that the update has reached its polling loop.
        QTRY_VERIFY_WITH_TIMEOUT(update.progressPolls(fake::FakeUpdateDevice::RomProgressCommand) >= 2, RequestWaitMs);
    } else {
        QTest::mouseClick(f->ui().pushButton_start_test_update, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!device->requests().isEmpty(), RequestWaitMs);
    }

    // The window goes with work in flight: promptly, no crash, and nothing
    // it started talks to the device afterwards.
    QElapsedTimer timer;
    timer.start();
    f.reset();
    // Destroying the fixture, with all the window's threads and the auto test in it, must finish
    // within 5000 ms.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Requests written before the window went reach the fake device (which
    // runs in this thread) only now; after that, nothing more may come.
    QTest::qWait(300);
    // The count taken after 300 ms must still hold 500 ms later, so nothing the window started
    // sends anything once it is gone.
    const int seen = device->requests().size();
    QTest::qWait(500);
    QCOMPARE(device->requests().size(), seen);
    setTimeScaleForTests(1);
}

QTEST_MAIN(TestOtaPanels)
#include "tst_otapanels.moc"
