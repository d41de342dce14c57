/*
 * Drives a firmware update on the device as a chain of requests: announce the image, stop the
 * device's processes unless the image is a partial one, upload the file, then poll the burn
 * progress until it reaches 100, the device reports a status, or a bound runs out. Each request
 * runs in its own command thread, kept in commandThreads until that thread finishes, and every
 * reply comes back through on_request_finished, which picks the next step by request id. The
 * `ended` flag makes the outcome one-shot: after fail() or completion, late replies are dropped
 * and nothing more is sent. update_firmware_progress carries both progress and the final state,
 * with the second value being a percent or a failure code.
 */
#include "qfirmwareupdatethread.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QThread>
#include <QTimer>

#include "devicecommands.h"
#include "devicerequest.h"
#include "qbrivantohttpcmd.h"
#include "replyfields.h"
#include "replykeys.h"
#include "timescale.h"
#include "workerthread.h"

#include <cmath>

namespace {
// A file name containing this mark is polled with the dish burn command instead of the ROM one.
const char DishImageMark[] = "cxdish_pack";

// Images that are burnt without stopping the device's processes.
const char *const PartialImageNames[] = {"jffs2.img", "jffs2_user2.img", "mcu.bin", "eq_dsp.bin"};

// Both the highest progress accepted from a reply and the value that means the burn is done.
constexpr int CompleteProgress = 100;
}

QFirmwareUpdateThread::QFirmwareUpdateThread(QString imagePath, QObject *parent)
    : QObject(parent)
    , imagePath(std::move(imagePath))
    , pollTimer(new QTimer(this))
{
    // Single-shot, and re-armed only after a poll reply is handled, so at most one poll is in
    // flight at a time.
    pollTimer->setSingleShot(true);
    connect(pollTimer, &QTimer::timeout, this, &QFirmwareUpdateThread::on_polling_update_percent);
}

QFirmwareUpdateThread::~QFirmwareUpdateThread()
{
    // Command threads are children: none may be destroyed while running,
    // including those already asked to quit after a refused request.
    stopChildThreads(this);
}

QString QFirmwareUpdateThread::imageFileName(const QString &imagePath)
{
    // With no slash, lastIndexOf gives -1 and mid(0) returns the whole path; "/tmp/a.img" gives
    // "a.img".
    return imagePath.mid(imagePath.lastIndexOf(QLatin1Char('/')) + 1);
}

bool QFirmwareUpdateThread::isPartialImage(const QString &imagePath)
{
    // Substring match against the whole path, so a directory name can match as well.
    for (const char *name : PartialImageNames) {
        if (imagePath.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

QString QFirmwareUpdateThread::pollCommand(const QString &imagePath)
{
    return imageFileName(imagePath).contains(QLatin1String(DishImageMark)) ? DeviceCommand::GetDishBurnProgress
                                                                           : DeviceCommand::GetRomBurnProgress;
}

std::optional<int> QFirmwareUpdateThread::burnProgress(const QJsonObject &reply)
{
    const QJsonValue value = reply.value(BurnReplyKey::Progress);
    // A reply without the key counts as 0 %, not as invalid.
    if (value.isUndefined())
        return 0;
    bool ok = value.isDouble();
    // Accepts a number or numeric text: " 42.7 " becomes 42.7, then int() truncates it to 42, so
    // 99.9 never counts as complete.
    const double number = ok ? value.toDouble() : value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < 0 || number > CompleteProgress)
        return std::nullopt;
    return int(number);
}

void QFirmwareUpdateThread::start()
{
    // The device is told to expect an image, and may stop its processes,
    // only for a file that can actually be sent.
    const QFileInfo image(imagePath);
    if (!image.isFile() || !image.isReadable()) {
        emit logger(QStringLiteral("upload"), QStringLiteral("Failed"));
        fail(FailNotIssued);
        return;
    }
    if (!sendCommand(DeviceCommand::notifyUpgradeType(imageFileName(imagePath)), IdAnnounce))
        fail(FailNotIssued);
}

QThread *QFirmwareUpdateThread::sendCommand(const QString &command, quint32 id, const QString &localFile)
{
    QThread *thread = sendDeviceRequest(this, deviceCommandUrl(command), id, RequestTimeoutMs, localFile);
    if (!thread) {
        emit logger(command, QStringLiteral("Failed"));
        return nullptr;
    }
    commandThreads.append(thread);
    return thread;
}

void QFirmwareUpdateThread::sendKillProcess()
{
    QThread *thread =
        sendDeviceRequest(this, deviceUrl(DevicePath::KillProcess), IdKillProcess, RequestTimeoutMs);
    if (!thread) {
        emit logger(QStringLiteral("KillProcess"), QStringLiteral("Failed"));
        fail(FailNotIssued);
        return;
    }
    commandThreads.append(thread);
}

void QFirmwareUpdateThread::sendUpload()
{
    QThread *thread = uploadToDevice(this, deviceUrl(DevicePath::Upload), imagePath, IdUpload,
                                     RequestTimeoutMs);
    if (!thread) {
        emit logger(QStringLiteral("upload"), QStringLiteral("Failed"));
        fail(FailNotIssued);
        return;
    }
    commandThreads.append(thread);
}

void QFirmwareUpdateThread::on_request_finished(quint32 id, int networkError, int result, QByteArray body)
{
    Q_UNUSED(networkError);
    // The command thread is quit even after the update has ended, so no finished request keeps its
    // thread running.
    if (QObject *command = sender())
        command->thread()->quit();
    if (ended)
        return;

    switch (id) {
    case IdAnnounce:
        if (result != QBrivantoHttpCmd::ResultOk)
            fail(FailAnnouncement);
        else if (isPartialImage(imagePath))
            sendUpload();
        else
            sendKillProcess();
        break;
    case IdKillProcess:
        // Whatever the device answers, the image goes up.
        sendUpload();
        break;
    case IdUpload:
        if (result != QBrivantoHttpCmd::ResultOk) {
            fail(FailUpload);
        } else {
            // The burn deadline is measured from the moment the upload succeeded.
            burnClock.start();
            on_polling_update_percent();
        }
        break;
    case IdPoll:
        handlePollReply(result, body);
        break;
    default:
        break;
    }
}

void QFirmwareUpdateThread::on_logger(QString source, QString message)
{
    emit logger(source, message);
}

void QFirmwareUpdateThread::on_upload_process(QString url, quint32 id, int percent)
{
    Q_UNUSED(url);
    if (id == IdUpload && !ended)
        emit update_firmware_progress(StateUploading, percent);
}

void QFirmwareUpdateThread::on_download_process(QString url, quint32 id, int percent)
{
    Q_UNUSED(url);
    Q_UNUSED(id);
    Q_UNUSED(percent);
}

void QFirmwareUpdateThread::on_http_requset_thread_finished()
{
    commandThreads.removeOne(qobject_cast<QThread *>(sender()));
}

void QFirmwareUpdateThread::on_polling_update_percent()
{
    if (ended)
        return;
    if (!sendCommand(pollCommand(imagePath), IdPoll))
        fail(FailNotIssued);
}

void QFirmwareUpdateThread::handlePollReply(int result, const QByteArray &body)
{
    bool goOn = false;
    if (result != QBrivantoHttpCmd::ResultOk) {
        // Transport failures and invalid replies share failureCount; with pre-increment the update
        // fails on the MaxFailedPolls-th count in a row.
        goOn = ++failureCount < MaxFailedPolls;
        if (!goOn)
            fail(FailPollRequests);
    } else {
        goOn = evaluatePollReply(body);
    }
    if (!goOn)
        return;
    // However the replies wander, the update ends in bounded time.
    if (burnClock.hasExpired(scaledDelay(BurnDeadlineMs))) {
        fail(FailStalled);
        return;
    }
    pollTimer->start(scaledDelay(PollIntervalMs));
}

// Returns true while the burn goes on.
bool QFirmwareUpdateThread::evaluatePollReply(const QByteArray &body)
{
    const std::optional<QJsonObject> parsed = parseReplyObject(body);
    const QJsonObject reply = parsed.value_or(QJsonObject());
    const std::optional<int> progress = burnProgress(reply);
    const int status = replyInt(reply, BurnReplyKey::Status);
    // A device's own failure counts whatever progress comes with it.
    if (!progress && status != 0) {
        fail(status);
        return false;
    }
    // The comparison is strict here, so MaxInvalidReplies invalid replies are still tolerated and
    // one more fails.
    if ((!parsed || !progress) && ++failureCount > MaxInvalidReplies) {
        fail(FailInvalidReply);
        return false;
    }
    // Only a rise resets the count: a repeated value, a lower one, or an invalid one all count
    // towards a stall.
    if (progress && *progress > maxProgress) {
        maxProgress = *progress;
        repliesWithoutProgress = 0;
    } else if (++repliesWithoutProgress > MaxRepliesWithoutProgress) {
        fail(FailStalled);
        return false;
    }
    // A value the bar cannot show is not shown.
    if (!progress)
        return true;
    emit update_firmware_progress(StateUpdating, *progress);

    // A status that arrives with valid progress fails the update only after that progress has been
    // shown.
    if (status != 0) {
        fail(status);
        return false;
    }
    if (*progress == CompleteProgress) {
        emit update_firmware_progress(StateDone, CompleteProgress);
        // Completion sets `ended` directly rather than calling fail(), so later replies are
        // ignored without a failure state.
        ended = true;
        return false;
    }
    // Only a parsed reply with valid progress clears the shared failure count.
    if (parsed)
        failureCount = 0;
    return true;
}

void QFirmwareUpdateThread::fail(int code)
{
    if (ended)
        return;
    emit update_firmware_progress(StateFailed, code);
    ended = true;
    // Requests already in flight still finish, but on_request_finished ignores them once `ended`
    // is set.
    pollTimer->stop();
}
