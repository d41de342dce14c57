// Firmware update and OTA settings panels.
#include "debugtool.h"

#include <QFile>
#include <QThread>

#include "devicecommands.h"
#include "invokestart.h"
#include "pathtext.h"
#include "qbrivantohttpcmd.h"
#include "qfirmwareupdatethread.h"
#include "userdialogs.h"
#include "workerthread.h"

namespace {
// Timeout in milliseconds for each of the four OTA setter commands.
constexpr quint32 OtaSetterTimeoutMs = 5000;

// The four OTA setters: each sends its field's text and reports the outcome.
struct OtaSetter
{
    quint32 id;
    // Builds the device command from the field's text.
    QString (*command)(const QString &value);
    // Member pointers into the generated Ui class, so one table entry can name any line edit and
    // button. They are applied with ui.* in sendOtaSetter and onOtaSetterReply.
    QLineEdit *Ui::DebugToolClass::*field;
    QPushButton *Ui::DebugToolClass::*button;
    // Marked with QT_TR_NOOP and translated only when shown, through tr in onOtaSetterReply.
    const char *success;
    const char *failure;
};

const OtaSetter OtaSetters[] = {
    {DebugTool::IdOtaServer, DeviceCommand::setUpdateServer, &Ui::DebugToolClass::lineEdit_ota_server,
     &Ui::DebugToolClass::pushButton_set_ota_server, QT_TR_NOOP("OTA server set success"),
     QT_TR_NOOP("set OTA server failed")},
    {DebugTool::IdOtaUpdateTime, DeviceCommand::setSilenceUpdateTime, &Ui::DebugToolClass::lineEdit_ota_update_time,
     &Ui::DebugToolClass::pushButton_set_ota_update_time, QT_TR_NOOP("OTA update time set success"),
     QT_TR_NOOP("set OTA update time failed")},
    {DebugTool::IdOtaWaitIdle, DeviceCommand::setSilenceUpdateWaitIdle,
     &Ui::DebugToolClass::lineEdit_ota_update_wait_idle, &Ui::DebugToolClass::pushButton_set_ota_update_wait_idle,
     QT_TR_NOOP("OTA wait idle set success"), QT_TR_NOOP("set OTA wait idle failed")},
    {DebugTool::IdOtaDelay, DeviceCommand::setSilenceUpdateDelay, &Ui::DebugToolClass::lineEdit_ota_update_delay,
     &Ui::DebugToolClass::pushButton_set_ota_update_delay, QT_TR_NOOP("OTA update delay set success"),
     QT_TR_NOOP("set OTA update delay failed")},
};

// Only the four table ids may be passed. The callers are the four click handlers and
// onOtaSetterReply, which replyHandler reaches only for those ids. Any other id hits
// Q_UNREACHABLE.
const OtaSetter &otaSetter(quint32 id)
{
    for (const OtaSetter &setter : OtaSetters) {
        if (setter.id == id)
            return setter;
    }
    Q_UNREACHABLE();
}
}

void DebugTool::on_pushButton_firmware_browser_clicked()
{
    QString path = userDialogs->getOpenFileName(this, tr("firmware"), firmwarePath,
                                                tr("brivanto firmware(*.*)"));
    if (path.isEmpty())
        return;
    path = slashPath(path);
    ui.lineEdit_firmware_path->setText(path);
    // Remembered as the start location of the next firmware dialog, the auto test browse buttons
    // included.
    firmwarePath = path;
    saveSettings();
}

void DebugTool::on_pushButton_update_firmware_clicked()
{
    const QString path = ui.lineEdit_firmware_path->text();
    // An empty or missing path does nothing, with no message.
    if (path.isEmpty() || !QFile::exists(path))
        return;
    ui.pushButton_update_firmware->setEnabled(false);

    auto *worker = new QFirmwareUpdateThread(path);
    connect(worker, &QFirmwareUpdateThread::update_firmware_progress, this, &DebugTool::update_firmware_progress);
    connect(worker, &QFirmwareUpdateThread::logger, this, &DebugTool::on_logger);
    // Both finished connections are made before invokeStart below, so the end of the thread
    // re-enables the button and leaves runningThreads.
    QThread *thread = startWorkerThread(worker, this);
    connect(thread, &QThread::finished, this, &DebugTool::update_thread_finished);
    connect(thread, &QThread::finished, this, &DebugTool::on_http_requset_thread_finished);
    invokeStart(worker);
    runningThreads.append(thread);
}

void DebugTool::update_firmware_progress(int state, int value)
{
    // The sender is the worker, so its thread() is the update's worker thread.
    QThread *thread = sender() ? sender()->thread() : nullptr;
    // Uploading and Updating only move the progress bar and return. Done, Failed and any unknown
    // state quit the thread, whose finished signal re-enables the update button.
    switch (state) {
    case QFirmwareUpdateThread::StateUploading:
        ui.label_firmware_update_status->setText(tr("Firmware Uploading"));
        ui.progressBar_firmware_update->setValue(value);
        return;
    case QFirmwareUpdateThread::StateUpdating:
        ui.label_firmware_update_status->setText(tr("Firmware Updating"));
        ui.progressBar_firmware_update->setValue(value);
        return;
    case QFirmwareUpdateThread::StateDone:
        ui.label_firmware_update_status->setText(tr("Update Complete!!!"));
        break;
    case QFirmwareUpdateThread::StateFailed:
        // In the Failed state, value carries the failure code instead of a percentage.
        ui.label_firmware_update_status->setText(tr("Update Failed(code:%1)!!!").arg(value));
        break;
    default:
        break;
    }
    if (thread)
        thread->quit();
}

void DebugTool::update_thread_finished()
{
    ui.pushButton_update_firmware->setEnabled(true);
}

void DebugTool::sendOtaSetter(quint32 id)
{
    const OtaSetter &setter = otaSetter(id);
    sendCommand(setter.command((ui.*setter.field)->text()), id, QString(), OtaSetterTimeoutMs);
    (ui.*setter.button)->setEnabled(false);
    saveSettings();
}

void DebugTool::on_pushButton_set_ota_server_clicked()
{
    sendOtaSetter(IdOtaServer);
}

void DebugTool::on_pushButton_set_ota_update_time_clicked()
{
    sendOtaSetter(IdOtaUpdateTime);
}

void DebugTool::on_pushButton_set_ota_update_wait_idle_clicked()
{
    sendOtaSetter(IdOtaWaitIdle);
}

void DebugTool::on_pushButton_set_ota_update_delay_clicked()
{
    sendOtaSetter(IdOtaDelay);
}

void DebugTool::onOtaSetterReply(const DeviceReply &reply)
{
    // reply.id selects the setter, because all four OTA ids route to this one handler.
    const OtaSetter &setter = otaSetter(reply.id);
    if (reply.result == QBrivantoHttpCmd::ResultOk)
        userDialogs->about(this, tr("Success"), tr(setter.success));
    else
        userDialogs->critical(this, tr("Error"), tr(setter.failure));
    (ui.*setter.button)->setEnabled(true);
}
