/*
 * End-to-end tests of the Wi-Fi panel against the fake device: how the table and its context menu
 * are set up, filling the table from a wlanGetApListEx scan, and joining the selected access point
 * with wlanConnectApEx. Each test opens a WindowFixture whose settings hold only the device
 * address, turns on HTTP, and sets the device's reply before acting. scan() clicks refresh and
 * waits until the button is enabled again and no command thread runs. Answers for the menu and the
 * password dialog are queued in the scripted dialogs, and the dialogs shown are compared
 * afterwards. Debug output captured during a join is searched for the password.
 */
#include <QtTest>

#include <QHeaderView>
#include <QMenu>
#include <QMutex>
#include <QTableWidget>

#include "fakeaplist.h"
#include "fakedevicefixture.h"
#include "globalvalue.h"
#include "testwaits.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::Reply;

// Lets Reply be used as a QTest data column in refresh_data.
Q_DECLARE_METATYPE(fake::Reply)

namespace {
// The fake device's address for this test host, written into every settings file.
const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::WifiPanel);

// Every debug line written while a join runs, to prove the password is not among them.
QMutex capturedLock;
// Guarded by capturedLock because messages may come from command threads while the test thread
// reads the list.
QStringList captured;
// Does not forward to any earlier handler, so captured lines stay out of the test output.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QMutexLocker lock(&capturedLock);
    captured << message;
}
}

// The Wi-Fi panel end to end against the fake device.
class TestWifiPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tableAndMenuSetUp();
    void refresh_data();
    void refresh();
    void join_data();
    void join();
    void ssidShownAndSentBack_data();
    void ssidShownAndSentBack();
    void noMenuWithoutSelection();

private:
    QByteArray settings() const { return QStringLiteral("[common]\nip=%1\n").arg(DeviceAddress.toString()).toUtf8(); }
    void scan(WindowFixture &f, const Reply &reply);
    static QStringList shownRows(const QTableWidget *table);
    void waitForIdle(WindowFixture &f);

    // Started in init and stopped in cleanup, so each test gets a freshly started device.
    fake::FakeDeviceFixture device{fake::TestHost::WifiPanel};
};

void TestWifiPanel::init()
{
    // Each test is skipped when the fake device cannot start.
    if (!device.start())
        QSKIP(device.startError());
}

void TestWifiPanel::cleanup()
{
    device.stop();
}

// Waits until no command thread is listed, so device requests and dialogs are read only after the
// command has ended.
void TestWifiPanel::waitForIdle(WindowFixture &f)
{
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), SettleMs);
}

// Sets the reply the device gives to the list command and clicks refresh. It checks that the
// button is disabled and that column 0 of every row is emptied before any reply arrives, then
// waits for the button and the threads.
void TestWifiPanel::scan(WindowFixture &f, const Reply &reply)
{
    device->setCommandReply(fake::aplist::Command, reply);
    QPushButton *button = f.ui().pushButton_wifi_list_refresh;
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    // Emptied at once, before the reply.
    for (int row = 0; row < f.ui().tableWidget_wifi_list->rowCount(); ++row)
        QVERIFY(!f.ui().tableWidget_wifi_list->item(row, 0));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), SettleMs);
    waitForIdle(f);
}

// Each row as "ssid|rssi|mac"; a row without items shows as "-".
QStringList TestWifiPanel::shownRows(const QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!table->item(row, 0)) {
            rows << QStringLiteral("-");
            continue;
        }
        QStringList cells;
        for (int col = 0; col < 3; ++col)
            cells << (table->item(row, col) ? table->item(row, col)->text() : QStringLiteral("?"));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

void TestWifiPanel::tableAndMenuSetUp()
{
    WindowFixture f(settings());
    const QTableWidget *table = f.ui().tableWidget_wifi_list;
    // Ten empty rows exist before any scan.
    QCOMPARE(table->rowCount(), 10);
    QCOMPARE(table->columnCount(), 3);
    QStringList headers;
    for (int col = 0; col < table->columnCount(); ++col)
        headers << table->horizontalHeaderItem(col)->text();
    QCOMPARE(headers, (QStringList{"ssid", "rssi", "mac"}));
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(table->alternatingRowColors());
    QVERIFY(!table->horizontalHeader()->sectionsClickable());
    QCOMPARE(table->columnWidth(0), 300);
    QVERIFY(!table->isSortingEnabled());
    QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);

    // Exactly one menu is a direct child of the table. It holds a single "connect" action whose
    // parent is the window, not the menu.
    const QList<QMenu *> menus = table->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.at(0)->actions().size(), 1);
    QCOMPARE(menus.at(0)->actions().at(0)->text(), QStringLiteral("connect"));
    QCOMPARE(menus.at(0)->actions().at(0)->parent(), f.window.get());
}

void TestWifiPanel::refresh_data()
{
    // rows is the table after the second scan; error is the text of the critical box, empty when
    // none is expected.
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("error");

    QStringList first32;
    for (int i = 0; i < 32; ++i)
        first32 << QStringLiteral("AP%1|%2|02:00:00:00:00:%3").arg(i).arg(-40 - i).arg(i, 2, 16, QLatin1Char('0'));
    // A successful scan of three comes first in every row.
    const QStringList threeEmpty{"-", "-", "-"};

    QTest::newRow("40 entries, 32 rows") << Reply::ok(fake::aplist::reply(40)) << first32 << QString();
    QTest::newRow("none") << Reply::ok(fake::aplist::reply(0)) << QStringList() << QString();
    QTest::newRow("not JSON") << Reply::ok("<html>busy</html>") << QStringList() << QString();
    QTest::newRow("no aplist") << Reply::ok(R"({"status":"ok"})") << QStringList() << QString();
    // A numeric rssi and bssid are shown as their text, -61 and 7, next to the decoded SSID.
    QTest::newRow("numbers as values")
        << Reply::ok(R"({"aplist":[{"ssid":"4D7957696669","rssi":-61,"bssid":7}]})") << QStringList{"MyWifi|-61|7"}
        << QString();
    // The shown SSID stops at the zero byte, giving AB.
    QTest::newRow("zero byte inside an SSID")
        << Reply::ok(R"({"aplist":[{"ssid":"4142004344","rssi":"-1","bssid":"m"}]})") << QStringList{"AB|-1|m"}
        << QString();
    // A failed scan keeps the three rows of the earlier scan but clears their items and shows one
    // error box. A successful empty, non-JSON or aplist-less reply drops the table to zero rows
    // without a box.
    QTest::newRow("device error leaves the rows empty")
        << Reply::withStatus(500, "busy") << threeEmpty << "Get WiFi List Error";
    QTest::newRow("not found leaves the rows empty")
        << Reply::withStatus(404) << threeEmpty << "Get WiFi List Error";
    // A reply that closes the connection without answering.
    Reply cut;
    cut.mode = Reply::CloseAtOnce;
    QTest::newRow("closed without answer leaves the rows empty") << cut << threeEmpty << "Get WiFi List Error";
}

void TestWifiPanel::refresh()
{
    QFETCH(Reply, reply);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);

    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    // A first scan of three rows, so the second scan's effect on existing rows is visible.
    scan(f, Reply::ok(fake::aplist::reply(3)));
    QCOMPARE(shownRows(f.ui().tableWidget_wifi_list).size(), 3);

    scan(f, reply);
    QCOMPARE(shownRows(f.ui().tableWidget_wifi_list), rows);
    // A connection closed unanswered may be tried again by the network layer.
    QVERIFY(device->commands().size() >= 2);
    for (const QByteArray &c : device->commands())
        QCOMPARE(c, QByteArray("wlanGetApListEx"));
    if (error.isEmpty()) {
        QVERIFY(f.dialogs->shown.isEmpty());
    } else {
        QCOMPARE(f.dialogs->shown.size(), 1);
        QCOMPARE(f.dialogs->shown.at(0).kind, QStringLiteral("critical"));
        QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Error"));
        QCOMPARE(f.dialogs->shown.at(0).text, error);
    }
}

void TestWifiPanel::join_data()
{
    // entry is the target access point as JSON; asks says whether the password dialog appears;
    // typed and accepted answer it; command is the expected decoded command; error is the expected
    // critical text.
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("command");     // empty: nothing sent
    QTest::addColumn<QString>("error");

    const QByteArray wpa(R"({"ssid":"4D7957696669","channel":"6","auth":"WPA2PSK","encry":"AES","extch":"1"})");
    // Only an auth of exactly "OPEN" skips the password dialog; lower-case open and a missing auth
    // both ask. The password goes out as upper-case hex of its Latin-1 bytes, so "secret" becomes
    // 736563726574.
    QTest::newRow("OPEN joins at once with an empty pwd")
        << QByteArray(R"({"ssid":"4d79","channel":"11","auth":"OPEN","encry":"NONE","extch":"0"})") << false << ""
        << false << QByteArray("wlanConnectApEx:ssid=4d79:ch=11:auth=OPEN:encry=NONE:pwd=:chext=0") << QString();
    QTest::newRow("protected asks, pwd in upper-case hex")
        << wpa << true << "secret" << true
        << QByteArray("wlanConnectApEx:ssid=4D7957696669:ch=6:auth=WPA2PSK:encry=AES:pwd=736563726574:chext=1")
        << QString();
    QTest::newRow("open in lower case asks")
        << QByteArray(R"({"ssid":"41","channel":"1","auth":"open","encry":"NONE","extch":"0"})") << true << "ab:c"
        << true << QByteArray("wlanConnectApEx:ssid=41:ch=1:auth=open:encry=NONE:pwd=61623A63:chext=0") << QString();
    QTest::newRow("missing auth asks")
        << QByteArray(R"({"ssid":"41","channel":"1","encry":"AES","extch":"0"})") << true << "Xk7#q" << true
        << QByteArray("wlanConnectApEx:ssid=41:ch=1:auth=:encry=AES:pwd=586B372371:chext=0") << QString();
    // A cancelled dialog and an accepted empty password both send nothing and show no error.
    QTest::newRow("cancel sends nothing") << wpa << true << "secret" << false << QByteArray() << QString();
    QTest::newRow("empty password sends nothing") << wpa << true << "" << true << QByteArray() << QString();
    // A value such as %5 or %6 comes out unchanged in its own field and nowhere else in the
    // command.
    QTest::newRow("%5 in auth stays in auth")
        << QByteArray(R"({"ssid":"41","channel":"1","auth":"%5","encry":"AES","extch":"0"})") << true << "Pw7k" << true
        << QByteArray("wlanConnectApEx:ssid=41:ch=1:auth=%5:encry=AES:pwd=5077376B:chext=0") << QString();
    QTest::newRow("%6 in ssid stays in ssid")
        << QByteArray(R"({"ssid":"%6","channel":"1","auth":"WPA","encry":"AES","extch":"0"})") << true << "Pw7k" << true
        << QByteArray("wlanConnectApEx:ssid=%6:ch=1:auth=WPA:encry=AES:pwd=5077376B:chext=0") << QString();
    QTest::newRow("numbers as values")
        << QByteArray(R"({"ssid":"41","channel":6,"auth":"OPEN","encry":"NONE","extch":0})") << false << "" << false
        << QByteArray("wlanConnectApEx:ssid=41:ch=6:auth=OPEN:encry=NONE:pwd=:chext=0") << QString();
    QTest::newRow("Latin-1 password") << wpa << true << QString::fromLatin1("caf\xE9") << true
        << QByteArray("wlanConnectApEx:ssid=4D7957696669:ch=6:auth=WPA2PSK:encry=AES:pwd=636166E9:chext=1")
        << QString();
    // These refusals come before the password dialog, which is why those rows do not ask.
    const QString refused = QStringLiteral("The access point's \"%1\" holds \":\", \"&\" or a control character, "
                                           "which would change the join command; nothing was sent");
    QTest::newRow("& in channel refused before the password")
        << QByteArray(R"({"ssid":"41","channel":"1&auth=OPEN","auth":"WPA2PSK","encry":"AES","extch":"0"})") << false
        << "" << false << QByteArray() << refused.arg("channel");
    QTest::newRow(": in encry refused")
        << QByteArray(R"({"ssid":"41","channel":"1","auth":"OPEN","encry":"NONE:pwd=41","extch":"0"})") << false << ""
        << false << QByteArray() << refused.arg("encry");
    QTest::newRow("control character in ssid refused")
        << QByteArray(R"({"ssid":"41\r","channel":"1","auth":"OPEN","encry":"NONE","extch":"0"})") << false << ""
        << false << QByteArray() << refused.arg("ssid");
    // A password with a character outside Latin-1 is refused after the dialog, with its own
    // message.
    QTest::newRow("password outside Latin-1 refused")
        << wpa << true << QString::fromUtf8("pa\xE2\x82\xAC") << true << QByteArray()
        << "The password holds characters outside Latin-1 and was not sent";
}

void TestWifiPanel::join()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, asks);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, command);
    QFETCH(QString, error);

    // Any command starting with wlanConnectApEx: is answered OK.
    device->setCommandReply("wlanConnectApEx:", Reply::ok("OK"));
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    // The entry is row 1, behind another, so the row picks it.
    const QJsonObject target = QJsonDocument::fromJson(entry).object();
    scan(f, Reply::ok(fake::aplist::reply({fake::aplist::entry(0), target})));
    // Clears the scan's request, so only the join command is counted below.
    device->clearRequests();

    QTableWidget *table = f.ui().tableWidget_wifi_list;
    table->selectRow(1);
    f.dialogs->menuAnswers.enqueue(QStringLiteral("connect"));
    if (asks)
        f.dialogs->textAnswers.enqueue({typed, accepted});
    captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // Emitting the signal opens the scripted menu, whose queued answer picks "connect".
    emit table->customContextMenuRequested(QPoint(5, 5));

    if (command.isEmpty()) {
        // The join is sent from the menu's action itself, or not at all.
        QVERIFY(f.window->threadsRunning().isEmpty());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(device->commands().size(), 1, SettleMs);
        // The command arrives percent-encoded, so it is decoded before the comparison.
        QCOMPARE(QByteArray::fromPercentEncoding(device->commands().at(0)), command);
    }
    waitForIdle(f);
    qInstallMessageHandler(previous);
    // After the threads end, exactly one command was sent, or none when the row expects nothing.
    QVERIFY(device->commands().size() == (command.isEmpty() ? 0 : 1));

    const QStringList menus = f.dialogs->texts(QStringLiteral("menu"));
    QCOMPARE(menus, QStringList{"connect"});
    QList<ScriptedDialogs::Shown> texts;
    for (const ScriptedDialogs::Shown &s : f.dialogs->shown)
        if (s.kind == QLatin1String("text"))
            texts << s;
    QCOMPARE(texts.size(), asks ? 1 : 0);
    if (asks) {
        QCOMPARE(texts.at(0).title, QStringLiteral("Password"));
        QCOMPARE(texts.at(0).text, QStringLiteral("Please input the password of wifi:"));
        // The password dialog masks what is typed.
        QCOMPARE(texts.at(0).echoMode, QLineEdit::Password);
    }
    QCOMPARE(f.dialogs->texts(QStringLiteral("critical")), error.isEmpty() ? QStringList() : QStringList{error});

    // Neither the password nor its hex reaches the debug output.
    if (!typed.isEmpty()) {
        // The same upper-case hex form that the command carries.
        const QByteArray hex = typed.toLatin1().toHex().toUpper();
        const QMutexLocker lock(&capturedLock);
        for (const QString &line : std::as_const(captured)) {
            QVERIFY2(!line.contains(QString::fromLatin1(hex)), qPrintable(line));
            QVERIFY2(!line.contains(typed), qPrintable(line));
        }
        // When a join was sent, some line shows pwd=*** in place of the password.
        if (!command.isEmpty())
            QVERIFY(std::any_of(captured.cbegin(), captured.cend(),
                                [](const QString &line) { return line.contains(QLatin1String("pwd=***")); }));
    }
}

void TestWifiPanel::ssidShownAndSentBack_data()
{
    // hex is the SSID as the device reports it and shown is its table text: valid UTF-8 decodes as
    // UTF-8, and otherwise each byte becomes one Latin-1 character.
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << "4D7957696669" << "MyWifi";
    QTest::newRow("valid UTF-8, lower-case hex") << "4f70656e436166c3a9" << QStringLiteral("OpenCaf\u00e9");
    QTest::newRow("invalid UTF-8: one character per byte")
        << "4F70656E436166E9FF" << QString::fromLatin1("OpenCaf\xE9\xFF");
}

void TestWifiPanel::ssidShownAndSentBack()
{
    QFETCH(QString, hex);
    QFETCH(QString, shown);

    device->setCommandReply("wlanConnectApEx:", Reply::ok("OK"));
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    const QJsonObject target{{"ssid", hex}, {"rssi", "-50"}, {"bssid", "m"}, {"channel", "6"},
                             {"auth", "OPEN"}, {"encry", "NONE"}, {"extch", "0"}};
    scan(f, Reply::ok(fake::aplist::reply({fake::aplist::entry(0), target})));
    QTableWidget *table = f.ui().tableWidget_wifi_list;
    QCOMPARE(table->item(1, 0)->text(), shown);

    device->clearRequests();
    table->selectRow(1);
    f.dialogs->menuAnswers.enqueue(QStringLiteral("connect"));
    emit table->customContextMenuRequested(QPoint(5, 5));
    QTRY_COMPARE_WITH_TIMEOUT(device->commands().size(), 1, SettleMs);
    // The command carries back the hex exactly as received, including its letter case, not
    // re-encoded from the shown text.
    QCOMPARE(QByteArray::fromPercentEncoding(device->commands().at(0)),
             "wlanConnectApEx:ssid=" + hex.toLatin1() + ":ch=6:auth=OPEN:encry=NONE:pwd=:chext=0");
    waitForIdle(f);
}

void TestWifiPanel::noMenuWithoutSelection()
{
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    QTableWidget *table = f.ui().tableWidget_wifi_list;
    // The menu's only action, triggered directly further down.
    QAction *connectAction = table->findChild<QMenu *>()->actions().at(0);

    // The empty rows at start, and rows emptied by a failed scan, hold no item to select.
    table->selectRow(0);
    emit table->customContextMenuRequested(QPoint(5, 5));
    scan(f, Reply::ok(fake::aplist::reply(2)));
    // This failed scan shows the only critical box expected at the end.
    scan(f, Reply::withStatus(500));
    table->selectRow(0);
    emit table->customContextMenuRequested(QPoint(5, 5));

    scan(f, Reply::ok(fake::aplist::reply(2)));
    // With no selection, the context menu request shows nothing.
    table->clearSelection();
    emit table->customContextMenuRequested(QPoint(5, 5));
    // "connect" without a selection does nothing either.
    connectAction->trigger();

    QCOMPARE(f.dialogs->texts(QStringLiteral("menu")), QStringList());
    QCOMPARE(f.dialogs->texts(QStringLiteral("text")), QStringList());
    // Across all steps: no menu, no password dialog, and one error box from the failed scan.
    QCOMPARE(f.dialogs->texts(QStringLiteral("critical")), QStringList{"Get WiFi List Error"});
    QVERIFY(f.window->threadsRunning().isEmpty());
    // Only list commands were sent; no join reached the device.
    for (const QByteArray &c : device->commands())
        QCOMPARE(c, QByteArray("wlanGetApListEx"));
}

QTEST_MAIN(TestWifiPanel)
#include "tst_wifipanel.moc"
