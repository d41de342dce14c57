/*
 * Builds the tool's main window: the constructor fills the form from remembered values, adds the
 * Quit action and View menu, prepares the tables and hides three pages; the destructor winds down
 * recordings, the file server, the player monitor and worker threads. Remembered values come from
 * one SettingRow table that loadSettings and saveSettings walk alike, each row tied to a window
 * member or a form field. Each hideable page and its View action point at each other through
 * dynamic properties, so closing a tab unchecks its action and checking it adds the page back.
 * Closing asks for confirmation through UserDialogs.
 */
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
#include <QTemporaryFile>
#include <QThread>

#include <utility>

#include "clientcertificates.h"
#include "globalvalue.h"
#include "httpserversettings.h"
#include "pathtext.h"
#include "qfilelistwidget.h"
#include "qmcusimulationclient.h"
#include "syslogcipher.h"
#include "qplayermonitorobject.h"
#include "settingsfile.h"
#include "userdialogs.h"
#include "workerthread.h"

namespace {
const char VersionText[] = "0.0.23";
// The address the device answers on in its own access-point mode.
const char DefaultDeviceAddress[] = "10.10.10.254";
const char ActionProperty[] = "action";
const char PageProperty[] = "name";
// A thread that ignores quit() for this long is left to finish on its own
// rather than holding the program open forever.
constexpr unsigned long ShutdownWaitMs = 10000;
constexpr int StatusMessageMs = 15000;
}

DebugTool::DebugTool(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , userDialogs(std::make_unique<UserDialogs>())
{
    // The form must exist before loadSettings, which writes some remembered values straight into
    // its line edits.
    ui.setupUi(this);
    loadSettings();
    setWindowTitle(tr("Brivanto Debug Tool (Version:%1)").arg(QLatin1String(VersionText)));
    buildMenus();
    buildStatusBar();

    // These copy the members loadSettings has just filled, so they must come after it.
    ui.lineEdit_device_ipaddress->setText(deviceAddress);
    ui.lineEdit_local_path->setText(recordDir);
    ui.lineEdit_firmware_path->setText(firmwarePath);
    ui.lineEdit_record_server_path->setText(clientRecordDir);
    ui.lineEdit_http_server_root_path->setText(docRootPath);

    setGlobalValue(KeyDeviceAddress, ui.lineEdit_device_ipaddress->text());

    loadManufactureCommands();
    setupManufactureTable();
    setupInfoTable(ui.tableWidget_device_info);
    setupInfoTable(ui.tableWidget_debug_info);
    setupWifiTable();
    setupWifiMenu();

    numberRadioButtons();

    // The HTTP choice is forced off and hidden, and the shared flag is set to match.
    ui.checkBox_use_http->setChecked(false);
    ui.checkBox_use_http->setVisible(false);
    setGlobalValue(KeyUseHttp, false);

    // Going through the close slot rather than removeTab also unchecks each page's View action, so
    // these three pages start hidden but can be brought back from the menu; it relies on
    // buildMenus having set the action property.
    for (QWidget *page : {ui.tab_manufacture, ui.tab_record, ui.tab_auto_ota})
        on_tabWidget_tabCloseRequested(ui.tabWidget->indexOf(page));

    connectMcuCommandButtons();
    ui.horizontalSlider->installEventFilter(this);
}

DebugTool::~DebugTool()
{
    endStreamRecordingAtExit();
    stopFileServer();
    // The monitor ends its own thread and request first, and goes with the
    // ones stopped before whose last reports never came in.
    stopPlayerMonitor();
    // std::exchange empties the member before the deletes, so the list never holds deleted
    // pointers.
    qDeleteAll(std::exchange(stoppedMonitors, {}));
    QList<QThread *> threads;
    // The member is emptied first, so runningThreads is not read while its threads are being
    // stopped; the auto-test thread is added only while it still runs.
    threads.swap(runningThreads);
    if (autoTestThread && autoTestThread->isRunning())
        threads.append(autoTestThread);
    stopThreads(threads, ShutdownWaitMs);
    closeFileListWindow();
    delete mcuClient;
}

void DebugTool::setDialogs(std::unique_ptr<UserDialogs> dialogs)
{
    // The file list window keeps a raw pointer to the dialogs object, and the old object is
    // destroyed here, so the window must be pointed at the new one.
    userDialogs = std::move(dialogs);
    if (fileListWindow)
        fileListWindow->setDialogs(userDialogs.get());
}

void DebugTool::buildMenus()
{
    auto *quit = new QAction(tr("Quit(&Q)"), this);
    connect(quit, &QAction::triggered, this, &DebugTool::on_menu_quit_trigger);
    menuBar()->addAction(quit);

    // Parented to the window so it goes with it.
    auto *view = new QMenu(tr("View(&V)"), this);
    // Runs before the constructor hides any page, so every tab of the form except the common one
    // gets a checked action.
    for (int i = 0; i < ui.tabWidget->count(); ++i) {
        QWidget *page = ui.tabWidget->widget(i);
        if (page == ui.tab_common)
            continue;
        auto *action = new QAction(ui.tabWidget->tabText(i), view);
        action->setCheckable(true);
        action->setChecked(true);
        // Both ends are stored as QObject pointers; the common tab gets no action property, which
        // later keeps it from being closed.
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
    // Sized from its hint while still empty.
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
    // setChecked emits no click, so the slot is called by hand to set which path fields are
    // enabled.
    on_buttonGroup_record_path_buttonClicked(0);

    ui.buttonGroup_audio_select->setId(ui.radioButton_processed, 0);
    ui.buttonGroup_audio_select->setId(ui.radioButton_mic_bypass, 1);
    ui.buttonGroup_audio_select->setId(ui.radioButton_reference_bypass, 2);
    ui.buttonGroup_audio_select->setId(ui.radioButton_mic_bypass_2, 3);
    // Only the button is checked; no audio-source command goes out until a click.
    ui.radioButton_processed->setChecked(true);

    // Qt 6 has no buttonClicked(int), so the form does not find these two by
    // name; connect the same slots, by name, to idClicked(int).
    const QMetaMethod idClicked = QMetaMethod::fromSignal(&QButtonGroup::idClicked);
    const auto slot = [this](const char *signature) {
        // indexOfSlot gives -1 for an unknown signature, and the resulting invalid method makes
        // the connect fail.
        return metaObject()->method(metaObject()->indexOfSlot(signature));
    };
    connect(ui.buttonGroup_record_path, idClicked, this, slot("on_buttonGroup_record_path_buttonClicked(int)"));
    connect(ui.buttonGroup_audio_select, idClicked, this, slot("on_buttonGroup_audio_select_buttonClicked(int)"));
}

void DebugTool::on_buttonGroup_record_path_buttonClicked(int id)
{
    // Id 0 is the local folder; any other id enables the SD card path instead.
    const bool local = id == 0;
    ui.lineEdit_local_path->setEnabled(local);
    ui.pushButton_local_path_browser->setEnabled(local);
    ui.lineEdit_remote_sdcard_path->setEnabled(!local);
}

void DebugTool::on_tabWidget_tabCloseRequested(int index)
{
    // indexOf gives -1 for a page that is not in the widget, for example one already closed.
    if (index < 0)
        return;
    QWidget *page = ui.tabWidget->widget(index);
    if (!page)
        return;
    const QVariant action = page->property(ActionProperty);
    // Pages without an action, the common tab here, are never removed.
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
        // The page goes back at the end of the tab row, not at its old place, and is brought to
        // the front.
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
    // Every way of closing, the Quit action included, passes through this question; ignoring the
    // event keeps the window open.
    const auto answer = userDialogs->question(this, tr("Close?"), tr("Are you sure to close?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

// One remembered value: a member of the window or the text of a form field.
struct DebugTool::SettingRow
{
    const char *group;
    const char *key;
    const char *defaultValue;
    // A row sets either member, a pointer to one of the window's QString members, or field, a
    // pointer to a line edit of the form; the other is null.
    QString DebugTool::*member;
    QLineEdit *Ui::DebugToolClass::*field;
    // A folder's default is its name, placed by defaultFolder().
    bool folder = false;
};

const QList<DebugTool::SettingRow> &DebugTool::settingRows()
{
    using Form = Ui::DebugToolClass;
    // Built once; load and save walk it in the same order. The two "firmware" keys differ by
    // group, one a window member and one the OTA page's field.
    static const QList<SettingRow> rows = {
        {CommonGroup, "ip", DefaultDeviceAddress, &DebugTool::deviceAddress, nullptr},
        {CommonGroup, "firmware", "", &DebugTool::firmwarePath, nullptr, true},
        {CommonGroup, "syslog", "syslog", &DebugTool::syslogDir, nullptr, true},
        {CommonGroup, "record", "PCM", &DebugTool::recordDir, nullptr, true},
        {CommonGroup, "client", "PCM", &DebugTool::clientRecordDir, nullptr, true},
        {ServerGroup, "path", "share", &DebugTool::docRootPath, nullptr, true},
        {OtaGroup, "server", "", nullptr, &Form::lineEdit_ota_server},
        {OtaGroup, "updateTime", "", nullptr, &Form::lineEdit_ota_update_time},
        {OtaGroup, "updateWaitIdle", "", nullptr, &Form::lineEdit_ota_update_wait_idle},
        {OtaGroup, "updateDelay", "", nullptr, &Form::lineEdit_ota_update_delay},
        {OtaGroup, "auto server", "", nullptr, &Form::lineEdit_auto_ota_server},
        {OtaGroup, "firmware", "", nullptr, &Form::lineEdit_firmware_path_1},
        {OtaGroup, "rootfs", "", nullptr, &Form::lineEdit_rootfs_path},
        {OtaGroup, "mcu", "", nullptr, &Form::lineEdit_mcu_firmware_path},
        {OtaGroup, "dsp", "", nullptr, &Form::lineEdit_dsp_firmware_path},
        {OtaGroup, "ver0", "", nullptr, &Form::lineEdit_firmware_version},
        {OtaGroup, "ver1", "", nullptr, &Form::lineEdit_mcu_version},
        {OtaGroup, "ver2", "", nullptr, &Form::lineEdit_dsp_version},
    };
    return rows;
}

namespace {
QString settingKey(const char *group, const char *key)
{
    // The "group/key" path QSettings uses for a key inside a group.
    return QLatin1String(group) + QLatin1Char('/') + QLatin1String(key);
}

// The folders live on drive R: where there are drive letters, and under
// the user's home folder where there are none: "R:" there would be a
// folder of that name in the working folder.
QString defaultFolder(const char *name)
{
#ifdef Q_OS_WIN
    return QLatin1String("R:/") + QLatin1String(name);
#else
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(name));
#endif
}

// Installation material, read only: the program never writes these keys.
ClientCertificateFiles readClientCertificateFiles(const QSettings &settings)
{
    ClientCertificateFiles files;
    for (int set = 0; set < ClientCertificateSetCount; ++set) {
        // arg fills the set number into the key, so set 1 reads "client1Cert" and "client1Key" in
        // SslGroup.
        files.certificate[set] = settings.value(settingKey(SslGroup, "client%1Cert").arg(set)).toString();
        files.privateKey[set] = settings.value(settingKey(SslGroup, "client%1Key").arg(set)).toString();
    }
    files.deviceCaFile = settings.value(settingKey(SslGroup, "deviceCaFile")).toString();
    return files;
}
}

void DebugTool::loadSettings()
{
    QSettings settings(QString::fromLatin1(SettingsFile), QSettings::IniFormat);
    for (const SettingRow &row : settingRows()) {
        // A folder row's default is a path built from its name, another row's default is the text
        // itself; either is used only when the key is absent.
        const QString fallback = row.folder ? defaultFolder(row.defaultValue) : QString::fromLatin1(row.defaultValue);
        const QString value = settings.value(settingKey(row.group, row.key), fallback).toString();
        if (row.member)
            this->*row.member = value;
        else
            (ui.*row.field)->setText(value);
    }
    // Only ever set by hand, so it is read here and never saved.
    settings.beginGroup(QLatin1String(ServerGroup));
    docRootPort = quint32(kelvrast::HttpServerSettings::portFromSettings(settings));
    settings.endGroup();
    setClientCertificateFiles(readClientCertificateFiles(settings));
}

void DebugTool::saveSettings()
{
    QSettings settings(QString::fromLatin1(SettingsFile), QSettings::IniFormat);
    // Form fields are saved with whatever text they hold at this moment, edited or not.
    for (const SettingRow &row : settingRows())
        settings.setValue(settingKey(row.group, row.key), row.member ? this->*row.member : (ui.*row.field)->text());
    settings.sync();
    // Only an access error counts as a failed write here.
    noteFileWrite(QString::fromLatin1(SettingsFile), settings.status() != QSettings::AccessError,
                  tr("remembered values are not saved"));
}

bool DebugTool::chooseFolder(QLineEdit *field, QString &remembered)
{
    QString folder = userDialogs->getExistingDirectory(this, tr("Select folder"), remembered);
    // Cancelling returns an empty string and leaves both the field and the remembered value as
    // they were.
    if (folder.isEmpty())
        return false;
    folder = slashPath(folder);
    field->setText(folder);
    remembered = folder;
    // Writes every remembered value, not only this folder.
    saveSettings();
    return true;
}

void DebugTool::noteFileWrite(const QString &fileName, bool written, const QString &reason)
{
    if (written) {
        unwritableFiles.remove(fileName);
        return;
    }
    // A file already reported stays silent until a successful write removes it from the set.
    if (unwritableFiles.contains(fileName))
        return;
    unwritableFiles.insert(fileName);
    const QString message = tr("Cannot write %1: %2").arg(fileName, reason);
    qWarning().noquote() << message;
    statusBar()->showMessage(message, StatusMessageMs);
}

// Installation material like [ssl], but read afresh each time a system-log
// button needs it; never kept, saved or shown.
std::optional<QByteArray> DebugTool::readSystemLogKey()
{
    const QSettings settings(QString::fromLatin1(SettingsFile), QSettings::IniFormat);
    // Not cached, so a key edited in the file takes effect at the next use.
    return logKeyFromLetters(settings.value(settingKey(SyslogGroup, "systemLogKey")).toString());
}

bool DebugTool::ensureParentDir(const QString &filePath)
{
    // Only "/" is taken as a separator. For "a/b/c.wav" the folder "a/b" is created with its
    // parents; for "/c.wav" the folder part is empty and nothing is created.
    const int slash = filePath.lastIndexOf(QLatin1Char('/'));
    // A bare file name lives in the working directory, which exists.
    if (slash < 0)
        return true;
    const QString dir = filePath.left(slash);
    if (dir.isEmpty() || QDir(dir).exists())
        return true;
    return QDir().mkpath(dir);
}
