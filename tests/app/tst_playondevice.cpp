/*
 * Runs play-on-device end to end against a fake device. WindowFixture builds the window from the
 * text settings() returns, and helpers click connect, start the window's HTTP server and press
 * play. FakePlayerDevice records each play command with the fetches the device then makes from the
 * window's server. init starts the device and player and resets list.m3u in the served folder to
 * OldList; cleanup takes them down in reverse order. The tests check the written list, every
 * fetched byte, the dialogs, the play button's caption and enabled state, and that no further
 * request arrives during a quiet wait.
 */
#include <QtTest>

#include <QListWidget>
#include <QSettings>

#include "fakedevicefixture.h"
#include "fakeplayerdevice.h"
#include "httplistener.h"
#include "loggingrules.h"
#include "qplayermonitorobject.h"
#include "testwaits.h"
#include "timescale.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::FakePlayerDevice;
using fake::Reply;

// Play on device end to end: the window's own file server on 127.0.0.1 with
// a port of the system's choice, the fake device's player on 127.0.0.33
// fetching the list and its files from it.
namespace {
// The fake device listens on this address, and settings() writes it as the device's IP.
const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::PlayOnDevice);
// Timers run this many times faster: it is set in initTestCase and put back to 1 in
// cleanupTestCase.
constexpr int TimeDivisor = 20;
// A test proves that nothing more is sent by waiting this long for requestReceived and seeing it
// stay silent.
constexpr int QuietMs = 400;
// The play button's two captions tell whether the window counts the device as playing.
const char PlayCaption[] = "Play On Device";
const char StopCaption[] = "Stop Device Playing";
// A distinct text in list.m3u lets a refusal test show that the window did not rewrite the file.
const char OldList[] = "old list\n";

// The served names and the request targets a correct URL gives them.
struct ServedFile
{
    // Path relative to the served folder, which can include a sub-folder.
    QString name;
    // The request target the device has to send for this name, percent-encoded as UTF-8.
    QByteArray target;
};
// The names cover space, #, %, +, ?, non-ASCII text and a sub-folder. Their order is both the
// order of the list and the index passed to contentOf.
const ServedFile ServedFiles[] = {
    {QStringLiteral("a b.mp3"), "/a%20b.mp3"},
    {QStringLiteral("#1.mp3"), "/%231.mp3"},
    {QStringLiteral("100%.mp3"), "/100%25.mp3"},
    {QStringLiteral("a+b.mp3"), "/a%2Bb.mp3"},
    {QStringLiteral("what?.mp3"), "/what%3F.mp3"},
    {QString::fromUtf8("\u00e4.mp3"), "/%C3%A4.mp3"},
    {QString::fromUtf8("\u65e5\u672c\u8a9e.mp3"), "/%E6%97%A5%E6%9C%AC%E8%AA%9E.mp3"},
    {QStringLiteral("sub/inner.wav"), "/sub/inner.wav"},
};

// Every byte value, and more than one cache block for the first file.
QByteArray contentOf(const QString &name, int index)
{
    // The name at the start makes each file's bytes unique. The pattern (i*7 + index) & 0xFF then
    // runs through all 256 values, because 7 and 256 share no factor; for index 1 it gives 1, 8,
    // 15 and so on.
    QByteArray bytes = name.toUtf8() + '\n';
    // File 0 is 100000 bytes; each other file is 3000 + index bytes, for example 3001 for index 1.
    const int size = index == 0 ? 100000 : 3000 + index;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += char((i * 7 + index) & 0xFF);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Creates sub-folders such as share/sub before the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY here returns only from this helper; the failure is still recorded and shows in the
    // test's result.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // "<missing>" can never equal an expected list text, so a missing file fails the comparison
    // with a readable value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
}

class TestPlayOnDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void playsEveryFileByteExact();
    void emptyListIsStillSent();
    void refusedNamesAreLeftOutAndNamedOnce();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void deviceRefusesTheList();
    void stopWhileTheDeviceReportsItsStop();
    void reportOfAnotherMonitorChangesNothing();
    void monitorEndsThePlaying_data();
    void monitorEndsThePlaying();
    void destroyingTheWindowMidPoll();

private:
    // INI text holding the device address and the served host, port and folder. The URLs the tests
    // expect use the port read from the running HttpListener.
    QByteArray settings() const;
    // Each of these helpers returns false once any check inside has failed, so the calling test
    // can return at once.
    bool connectDevice(WindowFixture &f);
    bool startServer(WindowFixture &f);
    void add(WindowFixture &f, const QString &path);
    bool playUntilPlaying(WindowFixture &f);
    // Connected, serving, one file in the list and playing it on the device.
    bool playOneFile(WindowFixture &f);

    QTemporaryDir dir;
    QString share;
    QString sibling;
    // One fake device serves the whole test object; init starts it again for each test and skips
    // the test if it cannot.
    fake::FakeDeviceFixture device{fake::TestHost::PlayOnDevice};
    // Rebuilt in each init on top of the running device, and released in cleanup before the device
    // stops.
    std::unique_ptr<FakePlayerDevice> player;
};

void TestPlayOnDevice::initTestCase()
{
    applyDefaultLoggingRules();
    setTimeScaleForTests(TimeDivisor);
    QVERIFY(dir.isValid());
    // share is the served folder. sibling, share2, begins with the same text, so a prefix test
    // without a separator would wrongly accept it.
    share = dir.filePath(QStringLiteral("share"));
    sibling = dir.filePath(QStringLiteral("share2"));
    int index = 0;
    for (const ServedFile &file : ServedFiles) {
        writeFile(share + QLatin1Char('/') + file.name, contentOf(file.name, index));
        ++index;
    }
    // A file outside the served folder, for the rows that must refuse it.
    writeFile(sibling + QStringLiteral("/out.mp3"), "outside");
}

void TestPlayOnDevice::cleanupTestCase()
{
    setTimeScaleForTests(1);
}

void TestPlayOnDevice::init()
{
    // When the fake device cannot start, the test is skipped with its reason instead of failing.
    if (!device.start())
        QSKIP(device.startError());
    // Every getStatusEx command gets an OK reply with an empty JSON object.
    device->setCommandReply("getStatusEx", Reply::ok("{}"));
    player = std::make_unique<FakePlayerDevice>(device.get());
    // Each test starts with OldList in list.m3u, so the refusal tests can show that the file was
    // left untouched.
    writeFile(share + QStringLiteral("/list.m3u"), OldList);
}

void TestPlayOnDevice::cleanup()
{
    // The player is built on the device, so it is released before the device stops.
    player.reset();
    device.stop();
}

QByteArray TestPlayOnDevice::settings() const
{
    // The device fetches from the PC's side of loopback, 127.0.0.1.
    return QStringLiteral("[common]\nip=%1\n[docroot]\nhost=127.0.0.1\nport=%2\npath=%3\n")
        .arg(DeviceAddress.toString())
        .arg(fake::testServerPort(fake::TestHost::PlayOnDevice))
        .arg(share)
        .toUtf8();
}

bool TestPlayOnDevice::connectDevice(WindowFixture &f)
{
    f.ui().pushButton_connect->click();
    // A failing QTRY macro returns from the function it is in. Wrapping it in a lambda lets the
    // helper still reach its return, which reads currentTestFailed.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(f.window->localAddress(), QStringLiteral("127.0.0.1"), SettleMs); }();
    // The connect button is enabled again once the connect work has ended.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), SettleMs); }();
    // The connect-success box is expected, and clearing it lets the tests demand an empty dialog
    // list later.
    f.dialogs->shown.clear();   // "Connect OK"
    return !QTest::currentTestFailed();
}

bool TestPlayOnDevice::startServer(WindowFixture &f)
{
    f.ui().pushButton_mini_http_server_start->click();
    // The caption is checked without waiting, so the server must be started by the time the click
    // returns.
    [&] { QCOMPARE(f.ui().pushButton_mini_http_server_start->text(), QStringLiteral("stop")); }();
    return !QTest::currentTestFailed();
}

void TestPlayOnDevice::add(WindowFixture &f, const QString &path)
{
    // The slot is called by name with a zero second argument, just as a received audio file
    // reaches it. invokeMethod returns false if no such invokable exists, and the test then fails.
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_recv_audio_file_triggered", Q_ARG(QString, path),
                                      Q_ARG(quint32, 0)));
}

bool TestPlayOnDevice::playUntilPlaying(WindowFixture &f)
{
    f.ui().pushButton_device_play->click();
    // The caption changes to StopCaption only after the device has accepted the list; a refused
    // list keeps PlayCaption.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(f.ui().pushButton_device_play->text(), QLatin1String(StopCaption), SettleMs); }();
    return !QTest::currentTestFailed();
}

bool TestPlayOnDevice::playOneFile(WindowFixture &f)
{
    // Play needs a connected device and a running server, so these two steps come first.
    if (!connectDevice(f) || !startServer(f))
        return false;
    add(f, share + QStringLiteral("/a b.mp3"));
    return playUntilPlaying(f);
}

void TestPlayOnDevice::playsEveryFileByteExact()
{
    WindowFixture f(settings());
    if (!connectDevice(f) || !startServer(f))
        return;
    // The port the listener actually bound, used to build the expected URLs.
    const quint16 port = f.window->findChild<kelvrast::HttpListener *>()->serverPort();
    // The panel's folder changed after the start: the list still goes where the server serves.
    f.ui().lineEdit_http_server_root_path->setText(sibling);
    for (const ServedFile &file : ServedFiles)
        add(f, share + QLatin1Char('/') + file.name);

    f.ui().pushButton_device_play->click();
    // The button is disabled straight after the click and stays so until the window has its reply.
    QVERIFY(!f.ui().pushButton_device_play->isEnabled());
    // Waits until the first play has fetched the list and every entry in it.
    QTRY_VERIFY_WITH_TIMEOUT(!player->plays().isEmpty() && player->plays().first().finished, SettleMs);
    QVERIFY(f.dialogs->shown.isEmpty());

    // The port is written in the URL because it is not 80.
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port);
    QByteArray listText;
    for (const ServedFile &file : ServedFiles)
        listText += base + file.target + '\n';
    QCOMPARE(readFile(share + QStringLiteral("/list.m3u")), listText);

    const FakePlayerDevice::Play play = player->plays().first();
    QCOMPARE(play.problem, QString());
    QCOMPARE(play.url, base + "/list.m3u");
    // One fetch for the list, then one for each entry in list order; with eight files that makes
    // nine.
    QCOMPARE(play.fetches.size(), int(std::size(ServedFiles)) + 1);
    QCOMPARE(play.fetches.at(0).target, QByteArray("/list.m3u"));
    QCOMPARE(play.fetches.at(0).status, 200);
    QCOMPARE(play.fetches.at(0).body, listText);
    int index = 0;
    for (const ServedFile &file : ServedFiles) {
        const FakePlayerDevice::Fetch &fetch = play.fetches.at(index + 1);
        QCOMPARE(fetch.target, file.target);
        QCOMPARE(fetch.error, QString());
        QCOMPARE(fetch.status, 200);
        // QVERIFY2 names the file when the check fails, instead of printing two large byte arrays.
        QVERIFY2(fetch.body == contentOf(file.name, index), qPrintable(file.name));
        ++index;
    }

    // Done with the list, the device reports its stop: the same list again.
    QTRY_VERIFY_WITH_TIMEOUT(player->plays().size() >= 2 && player->plays().at(1).finished, SettleMs);
    // The second play carries the same hex as the first and fetches the same list.
    QCOMPARE(player->plays().at(1).hex, play.hex);
    QCOMPARE(player->plays().at(1).fetches.size(), play.fetches.size());
    QCOMPARE(player->plays().at(1).fetches.at(0).body, listText);

    // Playing on now, as far as the device tells; the button is back once
    // the last list command has its reply.
    player->setStatusScript(QList<Reply>(1000, FakePlayerDevice::status("play")));
    // Re-enabled, and still showing the stop caption, because the device keeps playing.
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_device_play->isEnabled(), SettleMs);
    QCOMPARE(f.ui().pushButton_device_play->text(), QLatin1String(StopCaption));

    f.ui().pushButton_device_play->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.ui().pushButton_device_play->text(), QLatin1String(PlayCaption), SettleMs);
    // Exactly one stop command goes to the device, and no dialog appears.
    QCOMPARE(player->stopCommands(), 1);
    QVERIFY(f.dialogs->shown.isEmpty());
}

void TestPlayOnDevice::emptyListIsStillSent()
{
    WindowFixture f(settings());
    // Play is pressed with no entries added.
    if (!connectDevice(f) || !startServer(f) || !playUntilPlaying(f))
        return;
    // The list is written even when empty: the old content is replaced by nothing.
    QCOMPARE(readFile(share + QStringLiteral("/list.m3u")), QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(!player->plays().isEmpty() && player->plays().first().finished, SettleMs);
    // The device fetches only the list, gets 200 and an empty body, and has nothing more to fetch.
    QCOMPARE(player->plays().first().fetches.size(), 1);
    QCOMPARE(player->plays().first().fetches.first().status, 200);
    QCOMPARE(player->plays().first().fetches.first().body, QByteArray());
}

void TestPlayOnDevice::refusedNamesAreLeftOutAndNamedOnce()
{
    // Names the window's own server answers with 403.
    const QString lineBreak = share + QStringLiteral("/line\nbreak.mp3");
    const QString dots = share + QStringLiteral("/..dots.mp3");
    // One name has a line feed and the other starts with "..".
    writeFile(lineBreak, "refused");
    writeFile(dots, "refused");
    WindowFixture f(settings());
    if (!connectDevice(f) || !startServer(f))
        return;
    const quint16 port = f.window->findChild<kelvrast::HttpListener *>()->serverPort();
    add(f, lineBreak);
    add(f, share + QStringLiteral("/a b.mp3"));
    add(f, dots);

    f.ui().pushButton_device_play->click();
    // Two plays, because the device's stop report makes the window send the list again.
    QTRY_VERIFY_WITH_TIMEOUT(player->plays().size() >= 2 && player->plays().at(1).finished, SettleMs);
    const QByteArray listText = "http://127.0.0.1:" + QByteArray::number(port) + "/a%20b.mp3\n";
    QCOMPARE(readFile(share + QStringLiteral("/list.m3u")), listText);
    // Each play fetches only the list and the one accepted file.
    for (const FakePlayerDevice::Play &play : player->plays()) {
        QCOMPARE(play.fetches.size(), 2);
        QCOMPARE(play.fetches.at(1).target, QByteArray("/a%20b.mp3"));
        QCOMPARE(play.fetches.at(1).status, 200);
    }
    // Named once, one line each, though the list went out twice.
    QCOMPARE(f.dialogs->texts(QStringLiteral("information")),
             QStringList{QStringLiteral("The http server refuses these names (a control character such as a line "
                                        "break, \"\\\" or a part starting with \"..\"), so they were left out of "
                                        "the playlist:\n")
                         + share + QStringLiteral("/line?break.mp3\n") + dots});
    // The refused files are removed so they do not stay in the served folder for the later tests
    // in this run.
    QFile::remove(lineBreak);
    QFile::remove(dots);
}

void TestPlayOnDevice::refusedBeforeSending_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("serverRunning");
    QTest::addColumn<QString>("panelFolder");       // empty: as loaded
    QTest::addColumn<QStringList>("entries");       // below the temporary folder
    QTest::addColumn<QString>("message");

    // The message every path refusal shares.
    const QString pathMessage = QStringLiteral(
        "The playlist path is not correct, it is must in the root path for http server");
    // Each row breaks one condition for playing while all the others hold.
    QTest::newRow("server not running") << true << false << QString() << QStringList{"share/a b.mp3"}
                                        << "can not play, because the http server have not start";
    QTest::newRow("not connected: no PC address") << false << true << QString() << QStringList{"share/a b.mp3"}
                                                  << "can not play, because the PC's address on the device's network "
                                                     "is not known, please connect to the device first";
    // One entry outside the served folder refuses the whole list, the valid entry included.
    QTest::newRow("entry in a sibling folder of the same start")
        << true << true << QString() << QStringList{"share/a b.mp3", "share2/out.mp3"} << pathMessage;
    // The panel shows share2 while the server still serves share, so an entry under share2 is
    // refused: the check goes by the folder being served.
    QTest::newRow("the panel's folder is not the served one")
        << true << true << "{dir}/share2" << QStringList{"share2/out.mp3"} << pathMessage;
}

void TestPlayOnDevice::refusedBeforeSending()
{
    QFETCH(bool, connected);
    QFETCH(bool, serverRunning);
    QFETCH(QString, panelFolder);
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    WindowFixture f(settings());
    // Each setup step runs only when the row asks for it, and a failure inside one ends the test.
    if ((connected && !connectDevice(f)) || (serverRunning && !startServer(f)))
        return;
    if (!panelFolder.isEmpty())
        f.ui().lineEdit_http_server_root_path->setText(panelFolder.replace(QLatin1String("{dir}"), dir.path()));
    for (const QString &entry : entries)
        add(f, dir.filePath(entry));

    f.ui().pushButton_device_play->click();
    // The box is checked without waiting, so the refusal must happen during the click.
    QCOMPARE(f.dialogs->shown.size(), 1);
    QCOMPARE(f.dialogs->shown.at(0).kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Error"));
    QCOMPARE(f.dialogs->shown.at(0).text, message);
    QCOMPARE(f.ui().pushButton_device_play->text(), QLatin1String(PlayCaption));
    QVERIFY(f.ui().pushButton_device_play->isEnabled());
    // On refusal the old list stays as it was.
    QCOMPARE(readFile(share + QStringLiteral("/list.m3u")), QByteArray(OldList));
    // No request reaches the device during the quiet wait, so nothing was sent.
    QSignalSpy requests(device.get(), &FakeDevice::requestReceived);
    QVERIFY(!requests.wait(QuietMs));
    QVERIFY(player->plays().isEmpty());
}

void TestPlayOnDevice::deviceRefusesTheList()
{
    // Set before the window exists, so the first play command is answered with 500.
    player->setPlayReply(Reply::withStatus(500, "busy"));
    WindowFixture f(settings());
    if (!connectDevice(f) || !startServer(f))
        return;
    add(f, share + QStringLiteral("/a b.mp3"));
    f.ui().pushButton_device_play->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_device_play->isEnabled(), SettleMs);
    // One critical box, and the caption goes back to PlayCaption.
    QCOMPARE(f.dialogs->texts(QStringLiteral("critical")), QStringList{"can not play the list"});
    QCOMPARE(f.ui().pushButton_device_play->text(), QLatin1String(PlayCaption));
    // No monitor was started: the device is not asked for its status.
    QSignalSpy requests(device.get(), &FakeDevice::requestReceived);
    QVERIFY(!requests.wait(QuietMs));
    // No status request, because no monitor was started.
    QCOMPARE(player->statusRequests(), 0);
    // The refused command is the only play.
    QCOMPARE(player->plays().size(), 1);
}

void TestPlayOnDevice::stopWhileTheDeviceReportsItsStop()
{
    // Keeps the device playing until a test changes the script.
    player->setStatusScript(QList<Reply>(1000, FakePlayerDevice::status("play")));
    WindowFixture f(settings());
    if (!playOneFile(f))
        return;
    // Two or more polls show the monitor running before stop is clicked.
    QTRY_VERIFY_WITH_TIMEOUT(player->statusRequests() >= 2, SettleMs);
    QVERIFY(f.ui().pushButton_device_play->isEnabled());

    // From now on the device says it stopped, and its stop reply is slow:
    // several polls would fit in before it.
    player->setStatusScript({});
    // The delay is longer than several polls, so stop reports from the device arrive before the
    // stop command's reply.
    Reply slow = Reply::ok("OK");
    slow.delayMs = 600;
    player->setStopReply(slow);
    // The number of plays before the click, used to show that no resend follows.
    const qsizetype plays = player->plays().size();
    f.ui().pushButton_device_play->click();
    // Unlike play, the stop click leaves the button enabled.
    QVERIFY(f.ui().pushButton_device_play->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(f.ui().pushButton_device_play->text(), QLatin1String(PlayCaption), SettleMs);
    QSignalSpy requests(device.get(), &FakeDevice::requestReceived);
    QVERIFY(!requests.wait(QuietMs));
    // Though the device reports a stop while the stop command is pending, the list is not sent
    // again.
    QCOMPARE(player->plays().size(), plays);
    QCOMPARE(player->stopCommands(), 1);
    QVERIFY(f.dialogs->shown.isEmpty());
}

void TestPlayOnDevice::reportOfAnotherMonitorChangesNothing()
{
    player->setStatusScript(QList<Reply>(1000, FakePlayerDevice::status("play")));
    WindowFixture f(settings());
    if (!connectDevice(f) || !startServer(f) || !playUntilPlaying(f))
        return;
    const qsizetype plays = player->plays().size();

    // A report queued by a monitor that is not the window's current one.
    QPlayerMonitorObject other;
    // Connected by signature string, so the reports reach the window's slot directly, just as its
    // own monitor's reports would.
    QObject::connect(&other, SIGNAL(stateChanged(int)), f.window.get(), SLOT(on_player_status_changed(int)));
    // A stop report and then a failure report; neither may change the caption or the button.
    emit other.stateChanged(QPlayerMonitorObject::StateStopped);
    emit other.stateChanged(QPlayerMonitorObject::StateFailed);
    QCOMPARE(f.ui().pushButton_device_play->text(), QLatin1String(StopCaption));
    QVERIFY(f.ui().pushButton_device_play->isEnabled());
    // No play command may arrive during the quiet wait, so the foreign stop report did not cause a
    // resend.
    QSignalSpy playRequests(player.get(), &FakePlayerDevice::playRequested);
    QVERIFY(!playRequests.wait(QuietMs));
    QCOMPARE(player->plays().size(), plays);
}

void TestPlayOnDevice::monitorEndsThePlaying_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("playsAfter");       // play commands the device gets after the change
    // A 404 poll reply ends the monitor quietly: the caption goes back to play and no box appears.
    QTest::newRow("status request fails: no more polls") << "poll fails" << PlayCaption << QStringList() << 0;
    // The device stops while the server is off, so the list is not sent again.
    QTest::newRow("device stops while the server is stopped: not sent again")
        << "server stopped" << PlayCaption << QStringList() << 0;
    // After the server moves, the list the device played lies outside the new folder, so it is not
    // sent again.
    QTest::newRow("server restarted on another folder: not sent again")
        << "server moved" << PlayCaption << QStringList() << 0;
    // The resend is refused, so a box appears, the caption stays StopCaption, and that refused
    // command is the one extra play.
    QTest::newRow("list sent again is refused: caption kept")
        << "resend refused" << StopCaption << QStringList{"can not play the list"} << 1;
}

void TestPlayOnDevice::monitorEndsThePlaying()
{
    QFETCH(QString, how);
    QFETCH(QString, caption);
    QFETCH(QStringList, boxes);
    QFETCH(int, playsAfter);
    player->setStatusScript(QList<Reply>(1000, FakePlayerDevice::status("play")));
    WindowFixture f(settings());
    if (!playOneFile(f))
        return;
    // Waits for the first poll and for the button to come back after the play replies.
    QTRY_VERIFY_WITH_TIMEOUT(player->statusRequests() >= 1 && f.ui().pushButton_device_play->isEnabled(), SettleMs);
    const qsizetype plays = player->plays().size();

    if (how == QLatin1String("poll fails")) {
        player->setStatusScript({Reply::withStatus(404)});
    } else if (how == QLatin1String("server stopped")) {
        // This click stops the running server, and the button's caption toggles.
        f.ui().pushButton_mini_http_server_start->click();
        player->setStatusScript({});    // "stop" from now on
    } else if (how == QLatin1String("server moved")) {
        // The list the device played is not where the server serves now.
        f.ui().pushButton_mini_http_server_start->click();
        // The new folder takes effect only when the server starts again on the next line.
        f.ui().lineEdit_http_server_root_path->setText(sibling);
        if (!startServer(f))
            return;
        player->setStatusScript({});
    } else {
        // The next play command is refused, and the device reports a stop from now on.
        player->setPlayReply(Reply::withStatus(500, "busy"));
        player->setStatusScript({});
    }
    // All three are awaited together, because the caption, the box and the button settle after
    // replies that arrive asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_device_play->text() == caption
                                 && f.dialogs->texts(QStringLiteral("critical")) == boxes
                                 && f.ui().pushButton_device_play->isEnabled(),
                             SettleMs);
    // The monitor has ended: no status request any more.
    const int statusRequests = player->statusRequests();
    // The quiet wait lets any stray poll arrive before the count is compared.
    QSignalSpy requests(device.get(), &FakeDevice::requestReceived);
    QVERIFY(!requests.wait(QuietMs));
    QCOMPARE(player->statusRequests(), statusRequests);
    // Only the commands that the row's change allows reach the device.
    QCOMPARE(player->plays().size(), plays + playsAfter);
}

void TestPlayOnDevice::destroyingTheWindowMidPoll()
{
    // A silent reply holds the first status request without ever answering it.
    player->setStatusScript({Reply::silent()});
    WindowFixture f(settings());
    if (!connectDevice(f) || !startServer(f) || !playUntilPlaying(f))
        return;
    // Exactly one request is held when the window goes.
    QTRY_COMPARE_WITH_TIMEOUT(player->statusRequests(), 1, SettleMs);
    QVERIFY(f.dialogs->unexpected.isEmpty());
    // No unexpected box so far; the dialog record is dropped before the window is destroyed.
    f.dialogs = nullptr;
    // The held status request, the monitor's thread and the server end with it.
    f.window.reset();
    QSignalSpy requests(device.get(), &FakeDevice::requestReceived);
    QVERIFY(!requests.wait(QuietMs));
    // Still exactly one request: no poll is made after the window is gone.
    QCOMPARE(player->statusRequests(), 1);
}

// A full application, because the window has widgets.
QTEST_MAIN(TestPlayOnDevice)
#include "tst_playondevice.moc"
