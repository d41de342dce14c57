/*
 * Drives QManufactureTestThread through command lists against a fake HTTP device and checks both
 * what it reports and what the device receives. Each test scripts one reply per command text, then
 * starts a worker moved to its own QThread through startRun. It then blocks in finishRun until
 * that thread has ended and the worker is deleted. The worker's row results and finished() reach
 * the test's thread as queued signals and are appended to events. run() compares events with a
 * table of expected entries, alongside the commands the device saw.
 */
#include <QtTest>

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include "fakedevicefixture.h"
#include "globalvalue.h"
#include "qmanufacturetestthread.h"

// Registers fake::Reply with the meta-type system so QList<fake::Reply> can serve as a data-table
// column in run_data.
Q_DECLARE_METATYPE(fake::Reply)

namespace {
// Bound in milliseconds for each wait on a run, so a hung worker fails the test instead of
// stalling it.
constexpr int RunLimitMs = 20000;

// Takes the reply by value and returns the copy with its delay set, leaving the caller's reply
// untouched.
fake::Reply delayed(fake::Reply reply, int ms)
{
    reply.delayMs = ms;
    return reply;
}
}

class TestManufactureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void run_data();
    void run();
    void eachCommandAfterThePreviousReply();
    void stopWhileAwaitingReply();

private:
    // Starts a worker as the window does; the receiver of finished() quits
    // the worker's thread. Returns once the worker is gone.
    QThread *startRun(const QStringList &commands, QPointer<QManufactureTestThread> *alive);
    void finishRun(QThread *thread, const QPointer<QManufactureTestThread> &alive);

    fake::FakeDeviceFixture device{fake::TestHost::ManufactureTest};
    QStringList events;     // "row:content" and "finished", in arrival order
};

void TestManufactureTest::initTestCase()
{
    // Without a listening fake device every test would fail on connection, so the whole case is
    // skipped with the fixture's reason.
    if (!device.start())
        QSKIP(device.startError());
    // The worker takes the device address and transport from these global values, so they are set
    // once before any test starts it.
    setGlobalValue(KeyDeviceAddress, device->address().toString());
    setGlobalValue(KeyUseHttp, true);
}

void TestManufactureTest::init()
{
    // Resets the fixture and the event log before each test function, so one row's replies and
    // results cannot leak into the next.
    device.clear();
    events.clear();
}

QThread *TestManufactureTest::startRun(const QStringList &commands, QPointer<QManufactureTestThread> *alive)
{
    // The QPointer lets finishRun check that the worker really was deleted; the worker is moved to
    // the new thread before its signals are connected.
    auto *worker = new QManufactureTestThread(commands);
    *alive = worker;
    auto *thread = new QThread;
    worker->moveToThread(thread);
    // The receiver this lives in the main thread, so these connections are queued and events is
    // only touched there. Spaces and colons stay unescaped in the percent-encoding, so a body
    // "ok\0tail" is logged as "ok%00tail".
    connect(worker, &QManufactureTestThread::setResponseContent, this, [this](int row, const QByteArray &content) {
        events << QStringLiteral("%1:%2").arg(row).arg(QString::fromLatin1(content.toPercentEncoding(" :")));
    });
    // Quitting the thread ends its event loop, which emits QThread::finished and so deletes the
    // worker through the deleteLater connection below.
    connect(worker, &QManufactureTestThread::finished, this, [this, thread] {
        events << QStringLiteral("finished");
        thread->quit();
    });
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    // A start that cannot be invoked is only warned about; the test then fails on the time-out in
    // finishRun.
    if (!invokeStart(worker))
        qWarning("start could not be queued");
    return thread;
}

void TestManufactureTest::finishRun(QThread *thread, const QPointer<QManufactureTestThread> &alive)
{
    // Spinning the event loop is what delivers the queued finished() lambda that quits the thread;
    // wait() then joins it so the delete is safe to do.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), RunLimitMs);
    QVERIFY(thread->wait(RunLimitMs));
    delete thread;
    // alive turns null only once the worker's deleteLater has run, showing the worker did not
    // outlive its thread.
    QVERIFY(alive.isNull());
    // Signals still queued for this thread belong to the run.
    QCoreApplication::processEvents();
}

void TestManufactureTest::run_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<fake::Reply>>("replies");    // one per command, by its text
    QTest::addColumn<QStringList>("expected");
    // sent is how many leading commands the device must have received; a run that ends early sends
    // nothing after the failing command.
    QTest::addColumn<int>("sent");

    const QStringList five{"factory_a", "factory_b", "factory_c", "factory_d", "factory_e"};
    QTest::newRow("three commands all answered")
        << QStringList{"getMacAddr", "getWifiRssi:1", "getKeyTest"}
        << QList<fake::Reply>{fake::Reply::ok("mac"), fake::Reply::ok("-40"), fake::Reply::ok("pressed")}
        << QStringList{"0:mac", "1:-40", "2:pressed", "finished"} << 3;
    // A silent reply makes the worker report TimeOut for row 1 and finish without sending
    // factory_c to factory_e, so sent is 2.
    QTest::newRow("time-out at the second of five ends the run")
        << five
        << QList<fake::Reply>{fake::Reply::ok("a"), fake::Reply::silent(), fake::Reply::ok("c"), fake::Reply::ok("d"),
                              fake::Reply::ok("e")}
        << QStringList{"0:a", "1:TimeOut", "finished"} << 2;
    QTest::newRow("failure at the second of five ends the run")
        << five
        << QList<fake::Reply>{fake::Reply::ok("a"), fake::Reply::withStatus(500, "broken"), fake::Reply::ok("c"),
                              fake::Reply::ok("d"), fake::Reply::ok("e")}
        << QStringList{"0:a", "1:Fail", "finished"} << 2;
    // Qt reports a 404 as an error, so the command client gives ResultFailed.
    QTest::newRow("404 fails like any other error status")
        << QStringList{"factory_a", "factory_b"}
        << QList<fake::Reply>{fake::Reply::withStatus(404, "no such test"), fake::Reply::ok("b")}
        << QStringList{"0:Fail", "finished"} << 1;
    // The body is compared byte for byte; the embedded zero shows that nothing cuts it short at
    // the first null.
    QTest::newRow("bodies pass unparsed, zero byte and all")
        << QStringList{"factory_a"} << QList<fake::Reply>{fake::Reply::ok(QByteArray("ok\0tail", 7))}
        << QStringList{"0:ok%00tail", "finished"} << 1;
    QTest::newRow("empty list finishes at once and sends nothing")
        << QStringList() << QList<fake::Reply>() << QStringList{"finished"} << 0;
}

void TestManufactureTest::run()
{
    QFETCH(QStringList, commands);
    QFETCH(QList<fake::Reply>, replies);
    QFETCH(QStringList, expected);
    QFETCH(int, sent);

    // Each command text maps to the reply at the same index, so replies must be at least as long
    // as commands.
    for (int i = 0; i < commands.size(); ++i)
        device->setCommandReply(commands.at(i).toUtf8(), replies.at(i));

    QPointer<QManufactureTestThread> alive;
    QThread *thread = startRun(commands, &alive);
    finishRun(thread, alive);

    QCOMPARE(events, expected);
    QList<QByteArray> wanted;
    // The device must have received exactly the first sent commands, in order; for the
    // five-command failure rows that is factory_a and factory_b.
    for (int i = 0; i < sent; ++i)
        wanted << commands.at(i).toUtf8();
    QCOMPARE(device->commands(), wanted);
}

void TestManufactureTest::eachCommandAfterThePreviousReply()
{
    // Each reply is held back this long, so a worker that waits for every reply cannot send its
    // next command sooner than this after the previous one.
    constexpr int ReplyDelayMs = 200;
    const QStringList commands{"factory_a", "factory_b", "factory_c"};
    for (const QString &command : commands)
        device->setCommandReply(command.toUtf8(), delayed(fake::Reply::ok("ok"), ReplyDelayMs));

    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    connect(device.get(), &fake::FakeDevice::requestReceived, this, [&](const fake::Request &) { arrivals << clock.elapsed(); });

    QPointer<QManufactureTestThread> alive;
    QThread *thread = startRun(commands, &alive);
    finishRun(thread, alive);
    // The lambda holds references to clock and arrivals, so it must be disconnected before they go
    // out of scope.
    disconnect(device.get(), &fake::FakeDevice::requestReceived, this, nullptr);

    QCOMPARE(events, (QStringList{"0:ok", "1:ok", "2:ok", "finished"}));
    QCOMPARE(arrivals.size(), 3);
    // For arrivals at 5, 210 and 415 ms both gaps pass; a second command at 50 ms would fail with
    // a gap of 45.
    for (int i = 1; i < arrivals.size(); ++i)
        QVERIFY2(arrivals.at(i) - arrivals.at(i - 1) >= ReplyDelayMs,
                 qPrintable(QStringLiteral("command %1 came %2 ms after the one before")
                                .arg(i)
                                .arg(arrivals.at(i) - arrivals.at(i - 1))));
}

void TestManufactureTest::stopWhileAwaitingReply()
{
    device->setCommandReply("factory_a", fake::Reply::silent());
    device->setCommandReply("factory_b", fake::Reply::ok("b"));

    QPointer<QManufactureTestThread> alive;
    QThread *thread = startRun({"factory_a", "factory_b"}, &alive);
    // Waits until factory_a has reached the device, so the quit lands while the worker is awaiting
    // its reply.
    QTRY_COMPARE_WITH_TIMEOUT(device->requests().size(), 1, RunLimitMs);

    // Ending the worker's thread mid-run ends its command thread with it.
    QElapsedTimer clock;
    clock.start();
    // Quitting from here skips the finished() lambda, so no "finished" entry is expected.
    thread->quit();
    finishRun(thread, alive);
    // Ending sooner than the worker's request time-out shows it did not wait for the silent reply
    // to expire.
    QVERIFY2(clock.elapsed() < QManufactureTestThread::RequestTimeoutMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(events.isEmpty());
    // factory_b must never have been sent.
    QCOMPARE(device->commands(), QList<QByteArray>{"factory_a"});
}

QTEST_MAIN(TestManufactureTest)
#include "tst_manufacturetest.moc"
