/*
 * Runs the endless update test as a chain of single waits. One single-shot timer, tagged with the
 * pending step, drives the pings, burn-progress polls and online-version checks. Each command
 * reply is routed by its request id through on_request_finished, which picks the next wait or
 * command. Local images are flashed by a QFirmwareUpdateThread in a child thread, and the end of
 * that thread restarts the ping loop. Failed replies, failed online burns and finished updates
 * also return to pinging, so the cycle repeats until halt() sets halted; after that the timer is
 * stopped and every later tick and reply does nothing.
 */
#include "qautotestupdatethread.h"

#include <QEvent>
#include <QThread>
#include <QTimer>

#include "devicecommands.h"
#include "devicerequest.h"
#include "globalvalue.h"
#include "invokestart.h"
#include "qbrivantohttpcmd.h"
#include "qfirmwareupdatethread.h"
#include "qreachabilitycheck.h"
#include "replyfields.h"
#include "replykeys.h"
#include "timescale.h"
#include "workerthread.h"

namespace {
const char NoUpdate[] = "0";
constexpr int BurnFailed = -1;
constexpr int BurnInvalid = -2;
constexpr int BurnComplete = 100;
}

// The timer and the reachability check are children, so moveToThread carries them into the
// worker's thread together with the worker.
QAutoTestUpdateThread::QAutoTestUpdateThread(QObject *parent)
    : QObject(parent)
    , waitTimer(new QTimer(this))
    , reachability(new QReachabilityCheck(this))
{
    waitTimer->setSingleShot(true);
    connect(waitTimer, &QTimer::timeout, this, &QAutoTestUpdateThread::onWaitOver);
    connect(reachability, &QReachabilityCheck::finished, this, &QAutoTestUpdateThread::onPingFinished);
    // The timer moves with the worker into its thread and starts the test there.
    waitFor(Wait::Tick, FirstTickMs);
}

QAutoTestUpdateThread::~QAutoTestUpdateThread()
{
    // The timer is stopped first so no further step can be armed while the object is torn down.
    waitTimer->stop();
    reachability->cancel();
    // Command threads and a local update's thread are children: end them
    // all before they are destroyed with this object.
    stopChildThreads(this);
}

bool QAutoTestUpdateThread::event(QEvent *event)
{
    // The first wait is armed before the worker moves into its thread. Qt
    // would hand the running timer over with a call the new thread makes
    // only once its loop runs; a test stopped before that would leak it. A
    // queued call of our own moves with the worker and re-arms the rest.
    if (event->type() == QEvent::ThreadChange && waitTimer->isActive()) {
        const int remaining = waitTimer->remainingTime();
        waitTimer->stop();
        QMetaObject::invokeMethod(
            this, [this, remaining] { waitTimer->start(qMax(remaining, 0)); }, Qt::QueuedConnection);
    }
    return QObject::event(event);
}

void QAutoTestUpdateThread::setLocalImages(QString firmwareImage, QString expectedFirmware, QString expectedMcu,
                                           QString expectedDsp, QString mcuImage, QString dspImage,
                                           QString rootfsImage)
{
    this->firmwareImage = std::move(firmwareImage);
    this->expectedFirmware = std::move(expectedFirmware);
    this->expectedMcu = std::move(expectedMcu);
    this->expectedDsp = std::move(expectedDsp);
    this->mcuImage = std::move(mcuImage);
    this->dspImage = std::move(dspImage);
    this->rootfsImage = std::move(rootfsImage);
}

void QAutoTestUpdateThread::setOtaServer(QString server)
{
    otaServer = std::move(server);
}

bool QAutoTestUpdateThread::isBackupFirmware(const QString &expectedFirmware, const QString &deviceFirmware)
{
    // Plain text order on purpose: a device below the expected version is
    // running its backup image.
    return expectedFirmware > deviceFirmware;
}

void QAutoTestUpdateThread::waitFor(Wait step, int ms)
{
    // Only one wait exists at a time: restarting the single-shot timer replaces any wait still
    // pending, and pendingWait records which step its timeout will run. The delay passes through
    // scaledDelay before it is used.
    pendingWait = step;
    waitTimer->start(scaledDelay(ms));
}

void QAutoTestUpdateThread::onWaitOver()
{
    // Dispatches the expired wait to its step.
    switch (pendingWait) {
    case Wait::Tick:
        on_1second_arrive();
        break;
    case Wait::BurnPoll:
        on_online_update_timer_arrive();
        break;
    case Wait::OnlineCheck:
        on_check_online_firmware_time_arrive();
        break;
    }
}

void QAutoTestUpdateThread::on_1second_arrive()
{
    if (!halted)
        pingDevice();
}

void QAutoTestUpdateThread::pingDevice()
{
    reachability->check(getGlobalValue(KeyDeviceAddress).toString());
}

void QAutoTestUpdateThread::onPingFinished(bool online)
{
    // The device must answer OnlinePingsNeeded pings in a row, one every PingIntervalMs. With 12
    // needed, online pings 1 to 11 each wait again and the 12th sends the version check. Any
    // failed ping resets the count to 0, so the run starts over.
    if (!online) {
        onlineCount = 0;
        waitFor(Wait::Tick, PingIntervalMs);
        return;
    }
    if (++onlineCount >= OnlinePingsNeeded) {
        emit info(QStringLiteral("Device online, start to check firmware version"));
        sendCommand(DeviceCommand::GetStatus, IdVersionCheck);
        return;
    }
    waitFor(Wait::Tick, PingIntervalMs);
}

void QAutoTestUpdateThread::on_request_finished(quint32 id, int networkError, int result, QByteArray body)
{
    Q_UNUSED(networkError);
    // Threads from sendDeviceRequest run until they are told to quit, so the reply slot quits the
    // sender's thread first, even when the test is halted; here sender() is the command object.
    if (QObject *command = sender())
        command->thread()->quit();
    if (halted)
        return;
    // A failed request of any id drops back to the ping loop after RetryAfterFailureMs.
    if (result != QBrivantoHttpCmd::ResultOk) {
        waitFor(Wait::Tick, RetryAfterFailureMs);
        return;
    }

    switch (id) {
    case IdVersionCheck:
        checkVersions(body);
        break;
    case IdOnlineUpdateStart:
        // The device accepted the online update. The stall counter and the best progress restart,
        // and the clock for OnlineUpdateDeadlineMs starts before the first burn poll.
        pollCount = 1;
        maxProgress = 0;
        onlineClock.start();
        waitFor(Wait::BurnPoll, BurnPollIntervalMs);
        break;
    case IdBurnProgress:
        handleBurnProgress(body);
        break;
    case IdGetUpdateServer:
        checkUpdateServer(body);
        break;
    case IdSetUpdateServer:
        // After setting the server it is read back, so checkUpdateServer runs again and sets the
        // server again until the reply contains it.
        sendCommand(DeviceCommand::GetUpdateServer, IdGetUpdateServer);
        break;
    case IdOnlineVersionCheck:
        if (hasOnlineUpdate(body)) {
            emit info(QStringLiteral("start online update"));
            sendCommand(DeviceCommand::RemoteUpdateStart, IdOnlineUpdateStart);
        } else {
            emit info(QStringLiteral("wait firmware check online firmware"));
            waitFor(Wait::OnlineCheck, OnlineCheckIntervalMs);
        }
        break;
    default:
        break;
    }
}

void QAutoTestUpdateThread::checkVersions(const QByteArray &body)
{
    // An unparsable reply becomes an empty object. A device below the expected firmware halts the
    // test before any update is tried.
    const QJsonObject status = parseReplyObject(body).value_or(QJsonObject());
    const QString firmware = replyText(status, StatusReplyKey::Firmware);
    const QString mcu = replyText(status, StatusReplyKey::McuVersion);
    const QString dsp = replyText(status, StatusReplyKey::DspVersion);

    if (isBackupFirmware(expectedFirmware, firmware)) {
        halt(QStringLiteral("enter backup mode, stop test"));
        return;
    }
    // A local update takes precedence; the test turns to the OTA server only when no local update
    // applies.
    if (checkLocalUpdate(firmware, mcu, dsp))
        return;
    emit info(QStringLiteral("version: %1, mcu: %2, dsp: %3").arg(firmware, mcu, dsp));
    emit info(QStringLiteral("start check update server"));
    sendCommand(DeviceCommand::GetUpdateServer, IdGetUpdateServer);
}

// Starts the first local update that applies; false when none does.
bool QAutoTestUpdateThread::checkLocalUpdate(const QString &firmware, const QString &mcu, const QString &dsp)
{
    // Checks in a fixed order and starts at most one image per version check; an empty image path
    // disables its step. A firmware flash sets rootfsPending, so the next version check, once the
    // device is back, flashes the rootfs image before anything else. For example: firmware
    // differs, so the firmware image is flashed; at the next check the rootfs image is flashed; at
    // the check after that the MCU image is flashed if its version still differs.
    QString image;
    if (rootfsPending && !rootfsImage.isEmpty()) {
        rootfsPending = false;
        emit info(QStringLiteral("rootfs need update to local"));
        image = rootfsImage;
    } else if (firmware != expectedFirmware && !firmwareImage.isEmpty()) {
        rootfsPending = true;
        emit info(QStringLiteral("firmware need update to local(%1-->%2)").arg(firmware, expectedFirmware));
        image = firmwareImage;
    } else if (mcu != expectedMcu && !mcuImage.isEmpty()) {
        emit info(QStringLiteral("mcu need update to local(%1-->%2)").arg(mcu, expectedMcu));
        image = mcuImage;
    } else if (dsp != expectedDsp && !dspImage.isEmpty()) {
        emit info(QStringLiteral("dsp need update to local(%1-->%2)").arg(dsp, expectedDsp));
        image = dspImage;
    } else {
        return false;
    }
    emit info(QStringLiteral("start update local firmware"));
    startLocalUpdate(image);
    return true;
}

void QAutoTestUpdateThread::startLocalUpdate(const QString &imagePath)
{
    // The worker runs in a child thread started by startWorkerThread. Its progress arrives through
    // signals, and the thread's finished signal, not the progress, restarts the ping loop.
    auto *worker = new QFirmwareUpdateThread(imagePath);
    connect(worker, &QFirmwareUpdateThread::update_firmware_progress, this,
            &QAutoTestUpdateThread::update_firmware_progress);
    QThread *thread = startWorkerThread(worker, this);
    connect(thread, &QThread::finished, this, &QAutoTestUpdateThread::update_thread_finished);
    invokeStart(worker);
}

void QAutoTestUpdateThread::update_firmware_progress(int state, int value)
{
    // Only a final state ends the worker's thread: done and failed break out of the switch to quit
    // it, while upload and update progress return early. Quitting the thread fires finished, which
    // resumes pinging.
    switch (state) {
    case QFirmwareUpdateThread::StateDone:
        emit info(QStringLiteral("Update Complete!!!"));
        break;
    case QFirmwareUpdateThread::StateFailed:
        emit info(QStringLiteral("Update Failed(code:%1)!!!").arg(value));
        break;
    case QFirmwareUpdateThread::StateUploading:
        emit info(QStringLiteral("Firmware Uploading(%1)").arg(value));
        return;
    case QFirmwareUpdateThread::StateUpdating:
        emit info(QStringLiteral("Firmware Updating(%1)").arg(value));
        return;
    default:
        return;
    }
    if (QObject *worker = sender())
        worker->thread()->quit();
}

void QAutoTestUpdateThread::update_thread_finished()
{
    emit info(QStringLiteral("waiting device online"));
    waitFor(Wait::Tick, AfterLocalUpdateMs);
}

void QAutoTestUpdateThread::checkUpdateServer(const QByteArray &body)
{
    // An empty otaServer accepts whatever server the device reports; otherwise the reply text must
    // contain the configured server as a substring.
    if (otaServer.isEmpty() || QString::fromUtf8(body).contains(otaServer)) {
        emit info(QStringLiteral("start check online version"));
        sendCommand(DeviceCommand::GetStatus, IdOnlineVersionCheck);
    } else {
        emit info(QStringLiteral("set update server to %1").arg(otaServer));
        sendCommand(DeviceCommand::setUpdateServer(otaServer), IdSetUpdateServer);
    }
}

bool QAutoTestUpdateThread::hasOnlineUpdate(const QByteArray &body)
{
    const QJsonObject status = parseReplyObject(body).value_or(QJsonObject());
    const QString firmware = replyText(status, StatusReplyKey::NewFirmware);
    const QString mcu = replyText(status, StatusReplyKey::NewMcuVersion);
    const QString dsp = replyText(status, StatusReplyKey::NewDspVersion);
    // A missing field counts as an offer: only "0" says there is none.
    const QLatin1String none(NoUpdate);
    const bool available = firmware != none || mcu != none || dsp != none;
    emit info(QStringLiteral("update:%1, firmware:%2, mcu:%3, dsp:%4")
                  .arg(QString::number(available ? 1 : 0), firmware, mcu, dsp));
    return available;
}

int QAutoTestUpdateThread::parseBurnProgress(const QByteArray &body)
{
    // Maps a reply to one int: BurnFailed when the status is not 0, otherwise the value from
    // QFirmwareUpdateThread::burnProgress, or BurnInvalid when that gives nothing. Both sentinels
    // are negative.
    emit info(replyBodyPrefix(body, ShownReplyBytes));
    const QJsonObject reply = parseReplyObject(body).value_or(QJsonObject());
    if (replyInt(reply, BurnReplyKey::Status) != 0)
        return BurnFailed;
    return QFirmwareUpdateThread::burnProgress(reply).value_or(BurnInvalid);
}

void QAutoTestUpdateThread::handleBurnProgress(const QByteArray &body)
{
    const int outcome = parseBurnProgress(body);
    // A failed burn does not halt the test: after AfterOnlineUpdateMs the test returns to pinging,
    // as it does after counting a completed burn.
    if (outcome == BurnFailed) {
        emit info(QStringLiteral("online update return fail %1").arg(BurnFailed));
        waitFor(Wait::Tick, AfterOnlineUpdateMs);
        return;
    }
    if (outcome == BurnComplete) {
        emit info(QStringLiteral("online update success, after 30 second to check device"));
        ++onlineUpdateCount;
        emit notify_times(onlineUpdateCount, 0);
        waitFor(Wait::Tick, AfterOnlineUpdateMs);
        return;
    }
    // Only a new maximum is progress; an invalid value never is one.
    if (outcome > maxProgress) {
        maxProgress = outcome;
        pollCount = 1;
    } else if (pollCount < MaxPollsWithoutProgress) {
        ++pollCount;
    } else {
        halt(QStringLiteral("online update times too long"));
        return;
    }
    // The deadline runs from the start reply regardless of progress, so a burn that keeps creeping
    // forward still halts once it has taken too long.
    if (onlineClock.hasExpired(scaledDelay(OnlineUpdateDeadlineMs))) {
        halt(QStringLiteral("online update times too long"));
        return;
    }
    waitFor(Wait::BurnPoll, BurnPollIntervalMs);
}

void QAutoTestUpdateThread::on_online_update_timer_arrive()
{
    sendCommand(DeviceCommand::GetRomBurnProgress, IdBurnProgress);
}

void QAutoTestUpdateThread::on_check_online_firmware_time_arrive()
{
    sendCommand(DeviceCommand::GetStatus, IdOnlineVersionCheck);
}

void QAutoTestUpdateThread::on_http_requset_thread_finished()
{
}

void QAutoTestUpdateThread::sendCommand(const QString &command, quint32 id)
{
    // The reply comes back in on_request_finished, matched by id; the thread is logged only when
    // the request started.
    if (QThread *thread = sendDeviceRequest(this, deviceCommandUrl(command), id, RequestTimeoutMs))
        logThreadRunning(thread);
}

void QAutoTestUpdateThread::halt(const QString &line)
{
    // Halting is final: the flag stays set, the timer is stopped, and every later tick or reply
    // returns early, although command threads are still quit as their replies arrive.
    halted = true;
    waitTimer->stop();
    emit info(line);
}
