// Device recording: the device records into a file of its own, which is
// downloaded afterwards when the recording was made in local mode.
#include "debugtool.h"

#include <QLabel>
#include <QTemporaryFile>

#include <utility>

#include "devicecommands.h"
#include "globalvalue.h"
#include "qbrivantohttpcmd.h"
#include "recordpaths.h"
#include "userdialogs.h"

namespace {
constexpr quint32 RecordCommandTimeoutMs = 5000;
constexpr int LocalModeId = 0;
constexpr int SdCardModeId = 1;
const QLatin1String StartCaption("start record");
const QLatin1String StopCaption("stop record");
// Devices of this hardware record raw PCM instead of a WAV file.
const QLatin1String PcmHardware("AmlogicA113");
}

void DebugTool::on_pushButton_record_start_clicked()
{
    if (ui.pushButton_record_start->text() == StartCaption) {
        startDeviceRecording();
        return;
    }
    sendCommand(DeviceCommand::RecordFileStop, IdRecordStop, QString(), RecordCommandTimeoutMs);
    ui.pushButton_record_start->setEnabled(false);
}

void DebugTool::startDeviceRecording()
{
    const QString channelCount = ui.lineEdit_record_channel_count->text();
    const QString maxLength = ui.lineEdit_record_max_length->text();
    if (channelCount.isEmpty() || maxLength.isEmpty())
        return;
    const int mode = ui.buttonGroup_record_path->checkedId();
    // An empty folder would put the download at the file-system root.
    if (mode == LocalModeId && ui.lineEdit_local_path->text().isEmpty()) {
        userDialogs->critical(this, tr("Error"), tr("Please select the folder to save record file"));
        return;
    }
    ui.pushButton_record_start->setEnabled(false);
    const QString devicePath =
        mode == SdCardModeId ? ui.lineEdit_remote_sdcard_path->text() : QString(DevicePath::LocalRecordTarget);
    deviceRecordStartedLocal = mode == LocalModeId;
    sendCommand(DeviceCommand::recordFileStart(devicePath, maxLength, channelCount), IdRecordStart, QString(),
                RecordCommandTimeoutMs);
}

void DebugTool::onRecordStartReply(const DeviceReply &reply)
{
    if (reply.result == QBrivantoHttpCmd::ResultOk)
        ui.pushButton_record_start->setText(StopCaption);
    ui.pushButton_record_start->setEnabled(true);
}

void DebugTool::onRecordStopReply(const DeviceReply &reply)
{
    // Only a recording made in local mode is fetched: one made on the SD
    // card would bring a stale device file in as new.
    if (reply.result != QBrivantoHttpCmd::ResultOk || ui.buttonGroup_record_path->checkedId() != LocalModeId
        || !deviceRecordStartedLocal) {
        endDeviceRecording();
        return;
    }
    const QString typed = ui.lineEdit_local_path->text();
    if (typed.isEmpty()) {
        userDialogs->critical(this, tr("Error"), tr("Please select the folder to save record file"));
        endDeviceRecording();
        return;
    }
    const QString folder =
        recordFolder(typed, getGlobalValue(KeyProject).toString(), getGlobalValue(KeyMcuVersion).toString());
    // A folder that cannot be made shows as a file that cannot be opened.
    ensureParentDir(folder);
    statusLabel->clear();
    const bool pcm = getGlobalValue(KeyHardware).toString() == PcmHardware;
    deviceRecordFile = makeTimestampedName(folder, pcm ? QStringLiteral("pcm") : QStringLiteral("wav"));
    deviceRecordDownload = fetchDeviceFileBeside(pcm ? DevicePath::RecordPcmFile : DevicePath::RecordWavFile,
                                                 IdRecordFetch, deviceRecordFile);
    if (!deviceRecordDownload) {
        userDialogs->critical(this, tr("Error"), tr("Cann't open %1").arg(deviceRecordFile));
        endDeviceRecording();
    }
}

void DebugTool::onRecordFetchReply(const DeviceReply &reply)
{
    // Removed when this returns unless it became the recording: what a failed
    // download left is no recording.
    const std::unique_ptr<QTemporaryFile> download = std::move(deviceRecordDownload);
    const QString target = std::exchange(deviceRecordFile, QString());
    // A rename never replaces: a file that took the name meanwhile stays.
    if (reply.result == QBrivantoHttpCmd::ResultOk && download && download->rename(target)) {
        download->setAutoRemove(false);
        userDialogs->about(this, tr("Success"), tr("record file save to %1").arg(target));
    } else if (QBrivantoHttpCmd::isNotFound(reply.result, reply.networkError)) {
        userDialogs->critical(this, tr("Error"), tr("Device don't have the record file"));
    } else {
        userDialogs->critical(this, tr("Error"), tr("Cann't download the record file"));
    }
    endDeviceRecording();
}

void DebugTool::endDeviceRecording()
{
    ui.pushButton_record_start->setText(StartCaption);
    ui.pushButton_record_start->setEnabled(true);
}

void DebugTool::on_pushButton_local_path_browser_clicked()
{
    chooseFolder(ui.lineEdit_local_path, recordDir);
}
