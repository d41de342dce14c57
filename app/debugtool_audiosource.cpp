// Audio source selection: which signal the device's audio processor puts on
// each capture channel.
#include "debugtool.h"

#include <QSignalBlocker>

#include "audiosource.h"
#include "devicecommands.h"
#include "hextext.h"
#include "qbrivantohttpcmd.h"
#include "userdialogs.h"

namespace {
// Used for both command lines of a source change.
constexpr quint32 SourceTimeoutMs = 5000;

QString cxdishCommand(const QString &line)
{
    // The line's Latin-1 bytes are sent as hex text inside the factory command.
    QByteArray hex;
    toHexString(line.toLatin1(), hex);
    return DeviceCommand::factoryCxdish(hex);
}
}

void DebugTool::on_comboBox_left_channel_currentIndexChanged(int index)
{
    // Each box change sends both current indexes, so the device always gets a full pair.
    setAudioSource(index, ui.comboBox_right_channel->currentIndex());
}

void DebugTool::on_comboBox_right_channel_currentIndexChanged(int index)
{
    setAudioSource(ui.comboBox_left_channel->currentIndex(), index);
}

void DebugTool::on_buttonGroup_audio_select_buttonClicked(int id)
{
    {
        // A preset moves both boxes without their own selections going out.
        const QSignalBlocker left(ui.comboBox_left_channel);
        const QSignalBlocker right(ui.comboBox_right_channel);
        ui.comboBox_left_channel->setCurrentIndex(id);
        ui.comboBox_right_channel->setCurrentIndex(id);
    }
    setAudioSource(id, id);
}

void DebugTool::setAudioSource(int left, int right)
{
    const std::optional<QString> line = channelSelectionLine(left, right);
    // An index outside 0 to 6, such as -1 from an empty box, sends nothing and leaves the controls
    // enabled.
    if (!line)
        return;
    sendCommand(cxdishCommand(*line), IdAudioChannels, QString(), SourceTimeoutMs);
    // The controls stay disabled until the channel reply comes back.
    setAudioSourceControlsEnabled(false);
    sendCxdishValue(0);
}

void DebugTool::sendCxdishValue(int value)
{
    sendCommand(cxdishCommand(cxdishValueLine(value)), IdAudioSource, QString(), SourceTimeoutMs);
}

void DebugTool::setAudioSourceControlsEnabled(bool enabled)
{
    for (QWidget *control : std::initializer_list<QWidget *>{
             ui.radioButton_mic_bypass, ui.radioButton_mic_bypass_2, ui.radioButton_processed,
             ui.radioButton_reference_bypass, ui.comboBox_left_channel, ui.comboBox_right_channel})
        control->setEnabled(enabled);
}

void DebugTool::onAudioChannelsReply(const DeviceReply &reply)
{
    if (reply.result != QBrivantoHttpCmd::ResultOk)
        userDialogs->critical(this, tr("Error"), tr("Cann't set audio record source"));
    // Enabled again whatever the result, so a failed set does not lock the controls.
    setAudioSourceControlsEnabled(true);
}
