/*
 * Tests the player monitor against a fake device whose "getPlayerStatus" handler answers from a
 * per-test script of replies. init starts the device and points the global settings at it. Its
 * handler hands out scripted replies front first, then afterScript, which is silent unless a test
 * sets it. A fresh Receiver collects every reported state and log line through slots the monitor
 * connects to by name. start() creates the monitor and checks that the thread it returns belongs
 * to the receiver. cleanup stops the monitor, waits for that thread to delete itself, and only
 * then drops the receiver and the device.
 */
#include <QtTest>

#include <QPointer>
#include <QThread>

#include <memory>

#include "fakedevicefixture.h"
#include "globalvalue.h"
#include "qplayermonitorobject.h"
#include "testwaits.h"
#include "timescale.h"

using fake::FakeDevice;
using fake::Reply;
using Monitor = QPlayerMonitorObject;
using States = QList<Monitor::State>;

namespace {
const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::PlayerMonitor);
// Passed to setTimeScaleForTests in initTestCase and undone in cleanupTestCase, so the monitor's
// poll waits are short for every test here.
constexpr int TimeDivisor = 20;
// Several scaled poll intervals: nothing may happen meanwhile.
constexpr int QuietMs = 400;
// The one command the handler is installed for and the one statusRequests() counts.
const QByteArray StatusCommand("getPlayerStatus");

// Stands in for the window: the monitor connects to these slots by name.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // States in the order the monitor reported them, compared whole against each row's expected
    // list.
    States states;
    QStringList logLines;

public slots:
    // The monitor passes the state as an int, and it is cast back to the enum so lists compare
    // directly.
    void on_player_status_changed(int state) { states << Monitor::State(state); }
    void on_logger(QString source, QString message) { logLines << source + QLatin1Char(':') + message; }
};

// "play", "stop" and other words become {"status":<word>}; "{}", "not json",
// "404" and "cut" (half the body, then the connection closes) stand for what
// they say.
Reply scripted(const QString &step)
{
    if (step == QLatin1String("404"))
        return Reply::withStatus(404, "not found");
    if (step == QLatin1String("cut")) {
        Reply r = Reply::ok("{\"status\":\"play\"}");
        r.mode = Reply::CloseMidBody;
        return r;
    }
    if (step == QLatin1String("{}"))
        return Reply::ok("{}");
    if (step == QLatin1String("not json"))
        return Reply::ok("status=stop");
    // Any other word is put into the JSON as it stands, so "pause" becomes {"status":"pause"} and
    // "STOP" keeps its capitals.
    return Reply::ok(QStringLiteral("{\"status\":\"%1\"}").arg(step).toUtf8());
}
}

class TestPlayerMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void statusSequence_data();
    void statusSequence();
    void endWhileReplyHeld_data();
    void endWhileReplyHeld();

private:
    void start();
    // The fake device keeps every command it received, so this counts all status requests made so
    // far, held ones included.
    int statusRequests() const { return int(device->commands().count(StatusCommand)); }

    fake::FakeDeviceFixture device{fake::TestHost::PlayerMonitor};
    std::unique_ptr<Receiver> receiver;
    std::unique_ptr<QPlayerMonitorObject> monitor;
    QPointer<QThread> thread;
    // Consumed front first by the status handler, one reply per request.
    QList<Reply> script;
    // Returned for every request once script is empty; reset to a silent reply in each init.
    Reply afterScript;
};

void TestPlayerMonitor::initTestCase()
{
    setTimeScaleForTests(TimeDivisor);
}

void TestPlayerMonitor::init()
{
    // Without a running device every later step would fail, so the test is skipped with the
    // fixture's reason instead.
    if (!device.start())
        QSKIP(device.startError());
    setGlobalValue(KeyDeviceAddress, DeviceAddress.toString());
    setGlobalValue(KeyUseHttp, true);
    script.clear();
    afterScript = Reply::silent();
    // Each request takes one scripted reply; once none are left, every further request gets
    // afterScript.
    device->setCommandHandler(StatusCommand, [this](const fake::Request &) {
        return script.isEmpty() ? afterScript : script.takeFirst();
    });
    receiver = std::make_unique<Receiver>();
}

void TestPlayerMonitor::cleanup()
{
    if (monitor) {
        monitor->stop();
        // stop() must end the monitor's thread before it returns; the pointer may already be null
        // if the thread is gone.
        QVERIFY(!thread || thread->isFinished());
        monitor.reset();
    }
    // The monitor's thread deletes itself once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), RequestWaitMs);
    // The receiver is the thread's parent (checked in start()), so it is dropped only after the
    // thread has deleted itself.
    receiver.reset();
    device.stop();
}

void TestPlayerMonitor::cleanupTestCase()
{
    setTimeScaleForTests(1);
}

void TestPlayerMonitor::start()
{
    monitor = std::make_unique<QPlayerMonitorObject>();
    // The receiver is passed in so the monitor can connect its reports to the receiver's named
    // slots.
    thread = monitor->startMonitor(receiver.get());
    QVERIFY(thread);
    QCOMPARE(thread->parent(), static_cast<QObject *>(receiver.get()));
}

void TestPlayerMonitor::statusSequence_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<States>("states");
    QTest::addColumn<bool>("pollsOn");

    // The first "play" reports nothing, the first "stop" reports Stopped, and repeats report
    // nothing, so five replies give two states.
    QTest::newRow("only changes count: play play stop stop play")
        << QStringList{"play", "play", "stop", "stop", "play"} << States{Monitor::StateStopped, Monitor::StatePlaying}
        << true;
    QTest::newRow("a first stop reports at once") << QStringList{"stop"} << States{Monitor::StateStopped} << true;
    QTest::newRow("play again needs a stop first")
        << QStringList{"play", "stop", "play", "stop"}
        << States{Monitor::StateStopped, Monitor::StatePlaying, Monitor::StateStopped} << true;
    QTest::newRow("no status key") << QStringList{"{}", "stop"} << States{Monitor::StateStopped} << true;
    QTest::newRow("not JSON") << QStringList{"not json"} << States{} << true;
    // Neither reports anything: "pause" is no known word, and "STOP" shows that the match is
    // case-sensitive.
    QTest::newRow("other word") << QStringList{"pause", "STOP"} << States{} << true;
    // After the 404 the monitor reports Failed and asks no more, which the false in the last
    // column checks.
    QTest::newRow("not found ends the polling") << QStringList{"play", "404"} << States{Monitor::StateFailed} << false;
    QTest::newRow("reply cut short ends it")
        << QStringList{"stop", "cut"} << States{Monitor::StateStopped, Monitor::StateFailed} << false;
}

void TestPlayerMonitor::statusSequence()
{
    QFETCH(QStringList, replies);
    QFETCH(States, states);
    QFETCH(bool, pollsOn);
    for (const QString &step : replies)
        script << scripted(step);

    start();
    if (pollsOn) {
        // The request after the script is held: every scripted reply has been judged.
        QTRY_COMPARE_WITH_TIMEOUT(statusRequests(), int(replies.size()) + 1, RequestWaitMs);
        QCOMPARE(receiver->states, states);
    } else {
        // On failure no request is held, so the test waits for the Failed state instead of a
        // request count.
        QTRY_VERIFY_WITH_TIMEOUT(receiver->states.contains(QPlayerMonitorObject::StateFailed), RequestWaitMs);
        QSignalSpy requests(device.get(), &FakeDevice::requestReceived);
        // QuietMs spans several poll intervals, so a monitor still polling would send a request
        // within it.
        QVERIFY(!requests.wait(QuietMs));
        QCOMPARE(receiver->states, states);
        // Exactly one request per scripted reply: the failing reply was also the last one asked
        // for.
        QCOMPARE(statusRequests(), int(replies.size()));
    }
    // The command objects' log lines reach the receiver through the monitor.
    QVERIFY(!receiver->logLines.filter(QStringLiteral("getPlayerStatus")).isEmpty());
}

void TestPlayerMonitor::endWhileReplyHeld_data()
{
    QTest::addColumn<bool>("byDestructor");
    QTest::newRow("stop()") << false;
    QTest::newRow("destructor without stop()") << true;
}

void TestPlayerMonitor::endWhileReplyHeld()
{
    QFETCH(bool, byDestructor);
    // Held long enough that the monitor is gone when it comes.
    Reply late = scripted(QStringLiteral("stop"));
    // The reply comes after stop() or the destructor has returned, so any state it produced would
    // show a call that was not ended.
    late.delayMs = 200;
    script << late;
    // A later poll would also get "stop" and report Stopped, so both a late reply and a further
    // poll would show up in the last checks.
    afterScript = scripted(QStringLiteral("stop"));

    start();
    QTRY_COMPARE_WITH_TIMEOUT(statusRequests(), 1, RequestWaitMs);
    // While the first request is out, the monitor owns exactly one command thread.
    const QList<QThread *> commandThreads = monitor->findChildren<QThread *>();
    QCOMPARE(commandThreads.size(), 1);
    const QPointer<QThread> commandThread = commandThreads.first();

    if (byDestructor) {
        monitor.reset();
    } else {
        monitor->stop();
        QVERIFY(thread->isFinished());
    }
    // Ending the monitor must not leave its command thread running, whether it was ended through
    // stop() or the destructor.
    QVERIFY(commandThread.isNull() || commandThread->isFinished());

    QSignalSpy requests(device.get(), &FakeDevice::requestReceived);
    QVERIFY(!requests.wait(QuietMs));
    QCOMPARE(statusRequests(), 1);
    // Neither the delayed reply nor any further poll may reach the receiver.
    QVERIFY(receiver->states.isEmpty());
}

QTEST_GUILESS_MAIN(TestPlayerMonitor)
#include "tst_playermonitor.moc"
