// Sending device commands and dispatching their replies.
#include "debugtool.h"

#include <QDebug>
#include <QLabel>
#include <QTemporaryFile>
#include <QThread>

#include "devicerequest.h"
#include "logmask.h"
#include "qbrivantohttpcmd.h"

namespace {
// Timeout in milliseconds for every fetchDeviceFile download. Command timeouts are chosen by each
// caller of sendCommand instead.
constexpr quint32 FetchTimeoutMs = 6000;
// Beside the target, on its file system, so that it can be renamed or
// unscrambled there.
const char DownloadTemplateSuffix[] = ".XXXXXX";
}

// Builds the device command URL and starts the request. Its reply arrives later through
// on_request_finished under the same id. A null return means no reply will come.
QBrivantoHttpCmd *DebugTool::sendCommand(const QString &command, quint32 id, const QString &localFile,
                                         quint32 timeoutMs)
{
    return startRequest(deviceCommandUrl(command), id, localFile, timeoutMs);
}

QBrivantoHttpCmd *DebugTool::fetchDeviceFile(const QString &fileName, quint32 id, const QString &localFile)
{
    return startRequest(deviceDataUrl(fileName), id, localFile, FetchTimeoutMs);
}

// Downloads into a uniquely named temporary file in the target's folder. The caller must keep the
// returned object until the fetch reply, because dropping a QTemporaryFile removes its file.
std::unique_ptr<QTemporaryFile> DebugTool::fetchDeviceFileBeside(const QString &fileName, quint32 id,
                                                                 const QString &target)
{
    auto download = std::make_unique<QTemporaryFile>(target + QLatin1String(DownloadTemplateSuffix));
    // Opening creates the file and fixes its unique name. It is closed again so that only the path
    // is handed to the request.
    if (!download->open())
        return nullptr;
    download->close();
    // On a refused request the unique_ptr is dropped here, which removes the empty temporary file.
    if (!fetchDeviceFile(fileName, id, download->fileName()))
        return nullptr;
    return download;
}

QBrivantoHttpCmd *DebugTool::startRequest(const QString &url, quint32 id, const QString &localFile,
                                          quint32 timeoutMs)
{
    QThread *thread = nullptr;
    // startDeviceRequest reports the thread that runs the command through its last argument.
    QBrivantoHttpCmd *cmd = startDeviceRequest(this, url, id, timeoutMs, localFile, &thread);
    if (!cmd)
        return nullptr;     // refused: no reply will come for this id
    logThreadRunning(thread);
    // Kept in runningThreads, the same list the firmware and manufacture panels add their worker
    // threads to.
    runningThreads.append(thread);
    return cmd;
}

// Linear search over a static table. Several ids share one handler, which then tells them apart by
// the reply's id, as onOtaSetterReply does.
DebugTool::ReplyHandler DebugTool::replyHandler(quint32 id) const
{
    // The window's request ids and what each reply does; an id not listed
    // only ends its command's thread.
    struct Route
    {
        quint32 id;
        ReplyHandler handle;
    };
    static const Route routes[] = {
        {IdDeviceInfo, &DebugTool::onDeviceInfoReply},
        {IdDebugInfo, &DebugTool::onDebugInfoReply},
        {IdWifiList, &DebugTool::onWifiListReply},
        {IdOtaServer, &DebugTool::onOtaSetterReply},
        {IdOtaUpdateTime, &DebugTool::onOtaSetterReply},
        {IdOtaWaitIdle, &DebugTool::onOtaSetterReply},
        {IdOtaDelay, &DebugTool::onOtaSetterReply},
        {IdShellCommand, &DebugTool::onShellCommandReply},
        {IdSyslogPrepare, &DebugTool::onSyslogPrepareReply},
        {IdSyslogFetch, &DebugTool::onSyslogFetchReply},
        {IdPlayerPrev, &DebugTool::onPlayerButtonReply},
        {IdPlayerNext, &DebugTool::onPlayerButtonReply},
        {IdPlayerPause, &DebugTool::onPlayerButtonReply},
        {IdPlayerVolume, &DebugTool::onVolumeReply},
        {IdPlayList, &DebugTool::onPlayListReply},
        {IdPlayerStop, &DebugTool::onPlayerStopReply},
        {IdRecordStart, &DebugTool::onRecordStartReply},
        {IdRecordStop, &DebugTool::onRecordStopReply},
        {IdRecordFetch, &DebugTool::onRecordFetchReply},
        {IdAudioChannels, &DebugTool::onAudioChannelsReply},
    };
    for (const Route &route : routes) {
        if (route.id == id)
            return route.handle;
    }
    // Null tells on_request_finished that the id has no handler.
    return nullptr;
}

// The sender is the command object in its own thread. Quitting that thread's loop ends the
// request's thread for every id, handled or not.
void DebugTool::on_request_finished(quint32 id, int networkError, int result, QByteArray body)
{
    if (QObject *cmd = sender())
        cmd->thread()->quit();

    // Every id of this range counts as a probe reply.
    if (id >= IdProbeFirst && id <= IdProbeLast)
        handleProbeReply(id, result, body);

    // The body is moved into the DeviceReply because nothing reads it afterwards. The handler is a
    // member-function pointer invoked on this window.
    if (const ReplyHandler handle = replyHandler(id))
        (this->*handle)(DeviceReply{id, networkError, result, std::move(body)});
}

void DebugTool::on_http_requset_thread_finished()
{
    auto *thread = qobject_cast<QThread *>(sender());
    qDebug() << sender() << "quit";
    // removeOne drops only the first matching entry, one per started thread.
    runningThreads.removeOne(thread);
}

void DebugTool::on_logger(QString source, QString message)
{
    // Wi-Fi passwords are masked before anything reaches the debug output.
    qDebug() << maskWifiPassword(source) << ":" << maskWifiPassword(message);
}

void DebugTool::on_upload_process(QString url, quint32 id, int percent)
{
    Q_UNUSED(url);
    Q_UNUSED(id);
    qDebug() << "on_upload_process" << QString::number(percent);
}

void DebugTool::on_download_process(QString url, quint32 id, int percent)
{
    Q_UNUSED(url);
    Q_UNUSED(id);
    qDebug() << "on_download_process" << QString::number(percent);
    // Download progress is also shown as a bare number in the status label, while upload progress
    // is only logged.
    statusLabel->setText(QString::number(percent));
}
