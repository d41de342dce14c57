/*
 * Builds the generated form once onto a QMainWindow and checks it against fixed tables: each named
 * object and its class, the count per class, captions and initial field texts, tab and tool-box
 * pages, combo items, chosen property values, button groups, fonts and the tab order.
 * allFormObjects and object share one notion of a form object: named, not a layout, not internal,
 * not a tab bar's own child, and either a widget or a button group. Every test runs with any
 * warning turned into a failure, armed in initTestCase and again in init for each test function.
 * keepsExistingObjectName builds two windows of its own to check how setupUi names the top-level
 * window.
 */
#include "ui_debugtool.h"

#include <QtTest>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBox>

namespace {

// Every object of the form by object name; the rest of the window reaches
// them by these names, so a typo here is a broken by-name connection there.
struct FormObject {
    const char *name;
    const char *className;
};

// Order here only sets the order of the data rows. noStrayObjects compares the names as sets in
// both directions and expects 160 distinct entries.
constexpr FormObject formObjects[] = {
    {"centralWidget", "QWidget"},
    {"tabWidget", "QTabWidget"},
    {"tab_common", "QWidget"},
    {"label_2", "QLabel"},
    {"lineEdit_device_ipaddress", "QLineEdit"},
    {"pushButton_connect", "QPushButton"},
    {"checkBox_use_http", "QCheckBox"},
    {"toolBox", "QToolBox"},
    {"page_deviceInfo", "QWidget"},
    {"pushButton_device_info_read", "QPushButton"},
    {"tableWidget_device_info", "QTableWidget"},
    {"page_debug_info", "QWidget"},
    {"pushButton_debug_info_refresh", "QPushButton"},
    {"tableWidget_debug_info", "QTableWidget"},
    {"page_wifi", "QWidget"},
    {"pushButton_wifi_list_refresh", "QPushButton"},
    {"tableWidget_wifi_list", "QTableWidget"},
    {"page_common", "QWidget"},
    {"groupBox_4", "QGroupBox"},
    {"pushButton_prev_track", "QPushButton"},
    {"pushButton_play_pause", "QPushButton"},
    {"pushButton_next_track", "QPushButton"},
    {"label_3", "QLabel"},
    {"horizontalSlider", "QSlider"},
    {"label_volume", "QLabel"},
    {"groupBox_5", "QGroupBox"},
    {"pushButton_download_syslog", "QPushButton"},
    {"pushButton_decode_systemlog", "QPushButton"},
    {"groupBox_6", "QGroupBox"},
    {"label", "QLabel"},
    {"lineEdit_firmware_path", "QLineEdit"},
    {"pushButton_firmware_browser", "QPushButton"},
    {"pushButton_update_firmware", "QPushButton"},
    {"label_firmware_update_status", "QLabel"},
    {"progressBar_firmware_update", "QProgressBar"},
    {"tab_manufacture", "QWidget"},
    {"pushButton_manufature_test", "QPushButton"},
    {"tableWidget_cmd", "QTableWidget"},
    {"tab_debug", "QWidget"},
    {"groupBox_source_select", "QGroupBox"},
    {"radioButton_processed", "QRadioButton"},
    {"radioButton_mic_bypass", "QRadioButton"},
    {"radioButton_reference_bypass", "QRadioButton"},
    {"radioButton_mic_bypass_2", "QRadioButton"},
    {"label_7", "QLabel"},
    {"comboBox_left_channel", "QComboBox"},
    {"label_8", "QLabel"},
    {"comboBox_right_channel", "QComboBox"},
    {"groupBox_2", "QGroupBox"},
    {"lineEdit_record_max_length", "QLineEdit"},
    {"label_5", "QLabel"},
    {"lineEdit_record_channel_count", "QLineEdit"},
    {"label_6", "QLabel"},
    {"radioButton_record_local", "QRadioButton"},
    {"lineEdit_remote_sdcard_path", "QLineEdit"},
    {"radioButton_sdcard_path", "QRadioButton"},
    {"pushButton_local_path_browser", "QPushButton"},
    {"pushButton_record_start", "QPushButton"},
    {"lineEdit_local_path", "QLineEdit"},
    {"line_2", "QFrame"},
    {"tab_record", "QWidget"},
    {"groupBox_3", "QGroupBox"},
    {"label_13", "QLabel"},
    {"lineEdit_record_server_path", "QLineEdit"},
    {"pushButton_record_server_path", "QPushButton"},
    {"label_11", "QLabel"},
    {"checkBox_reference_left", "QCheckBox"},
    {"checkBox_reference_right", "QCheckBox"},
    {"label_10", "QLabel"},
    {"checkBox_channel_1", "QCheckBox"},
    {"checkBox_channel_2", "QCheckBox"},
    {"checkBox_channel_3", "QCheckBox"},
    {"checkBox_channel_4", "QCheckBox"},
    {"checkBox_channel_5", "QCheckBox"},
    {"checkBox_channel_6", "QCheckBox"},
    {"label_9", "QLabel"},
    {"comboBox_record_server_source", "QComboBox"},
    {"pushButton_server_record_start", "QPushButton"},
    {"label_record_file_name", "QLabel"},
    {"label_12", "QLabel"},
    {"label_record_times", "QLabel"},
    {"tab_test", "QWidget"},
    {"groupBox_7", "QGroupBox"},
    {"label_14", "QLabel"},
    {"lineEdit_http_server_root_path", "QLineEdit"},
    {"pushButton_http_server_browser", "QPushButton"},
    {"pushButton_http_server_list_file", "QPushButton"},
    {"pushButton_mini_http_server_start", "QPushButton"},
    {"groupBox_audio_play_list", "QGroupBox"},
    {"label_15", "QLabel"},
    {"listWidget_audio_file_list", "QListWidget"},
    {"pushButton_device_play", "QPushButton"},
    {"pushButton_playlist_up", "QPushButton"},
    {"pushButton_playlist_down", "QPushButton"},
    {"pushButton_playlist_remove", "QPushButton"},
    {"pushButton_playlist_clear", "QPushButton"},
    {"tab_auto_ota", "QWidget"},
    {"groupBox", "QGroupBox"},
    {"label_20", "QLabel"},
    {"lineEdit_ota_server", "QLineEdit"},
    {"pushButton_set_ota_server", "QPushButton"},
    {"label_21", "QLabel"},
    {"lineEdit_ota_update_time", "QLineEdit"},
    {"pushButton_set_ota_update_time", "QPushButton"},
    {"label_24", "QLabel"},
    {"lineEdit_ota_update_wait_idle", "QLineEdit"},
    {"pushButton_set_ota_update_wait_idle", "QPushButton"},
    {"label_26", "QLabel"},
    {"lineEdit_ota_update_delay", "QLineEdit"},
    {"pushButton_set_ota_update_delay", "QPushButton"},
    {"line", "QFrame"},
    {"groupBox_8", "QGroupBox"},
    {"label_17", "QLabel"},
    {"lineEdit_firmware_path_1", "QLineEdit"},
    {"pushButton_browse_firmware_1", "QPushButton"},
    {"label_27", "QLabel"},
    {"lineEdit_rootfs_path", "QLineEdit"},
    {"pushButton_browse_rootfs", "QPushButton"},
    {"label_22", "QLabel"},
    {"lineEdit_mcu_firmware_path", "QLineEdit"},
    {"pushButton_browse_mcu_firmware", "QPushButton"},
    {"label_23", "QLabel"},
    {"lineEdit_dsp_firmware_path", "QLineEdit"},
    {"pushButton_browse_dsp_firmware", "QPushButton"},
    {"label_18", "QLabel"},
    {"lineEdit_mcu_version", "QLineEdit"},
    {"lineEdit_firmware_version", "QLineEdit"},
    {"label_16", "QLabel"},
    {"label_19", "QLabel"},
    {"lineEdit_dsp_version", "QLineEdit"},
    {"label_4", "QLabel"},
    {"lineEdit_auto_ota_server", "QLineEdit"},
    {"pushButton_start_test_update", "QPushButton"},
    {"label_autotest_ota_info", "QLabel"},
    {"label_25", "QLabel"},
    {"label_autotest_ota_times", "QLabel"},
    {"textEdit_auto_ota_test_info", "QTextEdit"},
    {"tab_mcu_test", "QWidget"},
    {"groupBox_9", "QGroupBox"},
    {"gridLayoutWidget", "QWidget"},
    {"pushButton_mcu_command_power_off", "QPushButton"},
    {"pushButton_mcu_command_mute", "QPushButton"},
    {"pushButton_mcu_command_unmute", "QPushButton"},
    {"pushButton_send_mcu_command", "QPushButton"},
    {"lineEdit_mcu_command", "QLineEdit"},
    {"groupBox_10", "QGroupBox"},
    {"gridLayoutWidget_2", "QWidget"},
    {"pushButton_avs_led_tes_11", "QPushButton"},
    {"pushButton_avs_led_tes_14", "QPushButton"},
    {"pushButton_avs_led_tes_13", "QPushButton"},
    {"pushButton_avs_led_tes_12", "QPushButton"},
    {"pushButton_avs_led_tes_21", "QPushButton"},
    {"pushButton_avs_led_tes_22", "QPushButton"},
    {"pushButton_avs_led_tes_23", "QPushButton"},
    {"groupBox_mcu_simulation_test", "QGroupBox"},
    {"textEdit_mcu_simulation_log", "QTextEdit"},
    {"lineEdit_mcu_simulation_command", "QLineEdit"},
    {"pushButton_send_mcu_simulation_command", "QPushButton"},
    {"buttonGroup_audio_select", "QButtonGroup"},
    {"buttonGroup_record_path", "QButtonGroup"},
};

// Panels decide by comparing captions and the MCU panel sends them as
// commands, so captions and initial field texts are exact.
struct Caption {
    const char *name;
    const char *text;
};

// Each row is checked through captionOf, so it covers only buttons, labels, group boxes and line
// edits. An empty string means the field or label starts blank.
constexpr Caption expectedCaptions[] = {
    {"label_2", "Device ip address:"},
    {"lineEdit_device_ipaddress", "10.10.10.254"},
    {"pushButton_connect", "connect"},
    {"checkBox_use_http", "request with http"},
    {"pushButton_device_info_read", "refresh"},
    {"pushButton_debug_info_refresh", "Refresh"},
    {"pushButton_wifi_list_refresh", "Refresh"},
    {"groupBox_4", "Player Control"},
    {"pushButton_prev_track", "Preview Track"},
    {"pushButton_play_pause", "Play/Pause"},
    {"pushButton_next_track", "Next Track"},
    {"label_3", "volume:"},
    {"label_volume", "0"},
    {"groupBox_5", "System Log"},
    {"pushButton_download_syslog", "Download system log"},
    {"pushButton_decode_systemlog", "Decode system log"},
    {"groupBox_6", "Update Firmware"},
    {"label", "firmware path:"},
    {"lineEdit_firmware_path", ""},
    {"pushButton_firmware_browser", "browser"},
    {"pushButton_update_firmware", "update"},
    {"label_firmware_update_status", ""},
    {"pushButton_manufature_test", "manufature test"},
    {"groupBox_source_select", "Record Source Select"},
    {"radioButton_processed", "Processed"},
    {"radioButton_mic_bypass", "MIC1/2 Bypass"},
    {"radioButton_reference_bypass", "Reference Bypass"},
    {"radioButton_mic_bypass_2", "MIC3/4 Bypass"},
    {"label_7", "Left Channel:"},
    {"label_8", "Right Channel:"},
    {"groupBox_2", "Audio Record"},
    {"lineEdit_record_max_length", "6400000"},
    {"label_5", "Channel Count:"},
    {"lineEdit_record_channel_count", "2"},
    {"label_6", "File max length:"},
    {"radioButton_record_local", "Local path:"},
    {"lineEdit_remote_sdcard_path", "/media/sdcard/"},
    {"radioButton_sdcard_path", "SD card path:"},
    {"pushButton_local_path_browser", "browser"},
    {"pushButton_record_start", "start record"},
    {"lineEdit_local_path", "R:/pcm"},
    {"groupBox_3", "Record Client"},
    {"label_13", "Record file path:"},
    {"lineEdit_record_server_path", ""},
    {"pushButton_record_server_path", "Browser"},
    {"label_11", "Reference source:"},
    {"checkBox_reference_left", "Left channel"},
    {"checkBox_reference_right", "Right channel"},
    {"label_10", "Channel source:"},
    {"checkBox_channel_1", "ch 1"},
    {"checkBox_channel_2", "ch 2"},
    {"checkBox_channel_3", "ch 3"},
    {"checkBox_channel_4", "ch 4"},
    {"checkBox_channel_5", "ch 5"},
    {"checkBox_channel_6", "ch 6"},
    {"label_9", "Record source:"},
    {"pushButton_server_record_start", "Start Record"},
    {"label_record_file_name", ""},
    {"label_12", "Record times:"},
    {"label_record_times", "00:00:00"},
    {"groupBox_7", "Mini Http Server"},
    {"label_14", "Root directory:"},
    {"lineEdit_http_server_root_path", ""},
    {"pushButton_http_server_browser", "Browser"},
    {"pushButton_http_server_list_file", "Show Files"},
    {"pushButton_mini_http_server_start", "start"},
    {"groupBox_audio_play_list", "Device Play List"},
    {"label_15", "Please set the http server path and start server "},
    {"pushButton_device_play", "Play On Device"},
    {"pushButton_playlist_up", "Up"},
    {"pushButton_playlist_down", "Down"},
    {"pushButton_playlist_remove", "Remove"},
    {"pushButton_playlist_clear", "Clear"},
    {"groupBox", "OTA Config"},
    {"label_20", "OTA Server:"},
    {"lineEdit_ota_server", ""},
    {"pushButton_set_ota_server", "Config"},
    {"label_21", "UpdateTime:"},
    {"lineEdit_ota_update_time", ""},
    {"pushButton_set_ota_update_time", "Config"},
    {"label_24", "UpdateWaitIdle:"},
    {"lineEdit_ota_update_wait_idle", ""},
    {"pushButton_set_ota_update_wait_idle", "Config"},
    {"label_26", "UpdateDelay:"},
    {"lineEdit_ota_update_delay", ""},
    {"pushButton_set_ota_update_delay", "Config"},
    {"groupBox_8", "OTA Auto Test"},
    {"label_17", "Firmware Path:"},
    {"lineEdit_firmware_path_1", ""},
    {"pushButton_browse_firmware_1", "Browse"},
    {"label_27", "Rootfs Path:"},
    {"lineEdit_rootfs_path", ""},
    {"pushButton_browse_rootfs", "Browse"},
    {"label_22", "MCU Firmware Path:"},
    {"lineEdit_mcu_firmware_path", ""},
    {"pushButton_browse_mcu_firmware", "Browse"},
    {"label_23", "DSP Firmware Path:"},
    {"lineEdit_dsp_firmware_path", ""},
    {"pushButton_browse_dsp_firmware", "Browse"},
    {"label_18", "MCU version:"},
    {"lineEdit_mcu_version", "28"},
    {"lineEdit_firmware_version", "4.0.6231"},
    {"label_16", "firmware version:"},
    {"label_19", "DSP Version:"},
    {"lineEdit_dsp_version", "6.180.4.32"},
    {"label_4", "OTA Server:"},
    {"lineEdit_auto_ota_server", ""},
    {"pushButton_start_test_update", "Start Test"},
    {"label_autotest_ota_info", ""},
    {"label_25", "Update Times:"},
    {"label_autotest_ota_times", "0"},
    {"groupBox_9", "MCU Command test"},
    {"pushButton_mcu_command_power_off", "Power off"},
    {"pushButton_mcu_command_mute", "Mute"},
    {"pushButton_mcu_command_unmute", "UnMute"},
    {"pushButton_send_mcu_command", "Send"},
    {"lineEdit_mcu_command", "AXX+"},
    {"groupBox_10", "AVS Led Test"},
    {"pushButton_avs_led_tes_11", "AXX+VIS+LSN"},
    {"pushButton_avs_led_tes_14", "AXX+VIS+ERR"},
    {"pushButton_avs_led_tes_13", "AXX+VIS+TTS"},
    {"pushButton_avs_led_tes_12", "AXX+VIS+THK"},
    {"pushButton_avs_led_tes_21", "AXX+VIS+INF"},
    {"pushButton_avs_led_tes_22", "AXX+TLK+ENA"},
    {"pushButton_avs_led_tes_23", "AXX+TLK+DIS"},
    {"groupBox_mcu_simulation_test", "MCU Simulation Test"},
    {"lineEdit_mcu_simulation_command", "MCU+"},
    {"pushButton_send_mcu_simulation_command", "Send"},
};

// Tries the four caption-bearing classes in turn. Anything else yields a marker that names its
// class and matches no expected caption, so a row pointing at the wrong kind of object fails with
// a readable difference.
QString captionOf(const QObject *object)
{
    // QAbstractButton covers push buttons, check boxes and radio buttons alike.
    if (auto button = qobject_cast<const QAbstractButton *>(object))
        return button->text();
    if (auto label = qobject_cast<const QLabel *>(object))
        return label->text();
    if (auto box = qobject_cast<const QGroupBox *>(object))
        return box->title();
    if (auto edit = qobject_cast<const QLineEdit *>(object))
        return edit->text();
    return QStringLiteral("<no caption on %1>").arg(QLatin1String(object->metaObject()->className()));
}

// Decides what counts toward the form's inventory: widgets and button groups that carry a name.
bool isFormObject(const QObject *object)
{
    const QString name = object->objectName();
    // Leaves out unnamed objects, Qt's internal qt_ children and layouts, whatever their name.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || qobject_cast<const QLayout *>(object))
        return false;
    // The tab bar names its own scroll buttons.
    if (qobject_cast<const QTabBar *>(object->parent()))
        return false;
    // Among non-widget objects only button groups are counted.
    return object->isWidgetType() || qobject_cast<const QButtonGroup *>(object);
}

} // namespace

// Keeps one form for all the data-driven checks; only keepsExistingObjectName builds windows of
// its own.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void objects_data();
    void objects();
    void noStrayObjects();
    void classCounts_data();
    void classCounts();
    void captions_data();
    void captions();
    void pages_data();
    void pages();
    void comboItems_data();
    void comboItems();
    void initialState_data();
    void initialState();
    void buttonGroups_data();
    void buttonGroups();
    void plainWidgets();
    void tabOrder();
    void keepsExistingObjectName();

private:
    // Finds one object by name, the window itself included; returns null when the name is absent
    // or shared by several objects.
    QObject *object(const QString &name);
    // All children that pass isFormObject, in findChildren order.
    QList<QObject *> allFormObjects();

    // Set up once in initTestCase; the tests then reach its widgets by name through object, not
    // through ui.
    QMainWindow window;
    Ui::DebugToolClass ui;
};

void TestForm::initTestCase()
{
    // A missing font, a layout set twice or an unknown property would all
    // show up as warnings while the form is built and first painted.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    ui.setupUi(&window);
    // The form sets the window to 914 by 718.
    QCOMPARE(window.size(), QSize(914, 718));
    // Grabbing renders the window to a pixmap, so warnings that arise only at first paint also
    // fail the test here.
    QVERIFY(!window.grab().isNull());
}

void TestForm::init()
{
    // Arms the same catch-all for each test function, so a warning raised while a test reads the
    // form fails that test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

QObject *TestForm::object(const QString &name)
{
    // findChildren never returns the object it is called on, so the window's own name,
    // DebugToolClass after setupUi, needs this separate case.
    if (name == window.objectName())
        return &window;
    const auto found = window.findChildren<QObject *>(name);
    // A name found twice returns null just like a missing one, so objects reports both cases with
    // a single message.
    return found.size() == 1 ? found.first() : nullptr;
}

QList<QObject *> TestForm::allFormObjects()
{
    QList<QObject *> result;
    const auto children = window.findChildren<QObject *>();
    for (QObject *child : children) {
        if (isFormObject(child))
            result.append(child);
    }
    return result;
}

void TestForm::objects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    // The object name doubles as the row tag, so a failure names the object directly.
    for (const FormObject &o : formObjects)
        QTest::newRow(o.name) << QString::fromLatin1(o.name) << QString::fromLatin1(o.className);
}

void TestForm::objects()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QObject *found = object(name);
    QVERIFY2(found, "missing, or more than one object with this name");
    // The exact class name is compared, so a subclass or a promoted widget fails here even though
    // qobject_cast would accept it.
    QCOMPARE(QString::fromLatin1(found->metaObject()->className()), className);
}

void TestForm::noStrayObjects()
{
    QSet<QString> expected;
    for (const FormObject &o : formObjects)
        expected.insert(QString::fromLatin1(o.name));
    QSet<QString> actual;
    for (const QObject *o : allFormObjects())
        actual.insert(o->objectName());
    // A duplicate name in formObjects would shrink the set, so this count also guards the table
    // itself.
    QCOMPARE(expected.size(), 160);
    // Both differences are checked, so an object that is in the form but not the table, and one in
    // the table but not found, each show up by name.
    QCOMPARE(QSet<QString>(actual).subtract(expected), QSet<QString>());
    QCOMPARE(QSet<QString>(expected).subtract(actual), QSet<QString>());
}

void TestForm::classCounts_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("count");
    // The counts add up to 160, the number of entries in formObjects, which the check after the
    // loop verifies.
    const std::pair<const char *, int> counts[] = {
        {"QPushButton", 45}, {"QLabel", 33}, {"QLineEdit", 22}, {"QWidget", 14},
        {"QGroupBox", 13}, {"QCheckBox", 9}, {"QRadioButton", 6}, {"QTableWidget", 4},
        {"QComboBox", 3}, {"QTextEdit", 2}, {"QFrame", 2}, {"QButtonGroup", 2},
        {"QTabWidget", 1}, {"QToolBox", 1}, {"QSlider", 1}, {"QProgressBar", 1},
        {"QListWidget", 1},
    };
    int total = 0;
    for (const auto &[className, count] : counts) {
        QTest::newRow(className) << QString::fromLatin1(className) << count;
        total += count;
    }
    QCOMPARE(total, 160);
}

void TestForm::classCounts()
{
    QFETCH(QString, className);
    QFETCH(int, count);
    int actual = 0;
    for (const QObject *o : allFormObjects())
        actual += QLatin1String(o->metaObject()->className()) == className;
    QCOMPARE(actual, count);
}

void TestForm::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    for (const Caption &c : expectedCaptions)
        QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromUtf8(c.text);
}

void TestForm::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QObject *found = object(name);
    QVERIFY(found);
    QCOMPARE(captionOf(found), text);
}

void TestForm::pages_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("seven tabs in order")
        << "tabWidget"
        << QStringList{"tab_common", "tab_manufacture", "tab_debug", "tab_record",
                       "tab_test", "tab_auto_ota", "tab_mcu_test"}
        << QStringList{"common", "manufacture", "dsp", "record client", "playback", "OTA", "mcu test"};
    QTest::newRow("four tool-box pages in order")
        << "toolBox"
        << QStringList{"page_deviceInfo", "page_debug_info", "page_wifi", "page_common"}
        << QStringList{"DeviceInfo", "DebugInfo", "WiFi", "Common"};
}

void TestForm::pages()
{
    QFETCH(QString, container);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, texts);
    QStringList actualPages;
    QStringList actualTexts;
    // object is looked up in each branch; whichever cast succeeds decides whether tab texts or
    // tool-box item texts are read.
    if (auto tabs = qobject_cast<QTabWidget *>(object(container))) {
        for (int i = 0; i < tabs->count(); ++i) {
            actualPages << tabs->widget(i)->objectName();
            actualTexts << tabs->tabText(i);
        }
    } else if (auto box = qobject_cast<QToolBox *>(object(container))) {
        for (int i = 0; i < box->count(); ++i) {
            actualPages << box->widget(i)->objectName();
            actualTexts << box->itemText(i);
        }
    } else {
        // An unknown name, or a name that belongs to another class, ends the row here.
        QFAIL("no such container");
    }
    // Comparing whole lists checks count, order and names at once, so a moved or added page fails.
    QCOMPARE(actualPages, pages);
    QCOMPARE(actualTexts, texts);
}

void TestForm::comboItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");
    // Index i of the two channel boxes forms the pair of radio button i, so
    // the two lists differ in order on purpose.
    QTest::newRow("left channel")
        << "comboBox_left_channel"
        << QStringList{"Processed", "MIC1", "Left Reference", "MIC3", "MIC2", "MIC4", "Right Reference"}
        << 0;
    QTest::newRow("right channel")
        << "comboBox_right_channel"
        << QStringList{"Processed", "MIC2", "Right Reference", "MIC4", "MIC1", "MIC3", "Left Reference"}
        << 0;
    // Current index 1 means the box starts on its second item, Pre processed.
    QTest::newRow("record source starts on pre processed")
        << "comboBox_record_server_source" << QStringList{"Post processed", "Pre processed"} << 1;
}

void TestForm::comboItems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    auto combo = qobject_cast<QComboBox *>(object(name));
    QVERIFY(combo);
    QStringList actual;
    for (int i = 0; i < combo->count(); ++i)
        actual << combo->itemText(i);
    QCOMPARE(actual, items);
    QCOMPARE(combo->currentIndex(), current);
}

void TestForm::initialState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    // Each row is tagged by its description; enum and flag values are stored as int and compared
    // by value in initialState.
    const auto row = [](const char *what, const char *name, const char *property, const QVariant &value) {
        QTest::newRow(what) << QString::fromLatin1(name) << QByteArray(property) << value;
    };
    const int rightCentred = int(Qt::AlignRight | Qt::AlignVCenter);

    // Checked on the bare window that setupUi produced, before any code sets a title of its own.
    row("window title before the window sets its own", "DebugToolClass", "windowTitle", "DebugTool");
    row("first tab current", "tabWidget", "currentIndex", 0);
    row("tabs closable", "tabWidget", "tabsClosable", true);
    row("tabs movable", "tabWidget", "movable", true);
    row("tab texts never elided", "tabWidget", "elideMode", int(Qt::ElideNone));
    row("no tab scroll buttons", "tabWidget", "usesScrollButtons", false);
    row("tabs on top", "tabWidget", "tabPosition", int(QTabWidget::North));
    row("rounded tabs", "tabWidget", "tabShape", int(QTabWidget::Rounded));
    row("no document mode", "tabWidget", "documentMode", false);
    row("tab icons 16x16", "tabWidget", "iconSize", QSize(16, 16));
    row("tab widget takes no focus", "tabWidget", "focusPolicy", int(Qt::NoFocus));
    row("tab widget left to right", "tabWidget", "layoutDirection", int(Qt::LeftToRight));
    // QLocale is compared as a whole value, not as an int.
    row("tab widget in US English", "tabWidget", "locale", QLocale(QLocale::English, QLocale::UnitedStates));
    // Index 3 is page_common, the fourth tool-box page in pages_data.
    row("tool box on the common page", "toolBox", "currentIndex", 3);

    row("http choice unchecked", "checkBox_use_http", "checked", false);
    row("wifi table has a custom context menu", "tableWidget_wifi_list", "contextMenuPolicy",
        int(Qt::CustomContextMenu));
    // Each table gets two rows, one for its row count and one for its column count, with the table
    // name in the tag.
    for (const char *table : {"tableWidget_device_info", "tableWidget_debug_info", "tableWidget_wifi_list",
                              "tableWidget_cmd"}) {
        row(qPrintable(QStringLiteral("%1 has no rows").arg(QLatin1String(table))), table, "rowCount", 0);
        row(qPrintable(QStringLiteral("%1 has no columns").arg(QLatin1String(table))), table, "columnCount", 0);
    }

    row("volume minimum 0", "horizontalSlider", "minimum", 0);
    row("volume maximum 100", "horizontalSlider", "maximum", 100);
    row("volume starts at 0", "horizontalSlider", "value", 0);
    row("volume single step 1", "horizontalSlider", "singleStep", 1);
    row("volume page step 10", "horizontalSlider", "pageStep", 10);
    row("volume horizontal", "horizontalSlider", "orientation", int(Qt::Horizontal));
    row("volume ticks on both sides", "horizontalSlider", "tickPosition", int(QSlider::TicksBothSides));
    row("volume ticks every 10", "horizontalSlider", "tickInterval", 10);
    row("volume not inverted", "horizontalSlider", "invertedControls", false);
    row("volume label right-aligned", "label_volume", "alignment", rightCentred);

    row("firmware progress at 0", "progressBar_firmware_update", "value", 0);
    row("firmware progress from 0", "progressBar_firmware_update", "minimum", 0);
    row("firmware progress to 100", "progressBar_firmware_update", "maximum", 100);

    // Every radio button starts unchecked, even inside the exclusive groups, so no source or
    // record path is chosen at first.
    for (const char *radio : {"radioButton_processed", "radioButton_mic_bypass", "radioButton_reference_bypass",
                              "radioButton_mic_bypass_2", "radioButton_record_local", "radioButton_sdcard_path"})
        row(qPrintable(QStringLiteral("%1 unchecked").arg(QLatin1String(radio))), radio, "checked", false);
    row("left channel label right-aligned", "label_7", "alignment", rightCentred);
    row("right channel label right-aligned", "label_8", "alignment", rightCentred);
    row("left channel box left to right", "comboBox_left_channel", "layoutDirection", int(Qt::LeftToRight));
    row("dsp separator is a line", "line_2", "frameShape", int(QFrame::HLine));
    row("dsp separator sunken", "line_2", "frameShadow", int(QFrame::Sunken));

    // Channels 1 and 2 and the left reference start checked; channels 3 to 6 and the right
    // reference start unchecked.
    const std::pair<const char *, bool> channels[] = {
        {"checkBox_channel_1", true}, {"checkBox_channel_2", true}, {"checkBox_channel_3", false},
        {"checkBox_channel_4", false}, {"checkBox_channel_5", false}, {"checkBox_channel_6", false},
        {"checkBox_reference_left", true}, {"checkBox_reference_right", false}};
    for (const auto &[box, checked] : channels)
        row(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(box), checked ? "checked" : "unchecked")), box,
            "checked", checked);
    // Style sheets are compared as exact text, trailing semicolon included.
    row("record file name blue", "label_record_file_name", "styleSheet", "color:blue;");
    row("record file name selectable and copyable", "label_record_file_name", "textInteractionFlags",
        int(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse));
    row("record file name keeps the default context menu", "label_record_file_name", "contextMenuPolicy",
        int(Qt::DefaultContextMenu));
    row("record times caption blue", "label_12", "styleSheet", "color:blue;");
    row("record times blue", "label_record_times", "styleSheet", "color:blue;");

    // No trailing semicolon here, unlike the blue labels.
    row("play list hint red", "label_15", "styleSheet", "color:red");
    row("play list empty", "listWidget_audio_file_list", "count", 0);
    row("play list has no current row", "listWidget_audio_file_list", "currentRow", -1);
    row("play list items not editable", "listWidget_audio_file_list", "editTriggers",
        int(QAbstractItemView::NoEditTriggers));
    row("play list unsorted", "listWidget_audio_file_list", "sortingEnabled", false);
    row("play list styled panel", "listWidget_audio_file_list", "frameShape", int(QFrame::StyledPanel));
    row("play list sunken", "listWidget_audio_file_list", "frameShadow", int(QFrame::Sunken));

    row("OTA separator is a line", "line", "frameShape", int(QFrame::HLine));
    row("OTA separator sunken", "line", "frameShadow", int(QFrame::Sunken));
    row("update count centred", "label_autotest_ota_times", "alignment", int(Qt::AlignCenter));
    row("update count unframed", "label_autotest_ota_times", "frameShape", int(QFrame::NoFrame));
    row("auto test log editable", "textEdit_auto_ota_test_info", "readOnly", false);
    row("auto test log empty", "textEdit_auto_ota_test_info", "plainText", QString());

    row("mcu simulation log read-only", "textEdit_mcu_simulation_log", "readOnly", true);
    row("mcu simulation log empty", "textEdit_mcu_simulation_log", "plainText", QString());
    // The form itself starts this button disabled.
    row("mcu simulation send disabled until connected", "pushButton_send_mcu_simulation_command", "enabled",
        false);
    row("mcu simulation send not checkable", "pushButton_send_mcu_simulation_command", "checkable", false);
}

void TestForm::initialState()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QObject *found = object(name);
    QVERIFY(found);
    // property() returns an invalid QVariant for a name the class does not declare, which the next
    // check reports.
    const QVariant actual = found->property(property.constData());
    QVERIFY2(actual.isValid(), "no such property");
    // Enums and flags are compared by value; the table holds them as int.
    if (value.typeId() == QMetaType::Int && actual.typeId() != QMetaType::Int) {
        // An enum or flags variant converts to int, so a property holding QFrame::HLine matches a
        // row holding int(QFrame::HLine).
        QVERIFY(actual.canConvert<int>());
        QCOMPARE(actual.toInt(), value.toInt());
    } else {
        // All other values are compared directly as QVariants.
        QCOMPARE(actual, value);
    }
}

void TestForm::buttonGroups_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("members");
    QTest::newRow("audio source") << "buttonGroup_audio_select"
                                  << QStringList{"radioButton_processed", "radioButton_mic_bypass",
                                                 "radioButton_reference_bypass", "radioButton_mic_bypass_2"};
    QTest::newRow("record path") << "buttonGroup_record_path"
                                 << QStringList{"radioButton_record_local", "radioButton_sdcard_path"};
}

void TestForm::buttonGroups()
{
    QFETCH(QString, group);
    QFETCH(QStringList, members);
    auto buttonGroup = qobject_cast<QButtonGroup *>(object(group));
    QVERIFY(buttonGroup);
    // Parented to the window, not to a widget inside it, which is also where object finds it.
    QCOMPARE(buttonGroup->parent(), &window);
    // Exclusive means that checking one radio button in the group unchecks the others.
    QVERIFY(buttonGroup->exclusive());
    QStringList actual;
    for (const QAbstractButton *button : buttonGroup->buttons())
        actual << button->objectName();
    // Compared as a list, so both membership and order must match.
    QCOMPARE(actual, members);
}

void TestForm::plainWidgets()
{
    // Only widgets are checked; the button groups in allFormObjects have no font and no tips.
    for (const QObject *o : allFormObjects()) {
        if (!o->isWidgetType())
            continue;
        const auto widget = static_cast<const QWidget *>(o);
        // Every form widget must report Verdana at 10 points; the object name in the message tells
        // which one differs.
        QVERIFY2(widget->font().family() == QLatin1String("Verdana") && widget->font().pointSize() == 10,
                 qPrintable(widget->objectName()));
        QVERIFY2(!widget->font().italic(), qPrintable(widget->objectName()));
        QVERIFY2(widget->toolTip().isEmpty() && widget->statusTip().isEmpty(), qPrintable(widget->objectName()));
        if (auto edit = qobject_cast<const QLineEdit *>(widget)) {
            // 32767 is QLineEdit's default maximum length, so together these check that no edit
            // masks, limits or validates its input, or is read-only.
            QVERIFY2(edit->echoMode() == QLineEdit::Normal && !edit->isReadOnly() && !edit->validator()
                         && edit->maxLength() == 32767,
                     qPrintable(edit->objectName()));
        }
    }
}

void TestForm::tabOrder()
{
    QStringList expected{
        "lineEdit_device_ipaddress", "pushButton_connect", "checkBox_use_http", "pushButton_device_info_read",
        "tableWidget_device_info", "pushButton_debug_info_refresh", "tableWidget_debug_info",
        "pushButton_wifi_list_refresh", "tableWidget_wifi_list", "pushButton_prev_track",
        "pushButton_play_pause", "pushButton_next_track", "horizontalSlider", "pushButton_download_syslog",
        "pushButton_decode_systemlog", "lineEdit_firmware_path", "pushButton_firmware_browser",
        "pushButton_update_firmware", "tableWidget_cmd", "lineEdit_local_path", "pushButton_local_path_browser",
        "radioButton_record_local", "radioButton_sdcard_path", "lineEdit_remote_sdcard_path",
        "pushButton_record_start", "lineEdit_record_channel_count", "lineEdit_record_max_length",
        "radioButton_processed", "radioButton_mic_bypass", "radioButton_reference_bypass",
        "radioButton_mic_bypass_2", "comboBox_left_channel", "comboBox_right_channel",
        "lineEdit_record_server_path", "pushButton_record_server_path", "comboBox_record_server_source",
        "checkBox_channel_1", "checkBox_channel_2", "checkBox_channel_3", "checkBox_channel_4",
        "checkBox_channel_5", "checkBox_channel_6", "checkBox_reference_left", "checkBox_reference_right",
        "pushButton_server_record_start", "lineEdit_http_server_root_path", "pushButton_http_server_browser",
        "pushButton_mini_http_server_start", "pushButton_manufature_test"};

    // Other widgets sit between these in the focus chain; only the order of
    // the listed ones is the form's.
    auto first = qobject_cast<QWidget *>(object(expected.first()));
    QVERIFY(first);
    QStringList actual;
    QWidget *w = first;
    // Walks the focus chain from the first listed widget until it returns to it or ends, keeping
    // only listed names in the order they are met.
    do {
        if (expected.contains(w->objectName()))
            actual << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first);
    QCOMPARE(actual, expected);
}

void TestForm::keepsExistingObjectName()
{
    QMainWindow named;
    named.setObjectName(QStringLiteral("mainWindow"));
    Ui::DebugToolClass form;
    // setupUi keeps a name that the window already has.
    form.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("mainWindow"));

    QMainWindow unnamed;
    Ui::DebugToolClass form2;
    form2.setupUi(&unnamed);
    // An unnamed window takes the form's class name, the same name object() matches for the window
    // in initialState.
    QCOMPARE(unnamed.objectName(), QStringLiteral("DebugToolClass"));
}

// Runs every private slot of TestForm in declaration order, each data function feeding its test.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
