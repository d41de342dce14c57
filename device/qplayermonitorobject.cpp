/*
 * Polls the player status in a chain. startImplement arms the single-shot timer, secondArrive
 * sends one status request, and each good reply arms the timer again, so at most one request is
 * out at a time. A failed request reports StateFailed, and polling ends there because the timer is
 * not armed again. stopReported holds the last reported state, so stateChanged only fires when the
 * status switches between stop and play. stopRequested is atomic because stop() sets it from the
 * receiver's thread while every monitor-thread step reads it.
 */
#include "qplayermonitorobject.h"

#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include "devicecommands.h"
#include "devicerequest.h"
#include "qbrivantohttpcmd.h"
#include "replyfields.h"
#include "timescale.h"
#include "workerthread.h"

namespace {
const QLatin1String StatusKey("status");
const QLatin1String Stopped("stop");
const QLatin1String Playing("play");
}

QPlayerMonitorObject::QPlayerMonitorObject(QObject *parent)
    : QObject(parent)
    , pollTimer(new QTimer(this))
{
    // Single-shot: the next poll is armed only after a reply arrives.
    pollTimer->setSingleShot(true);
    connect(pollTimer, &QTimer::timeout, this, &QPlayerMonitorObject::secondArrive);
}

QPlayerMonitorObject::~QPlayerMonitorObject()
{
    if (monitorThread && monitorThread->isRunning())
        stop();
}

QThread *QPlayerMonitorObject::startMonitor(QObject *receiver)
{
    // By name: the receiver is the window, which this layer does not know.
    connect(this, SIGNAL(stateChanged(int)), receiver, SLOT(on_player_status_changed(int)));
    connect(this, SIGNAL(logger(QString,QString)), receiver, SLOT(on_logger(QString,QString)));
    QThread *thread = startWorkerThread(this, receiver, ThreadObject::DeletesItself, WorkerObject::KeptByOwner);
    // Runs in the monitor's thread once its loop has ended, before stop() returns.
    connect(thread, &QThread::finished, this, &QPlayerMonitorObject::endInThread, Qt::DirectConnection);
    monitorThread = thread;
    // Queued, so the timer is started in the monitor's own thread once its event loop runs.
    QMetaObject::invokeMethod(this, &QPlayerMonitorObject::startImplement, Qt::QueuedConnection);
    return thread;
}

void QPlayerMonitorObject::stop()
{
    // Set before the loop is quit, so any slot still run in the monitor's thread after this point
    // does nothing.
    stopRequested = true;
    if (!monitorThread)
        return;
    monitorThread->quit();
    // Blocks until endInThread has stopped the timer and any request threads.
    monitorThread->wait();
}

void QPlayerMonitorObject::endInThread()
{
    pollTimer->stop();
    // A status request under way: its thread is a child of this object.
    stopChildThreads(this);
}

void QPlayerMonitorObject::startImplement()
{
    if (!stopRequested)
        pollTimer->start(scaledDelay(FirstPollMs));
}

void QPlayerMonitorObject::secondArrive()
{
    if (stopRequested)
        return;
    sendDeviceRequest(this, deviceCommandUrl(DeviceCommand::GetPlayerStatus), IdStatus, RequestTimeoutMs);
}

void QPlayerMonitorObject::on_request_finished(quint32 id, int networkError, int result, QByteArray body)
{
    Q_UNUSED(networkError);
    if (QObject *command = sender())
        command->thread()->quit();
    // A reply that arrives after stop() is dropped.
    if (stopRequested || id != IdStatus)
        return;
    if (result != QBrivantoHttpCmd::ResultOk) {
        emit stateChanged(StateFailed);
        return;
    }
    const std::optional<QJsonObject> reply = parseReplyObject(body);
    if (reply && reply->contains(StatusKey)) {
        const QString status = reply->value(StatusKey).toString();
        // stopReported starts false, so a first "play" reports nothing, while a first "stop"
        // reports StateStopped.
        if (status == Stopped && !stopReported) {
            stopReported = true;
            emit stateChanged(StateStopped);
        } else if (status == Playing && stopReported) {
            stopReported = false;
            emit stateChanged(StatePlaying);
        }
    }
    // A reply that cannot be parsed, or an unknown status, still keeps the polling going.
    pollTimer->start(scaledDelay(PollIntervalMs));
}

void QPlayerMonitorObject::on_logger(QString source, QString message)
{
    emit logger(source, message);
}
