/*
 * Qt Test cases for the DebugTool main window and a few helpers it uses. The window tests build a
 * WindowFixture, which runs the window in a temporary working directory holding its setting.ini
 * and swaps in scripted dialogs; they then check widgets, saved settings, tabs, menus or log
 * output. Settings tests read the INI back with QSettings after saveSettings, and tab tests drive
 * the View menu actions found by viewActions or emit tabCloseRequested directly. Warning tests set
 * QTest::ignoreMessage and failOnWarning before the fixture exists, because the by-name wiring
 * reports while the window is being constructed. The data-driven cases at the end call
 * maskWifiPassword, pickLocalAddress and DebugTool::ensureParentDir with no window at all.
 */
#include <QtTest>

#include <QAction>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>

#include "globalvalue.h"
#include "localaddress.h"
#include "loggingrules.h"
#include "logmask.h"
#include "windowfixture.h"

// Each slot is one test case, run by QTEST_MAIN in declaration order; a _data slot supplies the
// rows for the slot with the same name minus the suffix.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void settingsDefaultsWithoutFile();
    void settingsPartialFileAndHandSetPort();
    void defaultFolders_data();
    void defaultFolders();
    void hiddenTabsAtStart();
    void closeAndReopenTab();
    void commonTabNeverCloses();
    void closeAsks_data();
    void closeAsks();
    void buttonGroupsReachTheirSlotsOnce();
    void byNameWiringWarnsOnlyForCodeConnectedSlots();
    void defaultRulesSilenceByNameWiring();
    void scriptedTextAndMenu();
    void seedsValueStore();
    void unwritableFilesAreReportedOnce_data();
    void unwritableFilesAreReportedOnce();
    void ensureParentDir_data();
    void ensureParentDir();
    void passwordMasked_data();
    void passwordMasked();
    void localAddress_data();
    void localAddress();

private:
    static QList<QAction *> viewActions(DebugTool *w);
};

namespace {
// The window's on_ slots that its code connects itself (menus, command
// objects, workers, clients, button groups). The form's by-name wiring
// reports each of them; any other report is a form slot whose name matches
// no widget signal, so its control would do nothing.
const char *const CodeConnectedSlots[] = {
    "on_menu_quit_trigger()",
    "on_menu_view_trigger()",
    "on_request_finished(uint,int,int,QByteArray)",
    "on_upload_process(QString,uint,int)",
    "on_download_process(QString,uint,int)",
    "on_http_requset_thread_finished()",
    "on_wifi_list_connect_triggered()",
    "on_recv_audio_file_triggered(QString,uint)",
    "on_player_status_changed(int)",
    "on_auto_test_ota_thread_finised()",
    "on_auto_test_info(QString)",
    "on_auto_test_notify_times(int,int)",
    "on_manufacture_test_finised()",
    "on_manufacture_test_thread_finished()",
    "on_receive_manufacture_cmd_response(int,QByteArray)",
    "on_pushButton_mcu_command_clicked()",
    "on_mcu_simulation_client_response(int,QVariant)",
    "on_buttonGroup_record_path_buttonClicked(int)",
    "on_record_client_recv_status(int)",
    "on_record_client_recv_readyRead()",
    "on_record_client_recv_logger(QString,QString)",
    "on_record_client_recv_audio_param(uint,uint,uint)",
    "on_buttonGroup_audio_select_buttonClicked(int)",
};
// Matches any warning from QMetaObject::connectSlotsByName. Given to QTest::failOnWarning, it
// fails the test on each such warning that an ignoreMessage has not already consumed.
const QRegularExpression ByNameReport(QStringLiteral("connectSlotsByName"));
}

// Finds the menu-bar entry whose text is exactly View(&V) and that owns a submenu, and returns its
// actions in menu order. If no entry matches, the list is empty and the callers' at() calls
// assert.
QList<QAction *> TestWindow::viewActions(DebugTool *w)
{
    for (QAction *a : w->menuBar()->actions())
        if (a->menu() && a->text() == QLatin1String("View(&V)"))
            return a->menu()->actions();
    return {};
}

// With no setting.ini, the window shows built-in defaults, several of them rooted at
// QDir::homePath(), and writes nothing until saveSettings. The saved file then holds only the OTA,
// common and docroot groups. It leaves out docroot/port at its default of 80, while OTA/auto
// server is written even when empty.
void TestWindow::settingsDefaultsWithoutFile()
{
    WindowFixture f;
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Brivanto Debug Tool (Version:0.0.23)"));
    QCOMPARE(f.ui().lineEdit_device_ipaddress->text(), QStringLiteral("10.10.10.254"));
    const QString home = QDir::homePath();
    QCOMPARE(f.ui().lineEdit_firmware_path->text(), home);
    QCOMPARE(f.ui().lineEdit_local_path->text(), home + QStringLiteral("/PCM"));
    QCOMPARE(f.ui().lineEdit_record_server_path->text(), home + QStringLiteral("/PCM"));
    QCOMPARE(f.ui().lineEdit_http_server_root_path->text(), home + QStringLiteral("/share"));
    QCOMPARE(f.ui().lineEdit_ota_server->text(), QString());
    QCOMPARE(f.ui().lineEdit_auto_ota_server->text(), QString());
    QCOMPARE(f.window->fileServerPort(), 80u);
    // Building the window alone must not create the file.
    QVERIFY(!QFile::exists(f.settingsPath()));

    f.window->saveSettings();
    QSettings saved(f.settingsPath(), QSettings::IniFormat);
    QCOMPARE(saved.childGroups(), (QStringList{"OTA", "common", "docroot"}));
    QCOMPARE(saved.value("common/ip").toString(), QStringLiteral("10.10.10.254"));
    QCOMPARE(saved.value("common/syslog").toString(), home + QStringLiteral("/syslog"));
    QCOMPARE(saved.value("docroot/path").toString(), home + QStringLiteral("/share"));
    QVERIFY(!saved.contains("docroot/port"));
    QVERIFY(saved.contains("OTA/auto server"));
}

void TestWindow::settingsPartialFileAndHandSetPort()
{
    // QSettings stores a space in an INI key as %20, so this line supplies OTA/auto server. Keys
    // missing from the file, such as common/firmware, fall back to the defaults.
    WindowFixture f("[common]\nip=192.168.1.20\n[docroot]\nport=8080\n[OTA]\nver1=2.0\nauto%20server=ota.example\n");
    QCOMPARE(f.ui().lineEdit_device_ipaddress->text(), QStringLiteral("192.168.1.20"));
    QCOMPARE(f.ui().lineEdit_firmware_path->text(), QDir::homePath());
    // The OTA ver1 value fills the MCU version field.
    QCOMPARE(f.ui().lineEdit_mcu_version->text(), QStringLiteral("2.0"));
    QCOMPARE(f.ui().lineEdit_auto_ota_server->text(), QStringLiteral("ota.example"));
    QCOMPARE(f.window->fileServerPort(), 8080u);

    // Saving twice and then rebuilding the window must keep the port read from the file, 8080,
    // both in the window and on disk. A later save must not replace it with the default or drop
    // it.
    f.window->saveSettings();
    f.window->saveSettings();
    f.reopen();
    QCOMPARE(f.window->fileServerPort(), 8080u);
    QSettings saved(f.settingsPath(), QSettings::IniFormat);
    QCOMPARE(saved.value("docroot/port").toUInt(), 8080u);
    QCOMPARE(saved.value("common/ip").toString(), QStringLiteral("192.168.1.20"));
}

void TestWindow::defaultFolders_data()
{
    QTest::addColumn<QByteArray>("settingsIni");    // null: no file
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");          // {home} the user's home folder
    QTest::newRow("firmware: the home folder itself") << QByteArray() << "common/firmware" << "{home}";
    QTest::newRow("system logs") << QByteArray() << "common/syslog" << "{home}/syslog";
    QTest::newRow("device recordings") << QByteArray() << "common/record" << "{home}/PCM";
    QTest::newRow("stream recordings") << QByteArray() << "common/client" << "{home}/PCM";
    QTest::newRow("file server folder") << QByteArray() << "docroot/path" << "{home}/share";
    QTest::newRow("a stored drive-letter folder stays as stored")
        << QByteArray("[common]\nrecord=R:/PCM\n") << "common/record" << "R:/PCM";
}

// HOME points at a fresh temporary folder from before the window is built until after
// saveSettings, because the folder defaults come from QDir::homePath(), which reads HOME on Unix.
// For the firmware row, with home at /tmp/abc, the expected {home} becomes /tmp/abc itself. A
// stored value such as R:/PCM is saved unchanged.
void TestWindow::defaultFolders()
{
    QFETCH(QByteArray, settingsIni);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // A home of the test's own: no drive letters here, and no user's folders.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    WindowFixture f(settingsIni);
    f.window->saveSettings();
    qputenv("HOME", previousHome);

    QSettings saved(f.settingsPath(), QSettings::IniFormat);
    // replace edits the fetched copy in place, so the comparison sees the substituted path.
    QCOMPARE(saved.value(key).toString(), expected.replace(QLatin1String("{home}"), home.path()));
}

// At start the widget shows four tabs: the common tab, which has no View entry, plus the three
// checked entries dsp, playback and mcu test. Manufacture, record client and OTA are outside the
// widget, so indexOf gives -1 for them.
void TestWindow::hiddenTabsAtStart()
{
    WindowFixture f;
    QTabWidget *tabs = f.ui().tabWidget;
    QCOMPARE(tabs->count(), 4);
    for (QWidget *hidden : {f.ui().tab_manufacture, f.ui().tab_record, f.ui().tab_auto_ota})
        QCOMPARE(tabs->indexOf(hidden), -1);

    const QList<QAction *> actions = viewActions(f.window.get());
    QStringList texts;
    QStringList checked;
    for (QAction *a : actions) {
        texts << a->text();
        if (a->isChecked())
            checked << a->text();
    }
    QCOMPARE(texts, (QStringList{"manufacture", "dsp", "record client", "playback", "OTA", "mcu test"}));
    QCOMPARE(checked, (QStringList{"dsp", "playback", "mcu test"}));
    // The HTTP checkbox starts hidden and unchecked; seedsValueStore sees the same false in the
    // value store.
    QVERIFY(f.ui().checkBox_use_http->isHidden());
    QVERIFY(!f.ui().checkBox_use_http->isChecked());

    QStringList barActions;
    for (QAction *a : f.window->menuBar()->actions())
        barActions << a->text();
    // The menu bar holds exactly these two entries, and closeAsks relies on Quit coming first.
    QCOMPARE(barActions, (QStringList{"Quit(&Q)", "View(&V)"}));
}

// Closing a tab unchecks its View action and takes the tab out of the widget. Triggering an
// unchecked action appends its tab at the end, whatever order the user dragged the tabs into,
// makes it current and names it after the action. Triggering a checked action removes the tab.
void TestWindow::closeAndReopenTab()
{
    WindowFixture f;
    QTabWidget *tabs = f.ui().tabWidget;
    // The user drags "dsp" to the end first; re-opening still appends.
    tabs->tabBar()->moveTab(tabs->indexOf(f.ui().tab_debug), tabs->count() - 1);
    QCOMPARE(tabs->indexOf(f.ui().tab_debug), tabs->count() - 1);

    // The indices follow the View order checked in hiddenTabsAtStart: 0 is manufacture and 1 is
    // dsp.
    QAction *dsp = viewActions(f.window.get()).at(1);
    emit tabs->tabCloseRequested(tabs->indexOf(f.ui().tab_debug));
    QCOMPARE(tabs->indexOf(f.ui().tab_debug), -1);
    QVERIFY(!dsp->isChecked());

    QAction *manufacture = viewActions(f.window.get()).at(0);
    manufacture->trigger();
    QCOMPARE(tabs->indexOf(f.ui().tab_manufacture), tabs->count() - 1);
    QCOMPARE(tabs->currentWidget(), f.ui().tab_manufacture);
    QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("manufacture"));

    dsp->trigger();
    QCOMPARE(tabs->indexOf(f.ui().tab_debug), tabs->count() - 1);
    QCOMPARE(tabs->currentWidget(), f.ui().tab_debug);

    manufacture->trigger();     // unchecking from the menu removes it again
    QCOMPARE(tabs->indexOf(f.ui().tab_manufacture), -1);
}

// A close request for the common tab, and one with index -1, both leave the tab count unchanged,
// with common still first.
void TestWindow::commonTabNeverCloses()
{
    WindowFixture f;
    QTabWidget *tabs = f.ui().tabWidget;
    const int before = tabs->count();
    emit tabs->tabCloseRequested(tabs->indexOf(f.ui().tab_common));
    emit tabs->tabCloseRequested(-1);
    QCOMPARE(tabs->count(), before);
    QCOMPARE(tabs->indexOf(f.ui().tab_common), 0);
}

// The answer is kept as an int and turned back into a StandardButton when it is queued.
void TestWindow::closeAsks_data()
{
    QTest::addColumn<bool>("viaQuitAction");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("quit action, no keeps the window") << true << int(QMessageBox::No) << true;
    QTest::newRow("quit action, yes closes") << true << int(QMessageBox::Yes) << false;
    QTest::newRow("window close, no keeps the window") << false << int(QMessageBox::No) << true;
    QTest::newRow("window close, yes closes") << false << int(QMessageBox::Yes) << false;
}

// Both the Quit menu action and a plain close() lead to one confirmation box with a fixed title
// and text: No keeps the window visible, Yes closes it. The window is shown and exposed first, so
// isVisible reflects the outcome.
void TestWindow::closeAsks()
{
    QFETCH(bool, viaQuitAction);
    QFETCH(int, answer);
    QFETCH(bool, staysOpen);
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // The answer is queued before the close starts, because the box is requested during that call.
    f.dialogs->questionAnswers.enqueue(QMessageBox::StandardButton(answer));
    if (viaQuitAction)
        f.window->menuBar()->actions().at(0)->trigger();
    else
        f.window->close();
    // Exactly one box appears, whichever path started the close.
    QCOMPARE(f.dialogs->shown.size(), 1);
    QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Close?"));
    QCOMPARE(f.dialogs->shown.at(0).text, QStringLiteral("Are you sure to close?"));
    QCOMPARE(f.window->isVisible(), staysOpen);
    QVERIFY2(f.dialogs->unexpected.isEmpty(), qPrintable(f.dialogs->unexpected.join('\n')));
}

// Each slot in CodeConnectedSlots must produce exactly its own warning, since an ignoreMessage
// that no message meets fails the test. failOnWarning turns any other by-name report into a
// failure.
void TestWindow::byNameWiringWarnsOnlyForCodeConnectedSlots()
{
    for (const char *slot : CodeConnectedSlots)
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("QMetaObject::connectSlotsByName: No matching signal for ")
                                        + QLatin1String(slot)));
    QTest::failOnWarning(ByNameReport);
    WindowFixture f;
}

// After applyDefaultLoggingRules, no connectSlotsByName warning may appear at all. The scope guard
// clears the filter rules on every exit from this function, so later tests see the warnings again.
void TestWindow::defaultRulesSilenceByNameWiring()
{
    applyDefaultLoggingRules();
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    QTest::failOnWarning(ByNameReport);
    WindowFixture f;
}

// Exercises ScriptedDialogs on its own, without a window. getText pops the next queued text
// answer, sets ok, and records the label and echo mode. execMenu takes the next menu answer and
// triggers the action with that text, or nothing for an empty answer; it records the action texts
// joined by a bar.
void TestWindow::scriptedTextAndMenu()
{
    ScriptedDialogs dialogs;
    dialogs.textAnswers.enqueue({QStringLiteral("secret"), true});
    bool ok = false;
    QCOMPARE(dialogs.getText(nullptr, "Password", "label:", QLineEdit::Password, QString(), &ok),
             QStringLiteral("secret"));
    QVERIFY(ok);
    QCOMPARE(dialogs.shown.last().echoMode, QLineEdit::Password);
    QCOMPARE(dialogs.shown.last().text, QStringLiteral("label:"));

    QMenu menu;
    QAction *first = menu.addAction(QStringLiteral("first"));
    QAction *second = menu.addAction(QStringLiteral("second"));
    QSignalSpy firstSpy(first, &QAction::triggered);
    QSignalSpy secondSpy(second, &QAction::triggered);
    dialogs.menuAnswers << QStringLiteral("second") << QString();
    dialogs.execMenu(&menu, QPoint());
    dialogs.execMenu(&menu, QPoint());
    QCOMPARE(firstSpy.count(), 0);
    QCOMPARE(secondSpy.count(), 1);
    QCOMPARE(dialogs.shown.last().text, QStringLiteral("first|second"));
    QVERIFY(dialogs.unexpected.isEmpty());

    // Nothing scripted: cancelled, dismissed, and both flagged.
    QCOMPARE(dialogs.getText(nullptr, "t", "l", QLineEdit::Normal, QString(), &ok), QString());
    QVERIFY(!ok);
    dialogs.execMenu(&menu, QPoint());
    QCOMPARE(secondSpy.count(), 1);
    // Both unscripted calls are recorded in unexpected. As a local object, this instance does not
    // fail the test by itself, unlike the one WindowFixture checks in its destructor.
    QCOMPARE(dialogs.unexpected.size(), 2);
}

void TestWindow::unwritableFilesAreReportedOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("settings") << "setting.ini";
    QTest::newRow("auto test log") << "log.txt";
}

// A folder created at the file's path makes every write fail. The first failure logs one Cannot
// write warning and shows it in the status bar, and the second stays silent. A successful write
// re-arms the report, so the next failure logs again.
void TestWindow::unwritableFilesAreReportedOnce()
{
    QFETCH(QString, file);
    WindowFixture f;
    // A folder in the file's place cannot be written, even by root.
    QVERIFY(QDir(f.dir.path()).mkdir(file));
    const auto write = [&f, &file] {
        if (file == QLatin1String("setting.ini"))
            f.window->saveSettings();
        else
            QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_auto_test_info", Q_ARG(QString, "line")));
    };
    const QRegularExpression report(QStringLiteral("^Cannot write ") + QRegularExpression::escape(file));
    // ignoreMessage consumes only one matching warning, so a Cannot write from the second write()
    // would reach failOnWarning and fail.
    QTest::ignoreMessage(QtWarningMsg, report);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Cannot write")));
    write();
    write();
    QVERIFY(f.window->statusBar()->currentMessage().startsWith(QStringLiteral("Cannot write ") + file));

    // Once it can be written again, a later failure is told again.
    QVERIFY(QDir(f.dir.path()).rmdir(file));
    write();
    // The successful write must have created a real file; it is removed so the folder can take its
    // place again.
    QVERIFY(QFile::remove(f.dir.filePath(file)));
    QVERIFY(QDir(f.dir.path()).mkdir(file));
    QTest::ignoreMessage(QtWarningMsg, report);
    write();
}

void TestWindow::buttonGroupsReachTheirSlotsOnce()
{
    WindowFixture f;
    // The record tab is hidden at start, so it is added and the window shown before its radio
    // buttons can take real mouse clicks.
    f.ui().tabWidget->addTab(f.ui().tab_record, "record client");
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));

    // The button ids come from the form: 1 for the SD-card path, 3 for the second mic-bypass
    // button.
    QCOMPARE(f.ui().buttonGroup_record_path->id(f.ui().radioButton_sdcard_path), 1);
    QCOMPARE(f.ui().buttonGroup_audio_select->id(f.ui().radioButton_mic_bypass_2), 3);
    QVERIFY(f.ui().lineEdit_local_path->isEnabled());
    QVERIFY(!f.ui().lineEdit_remote_sdcard_path->isEnabled());

    f.ui().tabWidget->setCurrentWidget(f.ui().tab_record);
    // Choosing the SD-card path disables the local path and its browse button and enables the
    // remote path; choosing local recording turns the local path back on.
    QTest::mouseClick(f.ui().radioButton_sdcard_path, Qt::LeftButton);
    QVERIFY(!f.ui().lineEdit_local_path->isEnabled());
    QVERIFY(!f.ui().pushButton_local_path_browser->isEnabled());
    QVERIFY(f.ui().lineEdit_remote_sdcard_path->isEnabled());
    QTest::mouseClick(f.ui().radioButton_record_local, Qt::LeftButton);
    QVERIFY(f.ui().lineEdit_local_path->isEnabled());

    // Exactly one connection per group: the first disconnect succeeds, the
    // second finds nothing left.
    struct Group { QButtonGroup *group; const char *slot; };
    for (const Group &g : {Group{f.ui().buttonGroup_record_path, SLOT(on_buttonGroup_record_path_buttonClicked(int))},
                           Group{f.ui().buttonGroup_audio_select, SLOT(on_buttonGroup_audio_select_buttonClicked(int))}}) {
        // The first disconnect succeeds and the second fails, so exactly one idClicked connection
        // existed. The third shows the slot is not also wired to buttonClicked, which would run it
        // twice per click.
        QVERIFY(QObject::disconnect(g.group, SIGNAL(idClicked(int)), f.window.get(), g.slot));
        QVERIFY(!QObject::disconnect(g.group, SIGNAL(idClicked(int)), f.window.get(), g.slot));
        QVERIFY(!QObject::disconnect(g.group, SIGNAL(buttonClicked(QAbstractButton*)), f.window.get(), g.slot));
    }
}

void TestWindow::seedsValueStore()
{
    // Building the window copies the device address from setting.ini into the global value store
    // and stores false for HTTP use.
    WindowFixture f("[common]\nip=10.1.2.3\n");
    QCOMPARE(getGlobalValue(KeyDeviceAddress).toString(), QStringLiteral("10.1.2.3"));
    QCOMPARE(getGlobalValue(KeyUseHttp), QVariant(false));
}

void TestWindow::ensureParentDir_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("createdDir");
    QTest::addColumn<bool>("bareNameStaysFile");
    QTest::newRow("nested folders are created") << "a/b/c/file.wav" << "a/b/c" << false;
    QTest::newRow("existing folder") << "./file.wav" << "." << false;
    QTest::newRow("bare file name creates nothing") << "file.wav" << QString() << true;
}

// The working directory moves to a temporary folder so relative paths land there. ensureParentDir
// returns true for every row: it creates the missing folders of a/b/c and accepts an existing "."
// folder. For a bare name it creates neither a folder nor the file itself.
void TestWindow::ensureParentDir()
{
    QFETCH(QString, path);
    QFETCH(QString, createdDir);
    QFETCH(bool, bareNameStaysFile);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QVERIFY(DebugTool::ensureParentDir(path));
    if (!createdDir.isEmpty())
        QVERIFY(QDir(createdDir).exists());
    if (bareNameStaysFile)
        QVERIFY(!QFileInfo::exists(path));
    QDir::setCurrent(previous);
}

// Every pwd= value, up to the next colon or the end of the text, becomes ***; other fields stay as
// given, and text without pwd= comes back unchanged.
void TestWindow::passwordMasked_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("join command")
        << "https://1.2.3.4/httpapi.asp?command=wlanConnectApEx:ssid=4142:ch=6:auth=WPA2PSK:encry=AES:pwd=70617373:chext=1"
        << "https://1.2.3.4/httpapi.asp?command=wlanConnectApEx:ssid=4142:ch=6:auth=WPA2PSK:encry=AES:pwd=***:chext=1";
    QTest::newRow("password at the end") << "x:pwd=ABCD" << "x:pwd=***";
    QTest::newRow("two occurrences") << "pwd=11:pwd=22:" << "pwd=***:pwd=***:";
    QTest::newRow("no password") << "getStatusEx" << "getStatusEx";
}

void TestWindow::passwordMasked()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(maskWifiPassword(in), out);
}

void TestWindow::localAddress_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("locals");     // "address/prefix" in system order
    QTest::addColumn<QString>("expected");
    QTest::newRow("device subnet wins over earlier ones")
        << "192.168.1.20" << QStringList{"127.0.0.1/8", "10.0.0.5/8", "192.168.1.7/24"} << "192.168.1.7";
    QTest::newRow("text prefix alone does not match")
        << "192.168.1.20" << QStringList{"2.168.1.7/24"} << QString();
    QTest::newRow("wider netmask") << "10.20.30.40" << QStringList{"10.1.1.1/8"} << "10.1.1.1";
    QTest::newRow("ipv6 ignored") << "192.168.1.20" << QStringList{"fe80::1/64"} << QString();
    QTest::newRow("loopback device") << "127.0.0.21" << QStringList{"192.168.1.7/24"} << "127.0.0.1";
    QTest::newRow("not an address") << "device" << QStringList{"192.168.1.7/24"} << QString();
}

void TestWindow::localAddress()
{
    QFETCH(QString, device);
    QFETCH(QStringList, locals);
    QFETCH(QString, expected);
    QList<QNetworkAddressEntry> entries;
    for (const QString &l : locals) {
        QNetworkAddressEntry e;
        // Each "address/prefix" string is split at the slash into the entry's IP and its prefix
        // length.
        e.setIp(QHostAddress(l.section('/', 0, 0)));
        e.setPrefixLength(l.section('/', 1).toInt());
        entries << e;
    }
    QCOMPARE(pickLocalAddress(QHostAddress(device), entries), expected);
}

// QTEST_MAIN builds a QApplication, which the window and its widgets need.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
