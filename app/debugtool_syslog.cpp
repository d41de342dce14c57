// System log download and unscrambling.
#include "debugtool.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTime>

#include <utility>

#include "devicecommands.h"
#include "globalvalue.h"
#include "pathtext.h"
#include "qbrivantohttpcmd.h"
#include "syslogcipher.h"
#include "syslognames.h"
#include "userdialogs.h"

namespace {
constexpr quint32 SyslogPrepareTimeoutMs = 5000;
const char DefaultLogName[] = "/sys.log";
}

bool DebugTool::systemLogKeyUsable()
{
    if (readSystemLogKey())
        return true;
    userDialogs->critical(this, tr("Error"),
                          tr("The system log key is missing or is not 14 ASCII letters: "
                             "set systemLogKey in group [syslog] of setting.ini"));
    return false;
}

DebugTool::UnscrambleResult DebugTool::unscrambleLog(const QString &source, const QString &target)
{
    const std::optional<QByteArray> key = readSystemLogKey();
    if (!key)
        return UnscrambleResult::NoKey;
    // A FIFO would block the open, a device never end: regular files only.
    QFile in(source);
    if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return UnscrambleResult::SourceUnreadable;
    // The rename at the end would replace a FIFO, a device or a link to one.
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && !targetInfo.isFile())
        return UnscrambleResult::TargetUnwritable;
    // Written beside the target and renamed over it at the end, so the source
    // may be the target and a failure leaves the target as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return UnscrambleResult::TargetUnwritable;

    QByteArray block(LogBlockBytes, Qt::Uninitialized);
    for (;;) {
        // Whole blocks only: the key stream restarts at every block boundary.
        qsizetype filled = 0;
        while (filled < LogBlockBytes) {
            const qint64 read = in.read(block.data() + filled, LogBlockBytes - filled);
            if (read < 0) {
                out.cancelWriting();
                return UnscrambleResult::SourceUnreadable;
            }
            if (read == 0)
                break;
            filled += read;
        }
        if (filled == 0)
            break;
        const std::optional<QByteArray> plain = rc4Blocks(QByteArrayView(block.constData(), filled), *key);
        if (!plain || out.write(*plain) != plain->size()) {
            out.cancelWriting();
            return UnscrambleResult::TargetUnwritable;
        }
        if (filled < LogBlockBytes)
            break;
    }
    // Closed before the rename: the source may be the target, and not every
    // system lets an open file be replaced.
    in.close();
    return out.commit() ? UnscrambleResult::Done : UnscrambleResult::TargetUnwritable;
}

void DebugTool::reportUnscramble(UnscrambleResult result, const QString &source, const QString &target,
                                 const QString &successTitle, const QString &successText)
{
    switch (result) {
    case UnscrambleResult::Done:
        userDialogs->about(this, successTitle, successText);
        break;
    case UnscrambleResult::NoKey:
        systemLogKeyUsable();
        break;
    case UnscrambleResult::SourceUnreadable:
        userDialogs->critical(this, tr("Error"), tr("cann't read %1").arg(source));
        break;
    case UnscrambleResult::TargetUnwritable:
        userDialogs->critical(this, tr("Error"), tr("cann't write to %1").arg(target));
        break;
    }
}

void DebugTool::on_pushButton_download_syslog_clicked()
{
    if (!systemLogKeyUsable())
        return;
    sendCommand(DeviceCommand::GetSysLog, IdSyslogPrepare, QString(), SyslogPrepareTimeoutMs);
    ui.pushButton_download_syslog->setEnabled(false);
}

void DebugTool::onSyslogPrepareReply(const DeviceReply &reply)
{
    if (reply.result != QBrivantoHttpCmd::ResultOk) {
        userDialogs->critical(this, tr("Error"), tr("cann't download system log"));
        ui.pushButton_download_syslog->setEnabled(true);
        return;
    }
    const QString proposed = downloadedLogName(syslogDir, getGlobalValue(KeyProject).toString(),
                                               getGlobalValue(KeyFirmware).toString(), QTime::currentTime());
    QString chosen = userDialogs->getSaveFileName(this, tr("Save system log"), proposed, tr("Log File(*.log)"));
    if (chosen.isEmpty()) {
        ui.pushButton_download_syslog->setEnabled(true);
        return;
    }
    chosen = slashPath(chosen);
    statusLabel->clear();

    // The fetch empties its file at once and keeps whatever arrives, a 404
    // page or a cut-off log included; only a complete log reaches the chosen
    // file.
    std::unique_ptr<QTemporaryFile> download = fetchDeviceFileBeside(DeviceFile::SystemLog, IdSyslogFetch, chosen);
    syslogDir = logFolder(chosen);
    saveSettings();
    if (!download) {
        userDialogs->critical(this, tr("Error"), tr("cann't write to %1").arg(chosen));
        ui.pushButton_download_syslog->setEnabled(true);
        return;
    }
    syslogTarget = chosen;
    syslogDownload = std::move(download);
}

void DebugTool::onSyslogFetchReply(const DeviceReply &reply)
{
    // Removed when this returns, whatever came of the download.
    const std::unique_ptr<QTemporaryFile> download = std::move(syslogDownload);
    const QString target = std::exchange(syslogTarget, QString());
    if (download) {
        if (reply.result == QBrivantoHttpCmd::ResultOk) {
            reportUnscramble(unscrambleLog(download->fileName(), target), download->fileName(), target,
                             tr("Success"), tr("download system log to %1").arg(target));
        } else if (QBrivantoHttpCmd::isNotFound(reply.result, reply.networkError)) {
            userDialogs->critical(this, tr("Error"), tr("Device don't have system log file"));
        } else {
            userDialogs->critical(this, tr("Error"), tr("cann't download system log"));
        }
    }
    ui.pushButton_download_syslog->setEnabled(true);
}

void DebugTool::on_pushButton_decode_systemlog_clicked()
{
    if (!systemLogKeyUsable())
        return;
    QString source = userDialogs->getOpenFileName(this, tr("System log"), syslogDir + QLatin1String(DefaultLogName),
                                                  tr("Brivanto System Log(*.log)"));
    if (source.isEmpty())
        return;
    source = slashPath(source);
    syslogDir = logFolder(source);
    saveSettings();

    QString target =
        userDialogs->getSaveFileName(this, tr("Save system log"), decodedLogName(source), tr("Log File(*.log)"));
    if (target.isEmpty())
        return;
    target = slashPath(target);
    reportUnscramble(unscrambleLog(source, target), source, target, tr("Tips"), tr("Decode Complete"));
}
