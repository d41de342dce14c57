/*
 * Drives the real main window against a fake device: init starts the FakeDeviceFixture before each
 * test, cleanup stops it after, and each test builds a WindowFixture from settings that name the
 * fake device's address. Tests click player buttons, feed hand-made mouse and key events to the
 * volume slider, or invoke the slot for a received audio file, then check the commands the fake
 * recorded and the widgets' state. Volume and play-list rows are scripts of step words that
 * volume() and editList() interpret in order. Recorded commands are read from the fixture, which
 * holds them across the steps of one test.
 */
#include <QtTest>

#include <QListWidget>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "fakedevicefixture.h"
#include "globalvalue.h"
#include "loggingrules.h"
#include "testwaits.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::Reply;

// The player buttons, the volume slider and the editing of the play list,
// against the fake device on 127.0.0.32.
namespace {
// The fixture and settings() use the same TestHost, so the window talks to the device this suite
// starts.
const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::PlayerPanel);
// How long the test keeps listening after the expected commands; no further request may arrive in
// that time.
constexpr int QuietMs = 300;
// Every volume command starts with this prefix; the fake answers by it, and volumeCommands filters
// by it.
const QByteArray VolumePrefix("setPlayerCmd:vol:");

// Where a press on the slider's handle, or a drag of it to `value`, lands.
QPoint handlePosition(QSlider *slider, int value)
{
    // The option is filled the way QSlider fills its own, so the style computes the same groove
    // and handle rectangles the slider uses to hit-test presses.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_All;
    const QStyle *style = slider->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // The handle's left edge travels over the groove width minus the handle width, and half the
    // handle width is added to reach its centre. With a groove of 200, a handle of 20, range 0-100
    // and value 30, that is 180*30/100 = 54, so x = groove.x() + 64. Only x is computed, so the
    // slider must be horizontal.
    const int span = groove.width() - handle.width();
    const int x = groove.x()
        + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span)
        + handle.width() / 2;
    return QPoint(x, handle.center().y());
}

void sendMouse(QSlider *slider, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    // A move names no changing button, while press and release name the left one. `buttons` is the
    // state after the event, which is why release passes NoButton.
    QMouseEvent event(type, pos, slider->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(slider, &event);
}

void sendKey(QSlider *slider, QEvent::Type type, bool autoRepeat)
{
    // The autoRepeat flag tells a held key's repeated events apart from its first press and final
    // release.
    QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(slider, &event);
}
}

class TestPlayerPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playerButtons_data();
    void playerButtons();
    void volume_data();
    void volume();
    void editList_data();
    void editList();

private:
    // Minimal settings that point the window at the fake device.
    QByteArray settings() const
    {
        return QStringLiteral("[common]\nip=%1\n").arg(DeviceAddress.toString()).toUtf8();
    }
    // Recorded commands that start with the volume prefix, in arrival order.
    QList<QByteArray> volumeCommands() const;

    fake::FakeDeviceFixture device{fake::TestHost::PlayerPanel};
};

void TestPlayerPanel::initTestCase()
{
    applyDefaultLoggingRules();
}

void TestPlayerPanel::init()
{
    // A fake device that cannot start skips the test with its reason instead of failing it.
    if (!device.start())
        QSKIP(device.startError());
}

void TestPlayerPanel::cleanup()
{
    device.stop();
}

QList<QByteArray> TestPlayerPanel::volumeCommands() const
{
    QList<QByteArray> result;
    for (const QByteArray &command : device->commands()) {
        if (command.startsWith(VolumePrefix))
            result << command;
    }
    return result;
}

void TestPlayerPanel::playerButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("status");
    QTest::newRow("previous") << "pushButton_prev_track" << QByteArray("setPlayerCmd:prev") << 200;
    QTest::newRow("next") << "pushButton_next_track" << QByteArray("setPlayerCmd:next") << 200;
    QTest::newRow("play/pause") << "pushButton_play_pause" << QByteArray("setPlayerCmd:onepause") << 200;
    QTest::newRow("a failed reply enables it too") << "pushButton_next_track" << QByteArray("setPlayerCmd:next")
                                                   << 500;
}

void TestPlayerPanel::playerButtons()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, command);
    QFETCH(int, status);
    // The 100 ms delay keeps the reply pending long enough to see the button disabled right after
    // the click.
    Reply reply = Reply::withStatus(status, "OK");
    reply.delayMs = 100;
    device->setCommandReply(command, reply);
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    auto *b = f.window->findChild<QPushButton *>(button);
    QVERIFY(b);

    b->click();
    // The click disables the button while its request is in flight.
    QVERIFY(!b->isEnabled());
    // The button comes back after the reply, even for the 500 row.
    QTRY_VERIFY_WITH_TIMEOUT(b->isEnabled(), RequestWaitMs);
    // Exactly one command, so a click sends once.
    QCOMPARE(device->commands(), QList<QByteArray>{command});
    // Not even a failed status shows a message box.
    QVERIFY(f.dialogs->shown.isEmpty());
    // Waits for the request thread to end, so the window is torn down with none running.
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), RequestWaitMs);
}

void TestPlayerPanel::volume_data()
{
    // Steps: "set N" (the value changes by other means, as the wheel does),
    // "press N" / "move N" (the mouse on the handle at value N), "release",
    // "key" / "key repeat" / "key up" / "key up repeat" (the right arrow),
    // "reply" (wait until the slider is back).
    QTest::addColumn<QStringList>("steps");
    // The values expected in volume commands, in order; empty means nothing may be sent.
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("a drag from 30 to 70 sends 70 at the release")
        << QStringList{"set 30", "press 30", "move 45", "move 70", "release"} << QList<int>{70};
    QTest::newRow("press and release without a move send nothing")
        << QStringList{"set 40", "press 40", "release"} << QList<int>{};
    // The first press and two repeats step 10 to 13; releases flagged as repeats are ignored, and
    // only the final real release sends.
    QTest::newRow("a held arrow key sends once, at its release")
        << QStringList{"set 10", "key", "key up repeat", "key repeat", "key up repeat", "key repeat", "key up"}
        << QList<int>{13};
    // A value change alone, as from the wheel, updates the label but sends nothing.
    QTest::newRow("the wheel alone sends nothing") << QStringList{"set 55"} << QList<int>{};
    // A release with no press before it still sends the current value, 55, after a change.
    QTest::newRow("a later release with the flag set does")
        << QStringList{"set 55", "release"} << QList<int>{55};
    // The "reply" step waits for the first command to finish, since the slider is disabled while
    // one is on its way.
    QTest::newRow("each gesture sends its own value")
        << QStringList{"set 20", "press 20", "move 30", "release", "reply", "press 30", "move 60", "release"}
        << QList<int>{30, 60};
}

void TestPlayerPanel::volume()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, sent);
    Reply reply = Reply::ok("OK");
    reply.delayMs = 100;
    // Keyed by the prefix, so every volume value gets this delayed reply and the disabled state
    // can be seen.
    device->setCommandReply(VolumePrefix, reply);
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    // Shown and exposed, so the style gives real geometry and focus can be checked.
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QSlider *slider = f.ui().horizontalSlider;

    QPoint handle;
    for (const QString &step : steps) {
        // The number after the last space. Words without a number give 0, which is unused.
        const int value = step.section(QLatin1Char(' '), -1).toInt();
        if (step.startsWith(QLatin1String("set "))) {
            slider->setValue(value);
            // The label follows the value at once, with no request involved.
            QCOMPARE(f.ui().label_volume->text(), QString::number(value));
        } else if (step.startsWith(QLatin1String("press "))) {
            handle = handlePosition(slider, value);
            sendMouse(slider, QEvent::MouseButtonPress, handle, Qt::LeftButton);
            // Being down proves the computed point hit the handle.
            QVERIFY(slider->isSliderDown());
        } else if (step.startsWith(QLatin1String("move "))) {
            handle = handlePosition(slider, value);
            sendMouse(slider, QEvent::MouseMove, handle, Qt::LeftButton);
            // Reaching the exact value shows the handle geometry matches what the slider uses.
            QCOMPARE(slider->value(), value);
        } else if (step == QLatin1String("release")) {
            // Released at the last handle point, with no buttons left down.
            sendMouse(slider, QEvent::MouseButtonRelease, handle, Qt::NoButton);
        } else if (step == QLatin1String("reply")) {
            QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), RequestWaitMs);
        } else {
            const bool up = step.startsWith(QLatin1String("key up"));
            sendKey(slider, up ? QEvent::KeyRelease : QEvent::KeyPress, step.endsWith(QLatin1String("repeat")));
        }
    }
    if (!sent.isEmpty()) {
        // Off while the command is on its way; the reply gives it back the focus.
        QVERIFY(!slider->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(slider->isEnabled(), RequestWaitMs);
        // Focus returns to the slider, not to whatever took it while the slider was disabled.
        QCOMPARE(f.window->focusWidget(), slider);
    }
    // First waits for the expected count, then listens QuietMs more so that an extra send, such as
    // one per key release, would be caught.
    QTRY_COMPARE_WITH_TIMEOUT(volumeCommands().size(), sent.size(), RequestWaitMs);
    QSignalSpy late(device.get(), &FakeDevice::requestReceived);
    // wait returns false when no request arrives within QuietMs.
    QVERIFY(!late.wait(QuietMs));
    QList<QByteArray> expected;
    for (int value : sent)
        expected << VolumePrefix + QByteArray::number(value);
    QCOMPARE(volumeCommands(), expected);
    QVERIFY(slider->isEnabled());
}

void TestPlayerPanel::editList_data()
{
    // Steps: "add X", "select N" (-1: none), "up", "down", "remove", "clear".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("current");
    // "add" goes through the received-file slot. The duplicate check is exact and case-sensitive,
    // and adding leaves no row current.
    QTest::newRow("exact duplicates are skipped, other case is not")
        << QStringList{"add /a.mp3", "add /b.mp3", "add /a.mp3", "add /A.mp3"}
        << QStringList{"/a.mp3", "/b.mp3", "/A.mp3"} << -1;
    QTest::newRow("up swaps with the row above")
        << QStringList{"add /a", "add /b", "add /c", "select 2", "up"} << QStringList{"/a", "/c", "/b"} << 1;
    QTest::newRow("down swaps with the row below")
        << QStringList{"add /a", "add /b", "add /c", "select 0", "down", "down"} << QStringList{"/b", "/c", "/a"}
        << 2;
    QTest::newRow("up on the first row") << QStringList{"add /a", "add /b", "select 0", "up"}
                                         << QStringList{"/a", "/b"} << 0;
    QTest::newRow("down on the last row") << QStringList{"add /a", "add /b", "select 1", "down"}
                                          << QStringList{"/a", "/b"} << 1;
    QTest::newRow("nothing current: up, down and remove do nothing")
        << QStringList{"add /a", "add /b", "select -1", "up", "down", "remove"} << QStringList{"/a", "/b"} << -1;
    QTest::newRow("remove takes the current row") << QStringList{"add /a", "add /b", "add /c", "select 1", "remove"}
                                                  << QStringList{"/a", "/c"} << 1;
    // Clear empties the list, so adding "/a" again is no duplicate.
    QTest::newRow("clear") << QStringList{"add /a", "add /b", "clear", "add /a"} << QStringList{"/a"} << -1;
}

void TestPlayerPanel::editList()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, texts);
    QFETCH(int, current);
    WindowFixture f;
    QListWidget *list = f.ui().listWidget_audio_file_list;
    for (const QString &step : steps) {
        // Everything after the first space, so an argument with spaces stays whole.
        const QString argument = step.section(QLatin1Char(' '), 1);
        if (step.startsWith(QLatin1String("add ")))
            QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_recv_audio_file_triggered",
                                              Q_ARG(QString, argument), Q_ARG(quint32, 0)));
        else if (step.startsWith(QLatin1String("select ")))
            list->setCurrentRow(argument.toInt());
        else if (step == QLatin1String("up"))
            f.ui().pushButton_playlist_up->click();
        else if (step == QLatin1String("down"))
            f.ui().pushButton_playlist_down->click();
        else if (step == QLatin1String("remove"))
            f.ui().pushButton_playlist_remove->click();
        else if (step == QLatin1String("clear"))
            f.ui().pushButton_playlist_clear->click();
    }
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown << list->item(row)->text();
    QCOMPARE(shown, texts);
    // A move keeps the moved row current, and remove leaves current the row that took the removed
    // one's place.
    QCOMPARE(list->currentRow(), current);
}

QTEST_MAIN(TestPlayerPanel)
#include "tst_playerpanel.moc"
