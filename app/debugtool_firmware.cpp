// Firmware update and OTA settings panels.
#include "debugtool.h"

#include <QFile>
#include <QThread>

#include "invokestart.h"
#include "qfirmwareupdatethread.h"
#include "userdialogs.h"

namespace {
constexpr quint32 OtaSetterTimeoutMs = 5000;

// States of update_firmware_progress.
enum FirmwareState { StateDone = 0, StateFailed = 2, StateUploading = 3, StateUpdating = 4 };

struct OtaSetterTexts
{
    const char *success;
    const char *failure;
};

OtaSetterTexts otaSetterTexts(quint32 id)
{
    switch (id) {
    case DebugTool::IdOtaServer:
        return {"OTA server set success", "set OTA server failed"};
    case DebugTool::IdOtaUpdateTime:
        return {"OTA update time set success", "set OTA update time failed"};
    case DebugTool::IdOtaWaitIdle:
        return {"OTA wait idle set success", "set OTA wait idle failed"};
    default:
        return {"OTA update delay set success", "set OTA update delay failed"};
    }
}
}

void DebugTool::on_pushButton_firmware_browser_clicked()
{
    QString path = userDialogs->getOpenFileName(this, tr("firmware"), firmwarePath,
                                                tr("brivanto firmware(*.*)"));
    if (path.isEmpty())
        return;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    ui.lineEdit_firmware_path->setText(path);
    firmwarePath = path;
    saveSettings();
}

void DebugTool::on_pushButton_update_firmware_clicked()
{
    const QString path = ui.lineEdit_firmware_path->text();
    if (path.isEmpty() || !QFile::exists(path))
        return;
    ui.pushButton_update_firmware->setEnabled(false);

    auto *worker = new QFirmwareUpdateThread(path);
    auto *thread = new QThread(this);
    worker->moveToThread(thread);
    connect(worker, &QFirmwareUpdateThread::update_firmware_progress, this, &DebugTool::update_firmware_progress);
    connect(thread, &QThread::finished, this, &DebugTool::update_thread_finished);
    connect(worker, &QFirmwareUpdateThread::logger, this, &DebugTool::on_logger);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &DebugTool::on_http_requset_thread_finished);
    thread->start(QThread::InheritPriority);
    invokeStart(worker);
    runningThreads.append(thread);
}

void DebugTool::update_firmware_progress(int state, int value)
{
    QThread *thread = sender() ? sender()->thread() : nullptr;
    switch (state) {
    case StateUploading:
        ui.label_firmware_update_status->setText(tr("Firmware Uploading"));
        ui.progressBar_firmware_update->setValue(value);
        return;
    case StateUpdating:
        ui.label_firmware_update_status->setText(tr("Firmware Updating"));
        ui.progressBar_firmware_update->setValue(value);
        return;
    case StateDone:
        ui.label_firmware_update_status->setText(tr("Update Complete!!!"));
        break;
    case StateFailed:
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

void DebugTool::sendOtaSetter(const QString &commandText, const QString &value, quint32 id, QWidget *button)
{
    sendCommand(commandText.arg(value), id, QString(), OtaSetterTimeoutMs);
    button->setEnabled(false);
    saveSettings();
}

void DebugTool::on_pushButton_set_ota_server_clicked()
{
    sendOtaSetter(QStringLiteral("SetUpdateServer:%1"), ui.lineEdit_ota_server->text(), IdOtaServer,
                  ui.pushButton_set_ota_server);
}

void DebugTool::on_pushButton_set_ota_update_time_clicked()
{
    sendOtaSetter(QStringLiteral("setXoRemoteSilenceUpdateTime:%1"), ui.lineEdit_ota_update_time->text(),
                  IdOtaUpdateTime, ui.pushButton_set_ota_update_time);
}

void DebugTool::on_pushButton_set_ota_update_wait_idle_clicked()
{
    sendOtaSetter(QStringLiteral("setXoRemoteSilenceUpdateWaitIdle:%1"), ui.lineEdit_ota_update_wait_idle->text(),
                  IdOtaWaitIdle, ui.pushButton_set_ota_update_wait_idle);
}

void DebugTool::on_pushButton_set_ota_update_delay_clicked()
{
    sendOtaSetter(QStringLiteral("setXoRemoteSilenceUpdateDelay:%1"), ui.lineEdit_ota_update_delay->text(),
                  IdOtaDelay, ui.pushButton_set_ota_update_delay);
}

void DebugTool::handleOtaSetterReply(quint32 id, int result)
{
    const OtaSetterTexts texts = otaSetterTexts(id);
    if (result == 0)
        userDialogs->about(this, tr("Success"), tr(texts.success));
    else
        userDialogs->critical(this, tr("Error"), tr(texts.failure));

    QWidget *button = nullptr;
    switch (id) {
    case IdOtaServer:
        button = ui.pushButton_set_ota_server;
        break;
    case IdOtaUpdateTime:
        button = ui.pushButton_set_ota_update_time;
        break;
    case IdOtaWaitIdle:
        button = ui.pushButton_set_ota_update_wait_idle;
        break;
    default:
        button = ui.pushButton_set_ota_update_delay;
        break;
    }
    button->setEnabled(true);
}
