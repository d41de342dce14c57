// Sending device commands and dispatching their replies.
#include "debugtool.h"

#include <QDebug>
#include <QLabel>
#include <QThread>

#include "devicerequest.h"
#include "logmask.h"
#include "qbrivantohttpcmd.h"

namespace {
constexpr quint32 FetchTimeoutMs = 6000;
}

QBrivantoHttpCmd *DebugTool::sendCommand(const QString &command, quint32 id, const QString &localFile,
                                         quint32 timeoutMs)
{
    return startRequest(deviceCommandUrl(command), id, localFile, timeoutMs);
}

QBrivantoHttpCmd *DebugTool::fetchDeviceFile(const QString &fileName, quint32 id, const QString &localFile)
{
    return startRequest(deviceDataUrl(fileName), id, localFile, FetchTimeoutMs);
}

QBrivantoHttpCmd *DebugTool::startRequest(const QString &url, quint32 id, const QString &localFile,
                                          quint32 timeoutMs)
{
    QThread *thread = nullptr;
    QBrivantoHttpCmd *cmd = startDeviceRequest(this, url, id, timeoutMs, localFile, &thread);
    if (!cmd)
        return nullptr;     // refused: no reply will come for this id
    logThreadRunning(thread);
    runningThreads.append(thread);
    return cmd;
}

void DebugTool::on_request_finished(quint32 id, int networkError, int result, QByteArray body)
{
    Q_UNUSED(networkError);
    if (QObject *cmd = sender())
        cmd->thread()->quit();

    if (id >= IdProbeFirst && id <= IdProbeLast)
        handleProbeReply(id, result, body);

    switch (id) {
    case IdDeviceInfo:
        fillJsonTable(ui.tableWidget_device_info, result, body, true);
        parseDeviceInfo(body);
        ui.pushButton_device_info_read->setEnabled(true);
        break;
    case IdDebugInfo:
        fillJsonTable(ui.tableWidget_debug_info, result, body, true);
        ui.pushButton_debug_info_refresh->setEnabled(true);
        break;
    case IdOtaServer:
    case IdOtaUpdateTime:
    case IdOtaWaitIdle:
    case IdOtaDelay:
        handleOtaSetterReply(id, result);
        break;
    default:
        break;
    }
}

void DebugTool::on_http_requset_thread_finished()
{
    auto *thread = qobject_cast<QThread *>(sender());
    qDebug() << sender() << "quit";
    runningThreads.removeOne(thread);
}

void DebugTool::on_logger(QString source, QString message)
{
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
    statusLabel->setText(QString::number(percent));
}
