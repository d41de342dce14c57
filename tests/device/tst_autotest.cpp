/*
 * Drives QAutoTestUpdateThread, the repeating update test, against a fake device with its time
 * scaled down. Each case checks the exact info lines the worker emits, the requests the fake
 * received, and how many reachability pings it made. initTestCase starts the shared fake once;
 * init then gives each test a fresh update side with versions 2.0, m1 and d1, plus a ping stub
 * that counts calls from the worker's thread. startTest builds the worker, moves it to a new
 * thread, and collects its signals into lines and successes on the test thread, so checks wait
 * with QTRY macros. The last cases test the address, ping-argument and ping-output helpers, and a
 * real ping.
 */
#include <QtTest>

#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "fakedevice.h"
#include "fakeupdatedevice.h"
#include "qautotestupdatethread.h"
#include "qreachabilitycheck.h"
#include "timescale.h"
#include "updatedevicefixture.h"

// Lets lists of fake::Reply serve as burnProgress_data columns.
Q_DECLARE_METATYPE(fake::Reply)

namespace {
// Divisor for the worker's waits in most tests. startForWorkers applies it, and burnProgress sets
// it back after using its own.
constexpr int TimeDivisor = 100;
// Burn polls cost a request each, which the scale does not shorten: under
// sanitizers 180 of them must still end well before the scaled deadline.
constexpr int BurnTimeDivisor = 50;
// Upper bound for each QTRY wait and for joining the worker thread.
constexpr int StepLimitMs = 20000;
// Long enough for several scaled ticks: nothing may happen meanwhile.
constexpr int QuietMs = 400;

// Logged each time the worker finds the device online and starts a version check, so counting it
// counts checks.
const char Online[] = "Device online, start to check firmware version";
const char LocalStart[] = "start update local firmware";

using Versions = fake::FakeUpdateDevice::Versions;

fake::Reply progress(int percent, int status = 0)
{
    return fake::FakeUpdateDevice::progress(percent, status);
}

// The worker shows each burn reply body as an info line, so expected lines are built from the same
// replies.
QString progressLine(int percent, int status = 0)
{
    return QString::fromUtf8(progress(percent, status).body);
}
}

class TestAutoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fullLoops();
    void versionDecision_data();
    void versionDecision();
    void onlineNeedsTwelvePingsInARow();
    void failedRequestRechecksAtNextPing();
    void burnProgress_data();
    void burnProgress();
    void burnReplyIsShownBounded();
    void localUpdateThatNeverEndsIsReleased();
    void onlineOffer_data();
    void onlineOffer();
    void serverThatNeverSticksAlternates();
    void stopBeforeFirstTick();

    void ipv4Check_data();
    void ipv4Check();
    void pingOutput_data();
    void pingOutput();
    void realPingOfLoopback();

private:
    // An empty field means no image, no expected version or no server, as the rows of
    // versionDecision_data use them.
    struct Settings
    {
        QString firmwareImage, expectedFirmware, expectedMcu, expectedDsp, mcuImage, dspImage, rootfsImage;
        QString server;
    };

    void startTest(const Settings &settings);
    void stopTest();
    QString image(const QString &name);
    // Lines without the upload percentages, whose number depends on the transfer.
    QStringList steps() const;
    int count(const QString &line) const { return int(lines.count(line)); }

    // Shared by all tests; image() keeps a file once it has been written.
    QTemporaryDir dir;
    UpdateDeviceFixture device{fake::TestHost::AutoTest};
    fake::FakeUpdateDevice *update = nullptr;

    QThread *thread = nullptr;
    // Becomes null once the worker is deleted after its thread finishes, which stopTest checks.
    QPointer<QAutoTestUpdateThread> worker;
    QStringList lines;
    QList<int> successes;

    // The injected ping runs in the worker's thread.
    std::atomic<int> pings{0};
    // Receives the running 1-based count of pings at the device's address; true means the ping was
    // answered.
    std::function<bool(int)> pingAnswer;
};

void TestAutoTest::initTestCase()
{
    QVERIFY(dir.isValid());
    // Without the fake device no test can run, so the whole case is skipped with the fake's error.
    if (!device.startForWorkers(TimeDivisor))
        QSKIP(device.startError());
}

void TestAutoTest::init()
{
    update = device.renewUpdateSide();
    update->setVersions(Versions{QStringLiteral("2.0"), QStringLiteral("m1"), QStringLiteral("d1")});
    lines.clear();
    successes.clear();
    pings = 0;
    pingAnswer = [](int) { return true; };
    // Other addresses never answer and are not counted, so pings counts only checks of the fake
    // device.
    QReachabilityCheck::setCheckForTests([this](const QString &address) {
        if (address != device->address().toString())
            return false;
        return pingAnswer(++pings);
    });
}

void TestAutoTest::cleanup()
{
    // The worker is stopped before the ping stub and the update side go, so it cannot call into
    // them afterwards.
    stopTest();
    QReachabilityCheck::setCheckForTests({});
    update = nullptr;
    device.dropUpdateSide();
}

void TestAutoTest::cleanupTestCase()
{
    // The time scale is set through a global function, so it goes back to 1 for whatever runs
    // afterwards.
    setTimeScaleForTests(1);
}

void TestAutoTest::startTest(const Settings &settings)
{
    // As the window starts it: no start call, the worker's own timer begins.
    auto *test = new QAutoTestUpdateThread(nullptr);
    // The worker has no parent: its life ends through deleteLater when the thread finishes.
    worker = test;
    test->setLocalImages(settings.firmwareImage, settings.expectedFirmware, settings.expectedMcu,
                         settings.expectedDsp, settings.mcuImage, settings.dspImage, settings.rootfsImage);
    test->setOtaServer(settings.server);
    thread = new QThread;
    test->moveToThread(thread);
    // The worker emits from its own thread, so these lambdas run queued on the test thread. lines
    // and successes grow only while that thread spins its event loop, as QTRY and wait do.
    connect(test, &QAutoTestUpdateThread::info, this, [this](const QString &line) { lines << line; });
    connect(test, &QAutoTestUpdateThread::notify_times, this, [this](int count, int second) {
        // The second value is always expected to be 0.
        QCOMPARE(second, 0);
        successes << count;
    });
    connect(thread, &QThread::finished, test, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

void TestAutoTest::stopTest()
{
    if (!thread)
        return;
    thread->quit();
    QVERIFY(thread->wait(StepLimitMs));
    delete thread;
    thread = nullptr;
    // Every thread the worker started ended with it (a running QThread
    // destroyed as its child would abort the program).
    QVERIFY(worker.isNull());
    // A request sent just before the stop may still be on its way to the
    // device; let it land here rather than in the next test.
    QSignalSpy late(device.get(), &fake::FakeDevice::requestReceived);
    // Each wait returns true when a request arrives within 100 ms, so the loop ends after 100 ms
    // with no request.
    while (late.wait(100)) {
    }
}

QString TestAutoTest::image(const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(QByteArray(8192, char(name.size())));
    return path;
}

QStringList TestAutoTest::steps() const
{
    QStringList result;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("Firmware Uploading(")))
            result << line;
    }
    return result;
}

// Trace: the device at 2.1 differs from the expected 2.0, so fw_2.0.bin is flashed and the fake
// then reports 2.0. A rootfs flash follows; then the versions match, and the server check replaces
// factory with ota-test. The online offer brings 2.1 back and the loop repeats, now finding the
// server already set. successes records loops 1 and 2, and the fifth local start falls in the
// third loop's firmware flash.
void TestAutoTest::fullLoops()
{
    // The device runs the online firmware 2.1; the local image brings 2.0
    // back, and the OTA server offers 2.1 again once the device uses it.
    update->setVersions(Versions{QStringLiteral("2.1"), QStringLiteral("m1"), QStringLiteral("d1")});
    update->setImageVersions("fw_2.0.bin", Versions{QStringLiteral("2.0"), {}, {}});
    update->setUpdateServer(QStringLiteral("factory"));
    update->setOnlineOffer(QStringLiteral("ota-test"), Versions{QStringLiteral("2.1"), {}, {}});
    update->setBurnSequence("getXoRomBurnPrecent", {progress(50), progress(100)});
    update->setOnlineBurnSequence({progress(0), progress(30), progress(100)});

    Settings settings;
    settings.firmwareImage = image(QStringLiteral("fw_2.0.bin"));
    settings.rootfsImage = image(QStringLiteral("rootfs.bin"));
    settings.mcuImage = image(QStringLiteral("mcu.bin"));
    settings.expectedFirmware = QStringLiteral("2.0");
    settings.expectedMcu = QStringLiteral("m1");
    settings.expectedDsp = QStringLiteral("d1");
    settings.server = QStringLiteral("ota-test");
    startTest(settings);

    QTRY_COMPARE_WITH_TIMEOUT(successes.size(), 2, 3 * StepLimitMs);
    QCOMPARE(successes, (QList<int>{1, 2}));
    // Stop in the middle of the third loop's local update.
    QTRY_COMPARE_WITH_TIMEOUT(count(QLatin1String(LocalStart)), 5, StepLimitMs);
    QElapsedTimer clock;
    clock.start();
    stopTest();
    // Even in the middle of a local update, the worker must stop within 5 seconds.
    QVERIFY(clock.elapsed() < 5000);

    const QStringList localUpdate{QLatin1String(LocalStart), QStringLiteral("Firmware Updating(50)"),
                                  QStringLiteral("Firmware Updating(100)"), QStringLiteral("Update Complete!!!"),
                                  QStringLiteral("waiting device online")};
    const QStringList flashBack = QStringList{QLatin1String(Online), QStringLiteral("firmware need update to local(2.1-->2.0)")}
        + localUpdate + QStringList{QLatin1String(Online), QStringLiteral("rootfs need update to local")} + localUpdate
        + QStringList{QLatin1String(Online), QStringLiteral("version: 2.0, mcu: m1, dsp: d1"),
                      QStringLiteral("start check update server")};
    const QStringList onlineUpdate{QStringLiteral("start check online version"),
                                   QStringLiteral("update:1, firmware:2.1, mcu:0, dsp:0"),
                                   QStringLiteral("start online update"),
                                   progressLine(0),
                                   progressLine(30),
                                   progressLine(100),
                                   QStringLiteral("online update success, after 30 second to check device")};
    const QStringList expected = flashBack + QStringList{QStringLiteral("set update server to ota-test")}
        + onlineUpdate + flashBack + onlineUpdate
        + QStringList{QLatin1String(Online), QStringLiteral("firmware need update to local(2.1-->2.0)"),
                      QLatin1String(LocalStart)};
    // Only the leading lines are compared, since what follows the third loop's start depends on
    // when the stop came.
    QCOMPARE(steps().mid(0, expected.size()), expected);

    // On the wire: the MCU image was never needed, the server was set once.
    QCOMPARE(update->uploadNames().mid(0, 4),
             (QList<QByteArray>{"fw_2.0.bin", "rootfs.bin", "fw_2.0.bin", "rootfs.bin"}));
    QVERIFY(!update->uploadNames().contains("mcu.bin"));
    // The second loop finds the server already set, so the command goes out once.
    QCOMPARE(device->commands().count("SetUpdateServer:ota-test"), 1);
    QCOMPARE(update->remoteUpdateStarts(), 2);
    // Twelve pings before the first check, then one before each later one.
    QCOMPARE(pings.load(), 12 + count(QLatin1String(Online)) - 1);
}

// Versions compare as text, and 1.10 sorts before 1.2. A device at 1.10 therefore counts as below
// 1.2 and halts in backup mode, while one at 1.2 is above 1.10 and gets the local firmware.
// Firmware is decided before mcu and dsp, and a differing part with no image is passed over. A
// status that is not JSON halts the test, and a refused upload ends in code -202, with the rootfs
// flash at the next check.
void TestAutoTest::versionDecision_data()
{
    QTest::addColumn<QStringList>("deviceVersions");    // firmware, mcu, dsp
    QTest::addColumn<QStringList>("expectedVersions");
    QTest::addColumn<QStringList>("images");        // firmware, mcu, dsp, rootfs; "" for none
    QTest::addColumn<QByteArray>("statusBody");     // replaces the device's status when set
    QTest::addColumn<bool>("uploadRefused");
    QTest::addColumn<QStringList>("expectedLines");

    const QStringList allImages{"fw.bin", "mcu_fw.bin", "dsp_fw.bin", "rootfs.bin"};
    const QStringList noImages{"", "", "", ""};
    const QStringList serverCheck{QStringLiteral("start check update server")};

    QTest::newRow("device below expected in text order halts in backup mode")
        << QStringList{"1.10", "m1", "d1"} << QStringList{"1.2", "m1", "d1"} << allImages << QByteArray() << false
        << QStringList{Online, "enter backup mode, stop test"};
    QTest::newRow("device above expected in text order flashes the firmware")
        << QStringList{"1.2", "m1", "d1"} << QStringList{"1.10", "m1", "d1"} << allImages << QByteArray() << false
        << QStringList{Online, "firmware need update to local(1.2-->1.10)", LocalStart};
    QTest::newRow("firmware comes before a differing mcu")
        << QStringList{"2.1", "m0", "d1"} << QStringList{"2.0", "m1", "d1"} << allImages << QByteArray() << false
        << QStringList{Online, "firmware need update to local(2.1-->2.0)", LocalStart};
    QTest::newRow("differing mcu flashes the mcu image")
        << QStringList{"2.0", "m0", "d0"} << QStringList{"2.0", "m1", "d1"} << allImages << QByteArray() << false
        << QStringList{Online, "mcu need update to local(m0-->m1)", LocalStart};
    QTest::newRow("differing dsp flashes the dsp image")
        << QStringList{"2.0", "m1", "d0"} << QStringList{"2.0", "m1", "d1"} << allImages << QByteArray() << false
        << QStringList{Online, "dsp need update to local(d0-->d1)", LocalStart};
    QTest::newRow("differing mcu without an mcu image goes on to the server")
        << QStringList{"2.0", "m0", "d1"} << QStringList{"2.0", "m1", "d1"}
        << QStringList{"fw.bin", "", "dsp_fw.bin", ""} << QByteArray() << false
        << QStringList{Online, "version: 2.0, mcu: m0, dsp: d1"} + serverCheck;
    QTest::newRow("nothing expected and no images: straight to the server")
        << QStringList{"2.0", "m1", "d1"} << QStringList{"", "", ""} << noImages << QByteArray() << false
        << QStringList{Online, "version: 2.0, mcu: m1, dsp: d1"} + serverCheck;
    QTest::newRow("status that is not JSON reads as no firmware: backup mode")
        << QStringList{"2.0", "m1", "d1"} << QStringList{"2.0", "m1", "d1"} << allImages << QByteArray("<html>")
        << false << QStringList{Online, "enter backup mode, stop test"};
    QTest::newRow("rootfs follows a failed firmware update")
        << QStringList{"2.1", "m1", "d1"} << QStringList{"2.0", "m1", "d1"} << allImages << QByteArray() << true
        << QStringList{Online, "firmware need update to local(2.1-->2.0)", LocalStart,
                       "Update Failed(code:-202)!!!", "waiting device online", Online,
                       "rootfs need update to local", LocalStart};
}

void TestAutoTest::versionDecision()
{
    QFETCH(QStringList, deviceVersions);
    QFETCH(QStringList, expectedVersions);
    QFETCH(QStringList, images);
    QFETCH(QByteArray, statusBody);
    QFETCH(bool, uploadRefused);
    QFETCH(QStringList, expectedLines);

    update->setVersions(Versions{deviceVersions[0], deviceVersions[1], deviceVersions[2]});
    if (!statusBody.isEmpty())
        device->setCommandReply("getStatusEx", fake::Reply::ok(statusBody));
    if (uploadRefused) {
        device->setPathHandler(fake::FakeUpdateDevice::UploadPath,
                                     [](const fake::Request &) { return fake::Reply::withStatus(500); });
    }
    auto path = [this](const QString &name) { return name.isEmpty() ? QString() : image(name); };
    Settings settings;
    settings.firmwareImage = path(images[0]);
    settings.mcuImage = path(images[1]);
    settings.dspImage = path(images[2]);
    settings.rootfsImage = path(images[3]);
    settings.expectedFirmware = expectedVersions[0];
    settings.expectedMcu = expectedVersions[1];
    settings.expectedDsp = expectedVersions[2];
    startTest(settings);

    QTRY_VERIFY_WITH_TIMEOUT(steps().size() >= expectedLines.size(), StepLimitMs);
    QCOMPARE(steps().mid(0, expectedLines.size()), expectedLines);
    // After a halt the worker must stay silent: no info line or request within QuietMs, and no
    // ping beyond the 12 that first found the device online.
    if (expectedLines.last() == QLatin1String("enter backup mode, stop test")) {
        // Halted: no further ping, line or request.
        QSignalSpy info(worker.data(), &QAutoTestUpdateThread::info);
        QSignalSpy requests(device.get(), &fake::FakeDevice::requestReceived);
        QVERIFY(!info.wait(QuietMs));
        QCOMPARE(requests.size(), 0);
        QCOMPARE(pings.load(), 12);
    }
}

void TestAutoTest::onlineNeedsTwelvePingsInARow()
{
    // 11 answers, one miss, then answers: the count starts again at the miss.
    pingAnswer = [](int n) { return n != 12; };
    startTest(Settings{});
    QTRY_COMPARE_WITH_TIMEOUT(count(QLatin1String(Online)), 1, StepLimitMs);
    QCOMPARE(pings.load(), 24);
}

void TestAutoTest::failedRequestRechecksAtNextPing()
{
    // A shared pointer, so the copy captured by the handler and the test read one count.
    auto statusRequests = std::make_shared<int>(0);
    device->setCommandHandler("getStatusEx", [statusRequests](const fake::Request &) {
        // The first version check fails; the next one sees a device without
        // firmware, which halts the test.
        return ++*statusRequests == 1 ? fake::Reply::withStatus(404) : fake::Reply::ok("{}");
    });
    Settings settings;
    settings.expectedFirmware = QStringLiteral("2.0");
    startTest(settings);
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("enter backup mode, stop test")), 1, StepLimitMs);
    QCOMPARE(steps(), (QStringList{Online, Online, QStringLiteral("enter backup mode, stop test")}));
    // Twelve pings to come online, then one more before the second check, makes 13, with two
    // status requests.
    QCOMPARE(pings.load(), 13);
    QCOMPARE(*statusRequests, 2);
}

// polls is the exact number of getXoRomBurnPrecent requests answered; once a script runs out, its
// last reply repeats. Traced: 0, 0, 35, 0 restarts the zero count at the fourth poll, giving 3 +
// 180 = 183. A steady 50 sets one maximum and then Limit polls, so 1 + Limit. 10 then 11 makes two
// maxima, so 2 + Limit, as do 98 and 99 followed by values above 100. Status 5 fails at the second
// poll.
void TestAutoTest::burnProgress_data()
{
    QTest::addColumn<QList<fake::Reply>>("burn");
    QTest::addColumn<int>("timeDivisor");       // 0: BurnTimeDivisor
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<int>("polls");             // -1: fewer than the burn needs to reach 100

    constexpr int Limit = QAutoTestUpdateThread::MaxPollsWithoutProgress;
    QList<fake::Reply> alternating;
    for (int i = 0; i < Limit; ++i)
        alternating << progress(10) << progress(11);
    QList<fake::Reply> pastComplete{progress(98), progress(99)};
    for (int percent = 101; percent <= 843; ++percent)
        pastComplete << progress(percent);
    QList<fake::Reply> creeping;
    // 101 percent values at 100 replies each make 10100 replies, more than the worker polls before
    // its deadline.
    for (int percent = 0; percent <= 100; ++percent)
        creeping << QList<fake::Reply>(100, progress(percent));

    QTest::newRow("180 replies at 0 % halt the test")
        << QList<fake::Reply>{progress(0)} << 0 << "online update times too long" << 180;
    QTest::newRow("a reply above 0 % starts the count of 0 % replies again")
        << QList<fake::Reply>{progress(0), progress(0), progress(35), progress(0)} << 0
        << "online update times too long" << 183;
    QTest::newRow("device failure status waits and pings again")
        << QList<fake::Reply>{progress(10), progress(10, 5)} << 0 << "online update return fail -1" << 2;
    QTest::newRow("steady 50 % makes no new maximum")
        << QList<fake::Reply>{progress(50)} << 0 << "online update times too long" << 1 + Limit;
    QTest::newRow("alternating 10 and 11 makes no new maximum")
        << alternating << 0 << "online update times too long" << 2 + Limit;
    QTest::newRow("climbing past 100 is no progress")
        << pastComplete << 0 << "online update times too long" << 2 + Limit;
    // A new maximum every 100 polls never trips the count: the deadline ends it.
    QTest::newRow("creeping one step in 100 polls meets the deadline")
        << creeping << 2000 << "online update times too long" << -1;
}

void TestAutoTest::burnProgress()
{
    QFETCH(QList<fake::Reply>, burn);
    QFETCH(int, timeDivisor);
    QFETCH(QString, lastLine);
    QFETCH(int, polls);

    update->setOnlineOffer(QStringLiteral("ota-test"), Versions{QStringLiteral("2.1"), {}, {}});
    update->setUpdateServer(QStringLiteral("ota-test"));
    update->setOnlineBurnSequence(burn);
    Settings settings;
    settings.expectedFirmware = QStringLiteral("2.0");
    settings.server = QStringLiteral("ota-test");
    // Set before the worker starts, so its first deadline already uses it; the creeping row uses
    // 2000 so its deadline comes within the wait.
    setTimeScaleForTests(timeDivisor ? timeDivisor : BurnTimeDivisor);
    startTest(settings);

    QTRY_COMPARE_WITH_TIMEOUT(count(lastLine), 1, 3 * StepLimitMs);
    setTimeScaleForTests(TimeDivisor);
    if (polls >= 0)
        QCOMPARE(update->progressPolls("getXoRomBurnPrecent"), polls);
    else
        QVERIFY(update->progressPolls("getXoRomBurnPrecent") < int(burn.size()));
    QCOMPARE(steps().last(), lastLine);
    QVERIFY(successes.isEmpty());
    // A failure status does not halt: the worker waits and checks the device again, now at 2.1.
    // The other endings halt, so no request may follow within QuietMs.
    if (lastLine == QLatin1String("online update return fail -1")) {
        // The test goes on: the device, now at 2.1, is checked again.
        QTRY_COMPARE_WITH_TIMEOUT(count(QLatin1String(Online)), 2, StepLimitMs);
    } else {
        QSignalSpy requests(device.get(), &fake::FakeDevice::requestReceived);
        QVERIFY(!requests.wait(QuietMs));
    }
}

void TestAutoTest::burnReplyIsShownBounded()
{
    // The body is about 100 KiB, far above ShownReplyBytes.
    const QByteArray body = R"({"status":0,"progress":100,"note":")" + QByteArray(100 * 1024, 'n') + "\"}";
    update->setOnlineOffer(QStringLiteral("ota-test"), Versions{QStringLiteral("2.1"), {}, {}});
    update->setUpdateServer(QStringLiteral("ota-test"));
    update->setOnlineBurnSequence({fake::Reply::ok(body)});
    Settings settings;
    settings.server = QStringLiteral("ota-test");
    startTest(settings);

    const QString success = QStringLiteral("online update success, after 30 second to check device");
    QTRY_COMPARE_WITH_TIMEOUT(count(success), 1, StepLimitMs);
    // The line just before the success line is the shown burn reply: its first ShownReplyBytes
    // bytes followed by the full size.
    const QString shown = lines.at(lines.indexOf(success) - 1);
    QCOMPARE(shown, QString::fromUtf8(body.left(QAutoTestUpdateThread::ShownReplyBytes))
                        + QStringLiteral("... (%1 bytes)").arg(body.size()));
}

void TestAutoTest::localUpdateThatNeverEndsIsReleased()
{
    // Longer than the test waits: its last reply repeated would be a stall.
    QList<fake::Reply> alternating;
    for (int i = 0; i < 3000; ++i)
        alternating << progress(10) << progress(11);
    update->setBurnSequence("getXoRomBurnPrecent", alternating);
    update->setVersions(Versions{QStringLiteral("2.1"), QStringLiteral("m1"), QStringLiteral("d1")});
    Settings settings;
    settings.firmwareImage = image(QStringLiteral("fw_2.0.bin"));
    settings.expectedFirmware = QStringLiteral("2.0");
    startTest(settings);

    // The firmware worker gives up and the test goes on to the next check.
    QTRY_COMPARE_WITH_TIMEOUT(count(QLatin1String(Online)), 2, StepLimitMs);
    // The firmware step fails with code -204, the device is awaited again, and a second check
    // follows.
    const QStringList ending{QStringLiteral("Update Failed(code:-204)!!!"), QStringLiteral("waiting device online"),
                             QLatin1String(Online)};
    QCOMPARE(steps().mid(steps().indexOf(ending.first()), ending.size()), ending);
}

void TestAutoTest::onlineOffer_data()
{
    // A *_new field of "0" means nothing is offered for that part. Any other value counts as an
    // offer, as does a missing NewVer, which shows as an empty firmware. With nothing offered the
    // worker waits and asks again, so the pair of lines repeats.
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QStringList>("expectedLines");

    QTest::newRow("nothing offered: ask again after the wait")
        << QByteArray(R"({"firmware":"2.0","mcu_ver":"m1","dsp_ver":"d1","NewVer":"0","mcu_ver_new":"0","dsp_ver_new":"0"})")
        << QStringList{"update:0, firmware:0, mcu:0, dsp:0", "wait firmware check online firmware",
                       "update:0, firmware:0, mcu:0, dsp:0", "wait firmware check online firmware"};
    QTest::newRow("a missing field counts as an offer")
        << QByteArray(R"({"firmware":"2.0","mcu_ver":"m1","dsp_ver":"d1","mcu_ver_new":"0","dsp_ver_new":"0"})")
        << QStringList{"update:1, firmware:, mcu:0, dsp:0", "start online update"};
    QTest::newRow("a dsp offer alone starts the online update")
        << QByteArray(R"({"firmware":"2.0","mcu_ver":"m1","dsp_ver":"d1","NewVer":"0","mcu_ver_new":"0","dsp_ver_new":"d2"})")
        << QStringList{"update:1, firmware:0, mcu:0, dsp:d2", "start online update"};
}

void TestAutoTest::onlineOffer()
{
    QFETCH(QByteArray, status);
    QFETCH(QStringList, expectedLines);

    // Every status request gets this body, whose versions 2.0, m1 and d1 produce the lead lines.
    // With no expected versions, the worker goes straight to the server and online checks.
    device->setCommandReply("getStatusEx", fake::Reply::ok(status));
    startTest(Settings{});
    const QStringList lead{QLatin1String(Online), QStringLiteral("version: 2.0, mcu: m1, dsp: d1"),
                           QStringLiteral("start check update server"), QStringLiteral("start check online version")};
    const QStringList expected = lead + expectedLines;
    QTRY_VERIFY_WITH_TIMEOUT(steps().size() >= expected.size(), StepLimitMs);
    QCOMPARE(steps().mid(0, expected.size()), expected);
}

void TestAutoTest::serverThatNeverSticksAlternates()
{
    // Every SetUpdateServer: command gets a plain OK while GetUpdateServer keeps reporting
    // factory. The server therefore never changes, and the worker alternates between asking for it
    // and setting it.
    device->setCommandReply("SetUpdateServer:", fake::Reply::ok("OK"));
    update->setUpdateServer(QStringLiteral("factory"));
    Settings settings;
    settings.server = QStringLiteral("ota-test");
    startTest(settings);
    QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("set update server to ota-test")) >= 3, StepLimitMs);
    stopTest();

    QList<QByteArray> serverCommands = device->commands();
    serverCommands.removeAll("getStatusEx");
    // With status requests removed, the commands alternate from the start: Get, Set, Get, and so
    // on for at least six.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(serverCommands.at(i), QByteArray(i % 2 ? "SetUpdateServer:ota-test" : "GetUpdateServer"));
    // The worker never leaves the server step, so no ping follows the first twelve.
    QCOMPARE(pings.load(), 12);
}

void TestAutoTest::stopBeforeFirstTick()
{
    // Stopping before the worker's first timer tick leaves no ping, request or line.
    startTest(Settings{});
    stopTest();
    QCOMPARE(pings.load(), 0);
    QVERIFY(device->requests().isEmpty());
    QVERIFY(lines.isEmpty());
}

void TestAutoTest::ipv4Check_data()
{
    // canonical is the form handed to ping. Only strict dotted quads pass, with leading zeros read
    // as decimal; options, wrong part counts, spaces, line feeds, names and empty text give an
    // empty string and fail isIpv4Address.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");     // what ping is given; "" for nothing
    QTest::newRow("dotted quad") << "192.168.1.20" << "192.168.1.20";
    QTest::newRow("leading zeros read as decimal") << "192.168.001.020" << "192.168.1.20";
    QTest::newRow("option text") << "-f" << "";
    QTest::newRow("option glued to an address") << "-c9 127.0.0.1" << "";
    QTest::newRow("part above 255") << "10.0.0.256" << "";
    QTest::newRow("three parts") << "10.0.1" << "";
    QTest::newRow("surrounding space") << " 10.0.0.1" << "";
    QTest::newRow("trailing line feed") << "10.0.0.1\n" << "";
    QTest::newRow("host name") << "device.local" << "";
    QTest::newRow("empty") << "" << "";
}

void TestAutoTest::ipv4Check()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QCOMPARE(canonicalIpv4Address(text), canonical);
    QCOMPARE(isIpv4Address(text), !canonical.isEmpty());
    // The address is the last argument and only that.
    const QStringList arguments = pingArguments(canonical);
    QCOMPARE(arguments.last(), canonical);
    QCOMPARE(arguments.count(canonical), 1);
}

void TestAutoTest::pingOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("online");
    // A reply line counts as online in either case style; unreachable text and empty output do
    // not.
    QTest::newRow("linux reply") << QByteArray("64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.03 ms\n") << true;
    QTest::newRow("upper-case reply") << QByteArray("Reply from 10.0.0.1: bytes=32 time<1ms TTL=64\r\n") << true;
    QTest::newRow("unreachable")
        << QByteArray("From 10.0.0.2 icmp_seq=1 Destination Host Unreachable\n1 packets transmitted, 0 received")
        << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestAutoTest::pingOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, online);
    QCOMPARE(pingOutputShowsReply(output), online);
}

void TestAutoTest::realPingOfLoopback()
{
    // Clearing the stub makes QReachabilityCheck run the real check.
    QReachabilityCheck::setCheckForTests({});
    QReachabilityCheck check;
    QSignalSpy finished(&check, &QReachabilityCheck::finished);

    // -c is not an address, so no process starts. finished(false) still arrives later from the
    // event loop, which is why the spy's wait sees it.
    check.check(QStringLiteral("-c"));
    QVERIFY(!check.isRunning());
    QVERIFY(finished.wait(StepLimitMs));
    QCOMPARE(finished.takeFirst().at(0).toBool(), false);

    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        QSKIP("no ping program on this machine");
    check.check(device->address().toString());
    QVERIFY(check.isRunning());
    QVERIFY(finished.wait(StepLimitMs));
    // A failed loopback ping skips rather than fails, since this machine may not allow sending
    // echo requests.
    if (!finished.takeFirst().at(0).toBool())
        QSKIP("ping may not send echo requests here");

    // A check still running when its owner goes is killed, not awaited.
    {
        QReachabilityCheck dropped;
        dropped.check(device->address().toString());
        QVERIFY(dropped.isRunning());
    }
}

// A QCoreApplication is enough for the worker and the fake device; no widgets are built.
QTEST_GUILESS_MAIN(TestAutoTest)
#include "tst_autotest.moc"
