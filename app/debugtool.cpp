#include "debugtool.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QSettings>
#include <QStatusBar>
#include <QThread>

#include "clientcertificates.h"
#include "globalvalue.h"
#include "qmcusimulationclient.h"
#include "userdialogs.h"

namespace {
const char VersionText[] = "0.0.23";
const char SettingsFile[] = "setting.ini";
// The address the device answers on in its own access-point mode.
const char DefaultDeviceAddress[] = "10.10.10.254";
const char ActionProperty[] = "action";
const char PageProperty[] = "name";
// A thread that ignores quit() for this long is left to finish on its own
// rather than holding the program open forever.
constexpr unsigned long ShutdownWaitMs = 10000;

void stopThread(QThread *thread)
{
    thread->quit();
    if (thread->wait(ShutdownWaitMs))
        return;
    qWarning() << "DebugTool: thread" << thread << "did not end; leaving it to finish on its own";
    thread->setParent(nullptr);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}
}

DebugTool::DebugTool(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , userDialogs(std::make_unique<UserDialogs>())
{
    ui.setupUi(this);
    loadSettings();
    setWindowTitle(tr("Brivanto Debug Tool (Version:%1)").arg(QLatin1String(VersionText)));
    buildMenus();
    buildStatusBar();

    ui.lineEdit_device_ipaddress->setText(deviceAddress);
    ui.lineEdit_local_path->setText(recordDir);
    ui.lineEdit_firmware_path->setText(firmwarePath);
    ui.lineEdit_record_server_path->setText(clientRecordDir);
    ui.lineEdit_http_server_root_path->setText(docRootPath);

    setGlobalValue(KeyDeviceAddress, ui.lineEdit_device_ipaddress->text());

    loadManufactureCommands();
    setupInfoTable(ui.tableWidget_device_info);
    setupInfoTable(ui.tableWidget_debug_info);
    setupWifiTable();

    numberRadioButtons();

    ui.checkBox_use_http->setChecked(false);
    ui.checkBox_use_http->setVisible(false);
    setGlobalValue(KeyUseHttp, false);

    for (QWidget *page : {ui.tab_manufacture, ui.tab_record, ui.tab_auto_ota})
        on_tabWidget_tabCloseRequested(ui.tabWidget->indexOf(page));

    connectMcuCommandButtons();
    ui.horizontalSlider->installEventFilter(this);
}

DebugTool::~DebugTool()
{
    stopFileServer();
    while (!runningThreads.isEmpty())
        stopThread(runningThreads.takeFirst());
    if (autoTestThread && autoTestThread->isRunning())
        stopThread(autoTestThread);
    closeFileListWindow();
    delete mcuClient;
}

void DebugTool::setDialogs(std::unique_ptr<UserDialogs> dialogs)
{
    userDialogs = std::move(dialogs);
}

void DebugTool::buildMenus()
{
    auto *quit = new QAction(tr("Quit(&Q)"), this);
    connect(quit, &QAction::triggered, this, &DebugTool::on_menu_quit_trigger);
    menuBar()->addAction(quit);

    // Parented to the window so it goes with it.
    auto *view = new QMenu(tr("View(&V)"), this);
    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        QWidget *page = ui.tabWidget->widget(i);
        if (page == ui.tab_common)
            continue;
        auto *action = new QAction(ui.tabWidget->tabText(i), view);
        action->setCheckable(true);
        action->setChecked(true);
        action->setProperty(PageProperty, QVariant::fromValue<QObject *>(page));
        page->setProperty(ActionProperty, QVariant::fromValue<QObject *>(action));
        connect(action, &QAction::triggered, this, &DebugTool::on_menu_view_trigger);
        view->addAction(action);
    }
    menuBar()->addMenu(view);
}

void DebugTool::buildStatusBar()
{
    statusLabel = new QLabel(this);
    statusLabel->setFont(font());
    statusLabel->setMinimumSize(statusLabel->sizeHint());
    statusLabel->setAlignment(Qt::AlignHCenter);
    statusBar()->addWidget(statusLabel, 0);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item{border: 1px}"));
}

void DebugTool::numberRadioButtons()
{
    ui.buttonGroup_record_path->setId(ui.radioButton_record_local, 0);
    ui.buttonGroup_record_path->setId(ui.radioButton_sdcard_path, 1);
    ui.radioButton_record_local->setChecked(true);
    on_buttonGroup_record_path_buttonClicked(0);

    ui.buttonGroup_audio_select->setId(ui.radioButton_processed, 0);
    ui.buttonGroup_audio_select->setId(ui.radioButton_mic_bypass, 1);
    ui.buttonGroup_audio_select->setId(ui.radioButton_reference_bypass, 2);
    ui.buttonGroup_audio_select->setId(ui.radioButton_mic_bypass_2, 3);
    ui.radioButton_processed->setChecked(true);

    // Qt 6 has no buttonClicked(int), so the form does not find these two by
    // name; connect the same slots, by name, to idClicked(int).
    const QMetaMethod idClicked = QMetaMethod::fromSignal(&QButtonGroup::idClicked);
    const auto slot = [this](const char *signature) {
        return metaObject()->method(metaObject()->indexOfSlot(signature));
    };
    connect(ui.buttonGroup_record_path, idClicked, this, slot("on_buttonGroup_record_path_buttonClicked(int)"));
    connect(ui.buttonGroup_audio_select, idClicked, this, slot("on_buttonGroup_audio_select_buttonClicked(int)"));
}

void DebugTool::on_buttonGroup_record_path_buttonClicked(int id)
{
    const bool local = id == 0;
    ui.lineEdit_local_path->setEnabled(local);
    ui.pushButton_local_path_browser->setEnabled(local);
    ui.lineEdit_remote_sdcard_path->setEnabled(!local);
}

void DebugTool::on_tabWidget_tabCloseRequested(int index)
{
    if (index < 0)
        return;
    QWidget *page = ui.tabWidget->widget(index);
    if (!page)
        return;
    const QVariant action = page->property(ActionProperty);
    if (!action.isValid())
        return;
    if (auto *a = qobject_cast<QAction *>(action.value<QObject *>()))
        a->setChecked(false);
    ui.tabWidget->removeTab(index);
}

void DebugTool::on_menu_view_trigger()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QVariant name = action->property(PageProperty);
    if (!name.isValid())
        return;
    auto *page = qobject_cast<QWidget *>(name.value<QObject *>());
    if (!page)
        return;
    if (action->isChecked()) {
        const int index = ui.tabWidget->addTab(page, action->text());
        ui.tabWidget->setCurrentIndex(index);
    } else {
        ui.tabWidget->removeTab(ui.tabWidget->indexOf(page));
    }
}

void DebugTool::on_menu_quit_trigger()
{
    close();
}

void DebugTool::closeEvent(QCloseEvent *event)
{
    const auto answer = userDialogs->question(this, tr("Close?"), tr("Are you sure to close?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

void DebugTool::loadSettings()
{
    QSettings settings(QString::fromLatin1(SettingsFile), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("common"));
    deviceAddress = settings.value(QStringLiteral("ip"), QString::fromLatin1(DefaultDeviceAddress)).toString();
    firmwarePath = settings.value(QStringLiteral("firmware"), QStringLiteral("R:/")).toString();
    syslogDir = settings.value(QStringLiteral("syslog"), QStringLiteral("R:/syslog")).toString();
    recordDir = settings.value(QStringLiteral("record"), QStringLiteral("R:/PCM")).toString();
    clientRecordDir = settings.value(QStringLiteral("client"), QStringLiteral("R:/PCM")).toString();
    settings.endGroup();

    settings.beginGroup(QStringLiteral("docroot"));
    docRootPath = settings.value(QStringLiteral("path"), QStringLiteral("R:/share")).toString();
    docRootPort = settings.value(QStringLiteral("port"), 80).toUInt();
    settings.endGroup();

    settings.beginGroup(QStringLiteral("OTA"));
    const auto text = [&settings](const char *key) { return settings.value(QLatin1String(key)).toString(); };
    ui.lineEdit_ota_server->setText(text("server"));
    ui.lineEdit_ota_update_time->setText(text("updateTime"));
    ui.lineEdit_ota_update_wait_idle->setText(text("updateWaitIdle"));
    ui.lineEdit_ota_update_delay->setText(text("updateDelay"));
    ui.lineEdit_auto_ota_server->setText(text("auto server"));
    ui.lineEdit_firmware_path_1->setText(text("firmware"));
    ui.lineEdit_rootfs_path->setText(text("rootfs"));
    ui.lineEdit_mcu_firmware_path->setText(text("mcu"));
    ui.lineEdit_dsp_firmware_path->setText(text("dsp"));
    ui.lineEdit_firmware_version->setText(text("ver0"));
    ui.lineEdit_mcu_version->setText(text("ver1"));
    ui.lineEdit_dsp_version->setText(text("ver2"));
    settings.endGroup();

    // Installation material, read only: the program never writes these keys.
    settings.beginGroup(QStringLiteral("ssl"));
    ClientCertificateFiles files;
    for (int set = 0; set < 2; ++set) {
        files.certificate[set] = settings.value(QStringLiteral("client%1Cert").arg(set)).toString();
        files.privateKey[set] = settings.value(QStringLiteral("client%1Key").arg(set)).toString();
    }
    files.deviceCaFile = settings.value(QStringLiteral("deviceCaFile")).toString();
    settings.endGroup();
    setClientCertificateFiles(files);
}

void DebugTool::saveSettings()
{
    QSettings settings(QString::fromLatin1(SettingsFile), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("common"));
    settings.setValue(QStringLiteral("ip"), deviceAddress);
    settings.setValue(QStringLiteral("firmware"), firmwarePath);
    settings.setValue(QStringLiteral("syslog"), syslogDir);
    settings.setValue(QStringLiteral("record"), recordDir);
    settings.setValue(QStringLiteral("client"), clientRecordDir);
    settings.endGroup();

    // "port" is only ever set by hand.
    settings.beginGroup(QStringLiteral("docroot"));
    settings.setValue(QStringLiteral("path"), docRootPath);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("OTA"));
    settings.setValue(QStringLiteral("server"), ui.lineEdit_ota_server->text());
    settings.setValue(QStringLiteral("updateTime"), ui.lineEdit_ota_update_time->text());
    settings.setValue(QStringLiteral("updateWaitIdle"), ui.lineEdit_ota_update_wait_idle->text());
    settings.setValue(QStringLiteral("updateDelay"), ui.lineEdit_ota_update_delay->text());
    settings.setValue(QStringLiteral("auto server"), ui.lineEdit_auto_ota_server->text());
    settings.setValue(QStringLiteral("firmware"), ui.lineEdit_firmware_path_1->text());
    settings.setValue(QStringLiteral("rootfs"), ui.lineEdit_rootfs_path->text());
    settings.setValue(QStringLiteral("mcu"), ui.lineEdit_mcu_firmware_path->text());
    settings.setValue(QStringLiteral("dsp"), ui.lineEdit_dsp_firmware_path->text());
    settings.setValue(QStringLiteral("ver0"), ui.lineEdit_firmware_version->text());
    settings.setValue(QStringLiteral("ver1"), ui.lineEdit_mcu_version->text());
    settings.setValue(QStringLiteral("ver2"), ui.lineEdit_dsp_version->text());
    settings.endGroup();
}

bool DebugTool::ensureParentDir(const QString &filePath)
{
    const int slash = filePath.lastIndexOf(QLatin1Char('/'));
    // A bare file name lives in the working directory, which exists.
    if (slash < 0)
        return true;
    const QString dir = filePath.left(slash);
    if (dir.isEmpty() || QDir(dir).exists())
        return true;
    return QDir().mkpath(dir);
}

bool DebugTool::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}
