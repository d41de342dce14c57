// MCU and shell command panel: shell commands through the command interface
// and the traffic of the MCU simulation link.
#include "debugtool.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <utility>

#include "devicecommands.h"
#include "logview.h"
#include "mcushell.h"
#include "qbrivantohttpcmd.h"
#include "qmcusimulationclient.h"
#include "userdialogs.h"

namespace {
constexpr quint32 ShellTimeoutMs = 5000;
// The lines of a flood reach the view together this often instead of one
// view update each; a person reading the log sees no delay.
constexpr int McuLogBatchMs = 50;

void sendMcuWord(QMcuSimulationClient *client, QLatin1StringView word)
{
    client->send(word.data(), int(word.size()));
}
}

void DebugTool::connectMcuCommandButtons()
{
    const QPushButton *const buttons[] = {
        ui.pushButton_mcu_command_power_off, ui.pushButton_mcu_command_mute, ui.pushButton_mcu_command_unmute,
        ui.pushButton_send_mcu_command,      ui.pushButton_avs_led_tes_11,   ui.pushButton_avs_led_tes_12,
        ui.pushButton_avs_led_tes_13,        ui.pushButton_avs_led_tes_14,   ui.pushButton_avs_led_tes_21,
        ui.pushButton_avs_led_tes_22,        ui.pushButton_avs_led_tes_23,
    };
    for (const QPushButton *button : buttons)
        connect(button, &QPushButton::clicked, this, &DebugTool::on_pushButton_mcu_command_clicked);
}

void DebugTool::on_pushButton_mcu_command_clicked()
{
    const auto *button = qobject_cast<const QAbstractButton *>(sender());
    if (!button)
        return;
    // The word runs inside the device's shell; one that could start another
    // command there is not sent at all.
    const std::optional<QString> shellLine = mcuButtonShellLine(button->text(), ui.lineEdit_mcu_command->text());
    if (!shellLine) {
        userDialogs->critical(this, tr("Error"),
                              tr("The MCU command must be printable ASCII without \", `, $ or \\; nothing was sent"));
        return;
    }
    const QString command = DeviceCommand::customShell(*shellLine);
    qDebug() << command;
    sendCommand(command, IdShellCommand, QString(), ShellTimeoutMs);
}

void DebugTool::onShellCommandReply(const DeviceReply &reply)
{
    if (reply.result != QBrivantoHttpCmd::ResultOk)
        userDialogs->information(this, tr("Error"), tr("Cann't send command, please check network connection"));
    else if (reply.body.contains("unknown command"))
        userDialogs->information(this, tr("Error"), tr("Unknown Command"));
    else
        userDialogs->information(this, tr("Success"), tr("Command have been sent"));
}

void DebugTool::on_pushButton_send_mcu_simulation_command_clicked()
{
    if (!mcuClient)
        return;
    const QByteArray bytes = ui.lineEdit_mcu_simulation_command->text().toLatin1();
    mcuClient->send(bytes.constData(), int(bytes.size()));
}

void DebugTool::on_mcu_simulation_client_response(int code, QVariant value)
{
    // A client already released may still report (a late connect); only the
    // current client speaks for the link.
    if (sender() && sender() != mcuClient)
        return;
    QString text = value.toString();
    text.remove(QLatin1Char('\n'));
    switch (code) {
    case QMcuSimulationClient::Connected:
        ui.groupBox_mcu_simulation_test->setVisible(true);
        ui.pushButton_send_mcu_simulation_command->setEnabled(true);
        ui.textEdit_mcu_simulation_log->clear();
        mcuLogPending.clear();
        if (mcuClient) {
            sendMcuWord(mcuClient, DeviceCommand::McuPlayStatusQuery);
            sendMcuWord(mcuClient, DeviceCommand::McuVolumeQuery);
        }
        break;
    case QMcuSimulationClient::ConnectTimeout:
        ui.groupBox_mcu_simulation_test->setVisible(false);
        qDebug() << "MCU Simulation Client Connect Time Out";
        Q_FALLTHROUGH();
    case QMcuSimulationClient::Disconnected:
        ui.pushButton_send_mcu_simulation_command->setEnabled(false);
        if (mcuClient) {
            mcuClient->deleteLater();
            mcuClient = nullptr;
        }
        break;
    case QMcuSimulationClient::Data:
        queueMcuLogLine(QDateTime::currentDateTime().toString(QStringLiteral("[hh:mm:ss]: ")) + text);
        qDebug() << "MCU Simulation Client:" << text;
        break;
    case QMcuSimulationClient::Message:
        qDebug() << "MCU Simulation Client:" << text;
        break;
    default:
        break;
    }
}

void DebugTool::queueMcuLogLine(const QString &line)
{
    // The view keeps one line over its limit; older lines would go at once.
    if (mcuLogPending.size() > LogViewLineLimit)
        mcuLogPending.removeFirst();
    mcuLogPending.append(line);
    if (!mcuLogShowQueued) {
        mcuLogShowQueued = true;
        QTimer::singleShot(McuLogBatchMs, this, &DebugTool::showMcuLogLines);
    }
}

void DebugTool::showMcuLogLines()
{
    mcuLogShowQueued = false;
    appendLogLines(ui.textEdit_mcu_simulation_log, std::exchange(mcuLogPending, QStringList()));
}
