/*
 * Drives QFirmwareUpdateThread against a fake update device and checks the progress signals,
 * commands and requests each run produces. Each test writes an image into a temporary directory
 * and scripts the fake's replies: the announcement, the kill request, the upload, and a sequence
 * of burn-progress poll replies. runUpdate then moves a fresh worker to its own thread and records
 * every progress and logger signal in events and logLines. It returns once a final state has quit
 * the thread and the worker has deleted itself. progressText folds the recorded events into one
 * string that each data row's expectation is compared with; init and cleanup give every test a
 * renewed update side and empty records.
 */
#include <QtTest>

#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include "fakedevice.h"
#include "fakeupdatedevice.h"
#include "qfirmwareupdatethread.h"
#include "testwaits.h"
#include "updatedevicefixture.h"

// Lets fake::Reply, and lists of it, serve as QTest data columns read back with QFETCH.
Q_DECLARE_METATYPE(fake::Reply)

namespace {
// Time scale given to the fixture at start, and restored after any hostileProgressEnds row that
// sets its own.
constexpr int TimeDivisor = 50;
// The two burn-progress poll commands: procedure checks that a run sends exactly the one its row
// names, and neither when the row's pollCommand is empty.
const QByteArray RomPoll("getXoRomBurnPrecent");
const QByteArray DishPoll("getCxdishPrecent");

// Status defaults to 0, which the rows treat as no failure; a non-zero status such as 7 ends the
// run as StateFailed:7.
fake::Reply progress(int percent, int status = 0)
{
    return fake::FakeUpdateDevice::progress(percent, status);
}

QList<fake::Reply> repeated(const fake::Reply &reply, int times)
{
    // times of 0 gives an empty list.
    return QList<fake::Reply>(times, reply);
}

QString repeatedText(const QString &text, int times)
{
    // Joined with single spaces to match progressText, so ("a", 3) gives "a a a".
    return QStringList(QList<QString>(times, text)).join(QLatin1Char(' '));
}
}

class TestFirmwareUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void procedure_data();
    void procedure();
    void hostileProgressEnds_data();
    void hostileProgressEnds();
    void unusableImage_data();
    void unusableImage();
    void stopWhilePolling();

private:
    // Starts a worker the way both starters do and quits its thread on a
    // final state, as they do; returns once the worker is gone.
    void runUpdate(const QString &imagePath);
    QString writeImage(const QString &relativePath, const QByteArray &content);
    QString progressText() const;

    // Holds every image written by the tests, in subfolders such as fw/ or cxdish_pack/.
    QTemporaryDir dir;
    UpdateDeviceFixture device{fake::TestHost::FirmwareUpdate};
    // Set by init and cleared by cleanup, so it is only valid while a test function runs.
    fake::FakeUpdateDevice *update = nullptr;

    // One (state, value) pair per update_firmware_progress signal, in arrival order.
    QList<QPair<int, int>> events;
    // One (source, message) pair per logger signal.
    QList<QPair<QString, QString>> logLines;
};

void TestFirmwareUpdate::initTestCase()
{
    QVERIFY(dir.isValid());
    if (!device.startForWorkers(TimeDivisor))
        QSKIP(device.startError());
}

void TestFirmwareUpdate::init()
{
    update = device.renewUpdateSide();
    events.clear();
    logLines.clear();
}

void TestFirmwareUpdate::cleanup()
{
    update = nullptr;
    device.dropUpdateSide();
}

void TestFirmwareUpdate::runUpdate(const QString &imagePath)
{
    auto *worker = new QFirmwareUpdateThread(imagePath);
    // Turns null once deleteLater has run, which lets runUpdate prove that the worker was
    // destroyed.
    QPointer<QFirmwareUpdateThread> alive(worker);
    auto *thread = new QThread;
    worker->moveToThread(thread);
    // The receiver context is this test object on the main thread, so the lambda runs queued
    // there, and quitting on the first final state ends the worker's event loop.
    connect(worker, &QFirmwareUpdateThread::update_firmware_progress, this, [this, thread](int state, int value) {
        events.append({state, value});
        if (state == QFirmwareUpdateThread::StateDone || state == QFirmwareUpdateThread::StateFailed)
            thread->quit();
    });
    connect(worker, &QFirmwareUpdateThread::logger, this,
            [this](const QString &source, const QString &message) { logLines.append({source, message}); });
    // The worker is destroyed in its own thread once that thread's event loop stops.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    QVERIFY(invokeStart(worker));

    // QTRY keeps processing main-thread events while it waits; without that, the queued progress
    // lambda could never run and call quit.
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), RunWaitMs);
    QVERIFY(thread->wait(RunWaitMs));
    delete thread;
    // A worker still alive here would mean the deleteLater queued on finished never ran.
    QVERIFY(alive.isNull());
    // Signals still queued for this thread belong to the run.
    QCoreApplication::processEvents();
}

// Returns an empty string when the file cannot be opened or is written short; every caller checks
// for that before running an update.
QString TestFirmwareUpdate::writeImage(const QString &relativePath, const QByteArray &content)
{
    const QString path = dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// Runs of upload percentages read as one "StateUploading"; other states as
// "<state name>:<value>".
QString TestFirmwareUpdate::progressText() const
{
    const QMetaEnum states = QMetaEnum::fromType<QFirmwareUpdateThread::State>();
    QStringList parts;
    for (const auto &event : events) {
        // valueToKey gives null for a value outside the enum, and the number is shown instead.
        const char *name = states.valueToKey(event.first);
        const QString state = name ? QLatin1String(name) : QString::number(event.first);
        if (event.first == QFirmwareUpdateThread::StateUploading) {
            // Only consecutive upload events collapse: Uploading, Uploading, Updating:0, Uploading
            // gives "StateUploading StateUpdating:0 StateUploading".
            if (parts.isEmpty() || parts.last() != state)
                parts << state;
            continue;
        }
        parts << QStringLiteral("%1:%2").arg(state).arg(event.second);
    }
    return parts.join(QLatin1Char(' '));
}

void TestFirmwareUpdate::procedure_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("announceStatus");
    QTest::addColumn<int>("killStatus");
    QTest::addColumn<int>("uploadStatus");
    QTest::addColumn<QList<fake::Reply>>("burn");
    QTest::addColumn<bool>("killExpected");
    QTest::addColumn<QByteArray>("pollCommand");
    QTest::addColumn<QString>("expected");

    // Burn replies that climb to 100; the runs finish with StateDone:100.
    const QList<fake::Reply> toComplete{progress(0), progress(50), progress(100)};
    const QString completeText =
        QStringLiteral("StateUploading StateUpdating:0 StateUpdating:50 StateUpdating:100 StateDone:100");

    QTest::newRow("full image: announce, kill, upload, burn to 100")
        << "fw/firmware.bin" << 200 << 200 << 200 << toComplete << true << RomPoll << completeText;
    QTest::newRow("mcu image skips the kill request")
        << "fw/mcu.bin" << 200 << 200 << 200 << toComplete << false << RomPoll << completeText;
    QTest::newRow("jffs2 user image skips the kill request")
        << "fw/a_jffs2_user2.img" << 200 << 200 << 200 << toComplete << false << RomPoll << completeText;
    QTest::newRow("dish pack in the file name polls the dish progress")
        << "fw/v2_cxdish_pack_r1.bin" << 200 << 200 << 200 << toComplete << true << DishPoll << completeText;
    QTest::newRow("dish pack in a folder name does not count")
        << "cxdish_pack/firmware.bin" << 200 << 200 << 200 << toComplete << true << RomPoll << completeText;
    QTest::newRow("failed kill request still uploads")
        << "fw/firmware.bin" << 200 << 500 << 200 << toComplete << true << RomPoll << completeText;
    // The run stops at the announcement, so there is no kill, no upload and no poll, and
    // pollCommand is empty.
    QTest::newRow("refused announcement fails with -200 before anything else")
        << "fw/firmware.bin" << 500 << 200 << 200 << toComplete << false << QByteArray() << "StateFailed:-200";
    QTest::newRow("refused upload fails with -202")
        << "fw/firmware.bin" << 200 << 200 << 500 << toComplete << true << QByteArray()
        << "StateUploading StateFailed:-202";
    QTest::newRow("two failed polls then progress goes on")
        << "fw/firmware.bin" << 200 << 200 << 200
        << QList<fake::Reply>{fake::Reply::withStatus(500), fake::Reply::withStatus(500), progress(100)} << true
        << RomPoll << "StateUploading StateUpdating:100 StateDone:100";
    QTest::newRow("three failed polls in a row fail with -203")
        << "fw/firmware.bin" << 200 << 200 << 200 << repeated(fake::Reply::withStatus(500), 3) << true << RomPoll
        << "StateUploading StateFailed:-203";
    // A one-reply sequence is answered 32 times here: 31 updates at 42 are shown, and the 32nd
    // poll fails.
    QTest::newRow("progress stuck from the first reply fails on the 32nd with -204")
        << "fw/firmware.bin" << 200 << 200 << 200 << QList<fake::Reply>{progress(42)} << true << RomPoll
        << QStringLiteral("StateUploading %1 StateFailed:-204")
               .arg(repeatedText(QStringLiteral("StateUpdating:42"), 31));
    // 10 counts once, then 42 repeats 31 times before failing, the same count as when the stuck
    // value comes first.
    QTest::newRow("progress stuck after moving counts from its first appearance")
        << "fw/firmware.bin" << 200 << 200 << 200 << QList<fake::Reply>{progress(10), progress(42)} << true
        << RomPoll
        << QStringLiteral("StateUploading StateUpdating:10 %1 StateFailed:-204")
               .arg(repeatedText(QStringLiteral("StateUpdating:42"), 31));
    QTest::newRow("fourth non-JSON reply in a row fails with -205")
        << "fw/firmware.bin" << 200 << 200 << 200 << QList<fake::Reply>{fake::Reply::ok("busy")} << true << RomPoll
        << "StateUploading StateUpdating:0 StateUpdating:0 StateUpdating:0 StateFailed:-205";
    // The three "busy" replies, "[1]" and three more "busy" all show as StateUpdating:0, seven in
    // all, and "[1]" restarts the count so no fourth non-JSON reply occurs in a row.
    QTest::newRow("a JSON reply resets the count of non-JSON ones")
        << "fw/firmware.bin" << 200 << 200 << 200
        << QList<fake::Reply>{fake::Reply::ok("busy"), fake::Reply::ok("busy"), fake::Reply::ok("busy"),
                              fake::Reply::ok("[1]"), fake::Reply::ok("busy"), fake::Reply::ok("busy"),
                              fake::Reply::ok("busy"), progress(100)}
        << true << RomPoll
        << "StateUploading StateUpdating:0 StateUpdating:0 StateUpdating:0 StateUpdating:0 StateUpdating:0 "
           "StateUpdating:0 StateUpdating:0 StateUpdating:100 StateDone:100";
    QTest::newRow("a reply ending in a zero byte is JSON")
        << "fw/firmware.bin" << 200 << 200 << 200
        << QList<fake::Reply>{fake::Reply::ok(QByteArray("{\"status\":0,\"progress\":30}\0junk", 31)), progress(100)}
        << true << RomPoll << "StateUploading StateUpdating:30 StateUpdating:100 StateDone:100";
    QTest::newRow("device failure code is passed on after its progress")
        << "fw/firmware.bin" << 200 << 200 << 200 << QList<fake::Reply>{progress(20), progress(50, 7)} << true
        << RomPoll << "StateUploading StateUpdating:20 StateUpdating:50 StateFailed:7";
    QTest::newRow("progress sent as text is read as a number")
        << "fw/firmware.bin" << 200 << 200 << 200
        << QList<fake::Reply>{fake::Reply::ok(R"({"status":"0","progress":"60"})"), progress(100)} << true
        << RomPoll << "StateUploading StateUpdating:60 StateUpdating:100 StateDone:100";
}

void TestFirmwareUpdate::procedure()
{
    QFETCH(QString, image);
    QFETCH(int, announceStatus);
    QFETCH(int, killStatus);
    QFETCH(int, uploadStatus);
    QFETCH(QList<fake::Reply>, burn);
    QFETCH(bool, killExpected);
    QFETCH(QByteArray, pollCommand);
    QFETCH(QString, expected);

    // Bytes that look like multipart framing must arrive untouched.
    QByteArray content("\r\n--boundary\r\nContent-Type: x\r\n\r\n");
    for (int i = 0; i < 200000; ++i)
        content.append(char((i * 7919) >> 3));
    const QString path = writeImage(image, content);
    QVERIFY(!path.isEmpty());

    // Only non-200 statuses replace the fixture's default replies.
    if (announceStatus != 200)
        device->setCommandReply("NotifyUpgradeType:", fake::Reply::withStatus(announceStatus));
    if (killStatus != 200) {
        device->setPathHandler(fake::FakeUpdateDevice::KillProcessPath,
                               [killStatus](const fake::Request &) { return fake::Reply::withStatus(killStatus); });
    }
    if (uploadStatus != 200) {
        device->setPathHandler(fake::FakeUpdateDevice::UploadPath, [uploadStatus](const fake::Request &) {
            return fake::Reply::withStatus(uploadStatus);
        });
    }
    // Rows with an empty pollCommand fail before polling; the sequence is still placed under
    // RomPoll.
    update->setBurnSequence(pollCommand.isEmpty() ? RomPoll : pollCommand, burn);

    runUpdate(path);
    QCOMPARE(progressText(), expected);

    const QString fileName = QFileInfo(path).fileName();
    const QList<QByteArray> commands = device->commands();
    // The announcement carries only the file name, never its folders, and it is sent exactly once.
    QCOMPARE(commands.first(), QByteArray("NotifyUpgradeType:" + fileName.toUtf8()));
    QCOMPARE(commands.count(commands.first()), 1);
    const QList<fake::Request> requests = device->requests();
    const auto kills = std::count_if(requests.cbegin(), requests.cend(), [](const fake::Request &request) {
        return request.path() == fake::FakeUpdateDevice::KillProcessPath;
    });
    QCOMPARE(int(kills), killExpected ? 1 : 0);
    // An empty pollCommand equals neither command, so both must then be absent.
    for (const QByteArray &poll : {RomPoll, DishPoll})
        QCOMPARE(commands.contains(poll), poll == pollCommand);

    const bool uploaded = expected.startsWith(QLatin1String("StateUploading"));
    // Upload content is checked only when the upload was started and accepted.
    if (uploaded && uploadStatus == 200) {
        QCOMPARE(device->lastUploadName(), fileName.toUtf8());
        QVERIFY(device->lastUploadData() == content);
        QStringList percents;
        for (const auto &event : events) {
            if (event.first == QFirmwareUpdateThread::StateUploading)
                percents << QString::number(event.second);
        }
        // The upload must report reaching 100 before burning starts.
        QVERIFY(percents.contains(QLatin1String("100")));
    }
    // The command objects' log lines reach the starter unchanged.
    const bool announcementLogged = std::any_of(logLines.cbegin(), logLines.cend(), [](const auto &line) {
        return line.first.contains(QLatin1String("NotifyUpgradeType")) && !line.second.isEmpty();
    });
    QVERIFY(announcementLogged);
}

void TestFirmwareUpdate::hostileProgressEnds_data()
{
    QTest::addColumn<QList<fake::Reply>>("burn");
    QTest::addColumn<int>("timeDivisor");       // 0: the program's
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("polls");             // -1: fewer than the burn needs to reach 100

    // Texts are inserted verbatim, so "\"abc\"" becomes a JSON string and "1e30" a number;
    // cycle({"10","11"}, 2) yields 10, 11, 10, 11.
    auto cycle = [](const QList<QByteArray> &progressTexts, int times) {
        QList<fake::Reply> replies;
        for (int i = 0; i < times; ++i) {
            for (const QByteArray &text : progressTexts)
                replies << fake::Reply::ok(R"({"status":0,"progress":)" + text + '}');
        }
        return replies;
    };
    // 98 and 99 are valid, and then 743 replies from 101 to 843 are all out of range.
    QList<fake::Reply> pastComplete{progress(98), progress(99)};
    for (int percent = 101; percent <= 843; ++percent)
        pastComplete << progress(percent);
    // 101 percent steps, each repeated 20 times: 2020 replies.
    QList<fake::Reply> creeping;
    for (int percent = 0; percent <= 100; ++percent)
        creeping << repeated(progress(percent), 20);

    QTest::newRow("alternating 10 and 11 makes no new maximum")
        << cycle({"10", "11"}, 40) << 0 << "StateFailed:-204" << 2 + QFirmwareUpdateThread::MaxRepliesWithoutProgress + 1;
    QTest::newRow("steady 50 makes no new maximum") << QList<fake::Reply>{progress(50)} << 0 << "StateFailed:-204"
                                                    << 1 + QFirmwareUpdateThread::MaxRepliesWithoutProgress + 1;
    QTest::newRow("invalid values between valid ones make no new maximum")
        << cycle({"50", R"("abc")"}, 40) << 0 << "StateFailed:-204" << 1 + QFirmwareUpdateThread::MaxRepliesWithoutProgress + 1;
    // Nothing appears between the last valid 99 and the failure, and the invalid replies that
    // follow are counted from there.
    QTest::newRow("climbing past 100 is invalid") << pastComplete << 0 << "StateUpdating:99 StateFailed:-205"
                                                  << 2 + QFirmwareUpdateThread::MaxInvalidReplies + 1;
    // No reply in the cycle is valid, so the run fails after MaxInvalidReplies + 1 polls without a
    // single update shown.
    QTest::newRow("cycling -5, text, 1e30 and -1 is invalid")
        << cycle({"-5", R"("abc")", "1e30", "-1"}, 10) << 0 << "StateUploading StateFailed:-205" << QFirmwareUpdateThread::MaxInvalidReplies + 1;
    QTest::newRow("a device failure comes through an invalid progress")
        << QList<fake::Reply>{fake::Reply::ok(R"({"status":9,"progress":"abc"})")} << 0 << "StateUploading StateFailed:9" << 1;
    // A new maximum every 20 polls never trips the count: the deadline ends it.
    QTest::newRow("creeping one step in 20 polls meets the burn deadline") << creeping << 2000 << "StateFailed:-204" << -1;
}

void TestFirmwareUpdate::hostileProgressEnds()
{
    QFETCH(QList<fake::Reply>, burn);
    QFETCH(int, timeDivisor);
    QFETCH(QString, ending);
    QFETCH(int, polls);

    const QString path = writeImage(QStringLiteral("fw/firmware.bin"), QByteArray(4096, 'x'));
    QVERIFY(!path.isEmpty());
    update->setBurnSequence(RomPoll, burn);
    // A 0 keeps the scale that initTestCase set.
    if (timeDivisor)
        setTimeScaleForTests(timeDivisor);
    runUpdate(path);
    // Reset before any check, because a failing QVERIFY returns early and would leave the next row
    // on the wrong scale.
    setTimeScaleForTests(TimeDivisor);

    // On failure, the whole progress text is printed.
    QVERIFY2(progressText().endsWith(ending), qPrintable(progressText()));
    if (polls >= 0)
        QCOMPARE(update->progressPolls(RomPoll), polls);
    else
        QVERIFY(update->progressPolls(RomPoll) < int(burn.size()));
    // The bar is only ever given what it can show.
    for (const auto &event : events) {
        if (event.first == QFirmwareUpdateThread::StateUpdating)
            QVERIFY2(event.second >= 0 && event.second <= 100, qPrintable(QString::number(event.second)));
    }
}

void TestFirmwareUpdate::unusableImage_data()
{
    QTest::addColumn<QString>("image");
    // Its parent folder does not exist either.
    QTest::newRow("missing file") << dir.filePath(QStringLiteral("absent/firmware.bin"));
    // The temporary directory itself, which exists but is not a file.
    QTest::newRow("folder") << dir.path();
}

void TestFirmwareUpdate::unusableImage()
{
    QFETCH(QString, image);
    runUpdate(image);
    // -300 is the only event, with no upload state shown before it.
    QCOMPARE(progressText(), QStringLiteral("StateFailed:-300"));
    QVERIFY(logLines.contains(qMakePair(QStringLiteral("upload"), QStringLiteral("Failed"))));
    // Neither announced nor were the device's processes stopped.
    QVERIFY(device->requests().isEmpty());
}

void TestFirmwareUpdate::stopWhilePolling()
{
    const QString path = writeImage(QStringLiteral("fw/firmware.bin"), QByteArray(4096, 'x'));
    QVERIFY(!path.isEmpty());
    // The poll is never answered, so the worker is still waiting on it when the thread is quit.
    device->setCommandReply(RomPoll, fake::Reply::silent());

    auto *worker = new QFirmwareUpdateThread(path);
    QPointer<QFirmwareUpdateThread> alive(worker);
    auto *thread = new QThread;
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    invokeStart(worker);
    // Waits until the worker has actually sent the poll that will go unanswered.
    QTRY_VERIFY_WITH_TIMEOUT(device->commands().contains(RomPoll), RunWaitMs);

    // The starter ends the update at an unanswered poll: its command thread
    // must end with the worker, long before the request would time out.
    QElapsedTimer clock;
    clock.start();
    thread->quit();
    QVERIFY(thread->wait(RunWaitMs));
    // Ending faster than RequestTimeoutMs shows that quitting did not sit out the pending request.
    QVERIFY(clock.elapsed() < QFirmwareUpdateThread::RequestTimeoutMs);
    delete thread;
    // The worker must also be deleted when it is stopped mid-poll rather than at a final state.
    QVERIFY(alive.isNull());
}

// Uses a QCoreApplication, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
