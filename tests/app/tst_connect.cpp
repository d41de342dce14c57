/*
 * Drives the DebugTool window through WindowFixture against a fake device that is started for each
 * test, checking how connect probes plain HTTP and HTTPS with two client certificate sets, how
 * device and debug info replies fill the tables and globals, how file fetches report progress, and
 * how the MCU simulation link follows a reconnect. initTestCase builds the test PKI once; init
 * starts the device with it and clears KeyCertIndex, and cleanup stops it. Each test hands
 * settings() to WindowFixture, clicks with QTest, then waits with QTRY macros until buttons are
 * enabled again and waitForIdle sees no thread running, so no work spills into the next test.
 */
#include <QtTest>

#include <QLabel>
#include <QTableWidget>

#include "fakedevice.h"
#include "fakedevicefixture.h"
#include "fakemcuport.h"
#include "globalvalue.h"
#include "qmcusimulationclient.h"
#include "testwaits.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::Reply;

// Connect probing, device and debug information, and the reply frame of the
// window, end to end against the fake device.
class TestConnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void probes_data();
    void probes();
    void allProbesTimeOut();
    void onlyTheFirstSuccessCounts();
    void commandBeforeConnectUsesHttpsSet0();
    void deviceInfo_data();
    void deviceInfo();
    void longValueShowsItsStartAndSize();
    void dspVersionShowsSourceGroup_data();
    void dspVersionShowsSourceGroup();
    void debugInfo();
    void refusedFetchLeavesNoThread();
    void fetchShowsDownloadPercent();
    void mcuLinkFollowsReconnect();

private:
    QByteArray settings() const;
    void waitForIdle(WindowFixture &f);
    QStringList column(QTableWidget *table, int col) const;

    QTemporaryDir pkiDir;
    fake::TestPki pki;
    fake::FakeDeviceFixture device{fake::TestHost::Connect};
};

void TestConnect::initTestCase()
{
    QString error;
    // pkiDir lives as long as the test object, so the certificate and key paths written by
    // settings() stay valid for every test.
    QVERIFY2(pki.generate(pkiDir.path(), &error), qPrintable(error));
}

void TestConnect::init()
{
    // A device that cannot start skips the test instead of failing it.
    if (!device.start(&pki))
        QSKIP(device.startError());
    // KeyCertIndex is global, so it is cleared here; otherwise the index left by one row would
    // show in the next row's certIndex compare.
    setGlobalValue(KeyCertIndex, QVariant());
}

void TestConnect::cleanup()
{
    device.stop();
}

QByteArray TestConnect::settings() const
{
    // Client set 0 and set 1 are written as client0 and client1, matching the two sets the fake
    // device can be told to accept.
    return QStringLiteral("[common]\nip=%1\n[ssl]\nclient0Cert=%2\nclient0Key=%3\nclient1Cert=%4\nclient1Key=%5\n")
        .arg(device->address().toString(), pki.clientCert[0], pki.clientKey[0], pki.clientCert[1], pki.clientKey[1])
        .toUtf8();
}

void TestConnect::waitForIdle(WindowFixture &f)
{
    // Waits up to SettleMs for the window to report no running threads.
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), SettleMs);
}

QStringList TestConnect::column(QTableWidget *table, int col) const
{
    QStringList out;
    // An empty cell gives an empty string, so the list keeps one entry per row.
    for (int row = 0; row < table->rowCount(); ++row)
        out << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return out;
}

void TestConnect::probes_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("useHttp");
    QTest::addColumn<uint>("certIndex");
    // Columns: whether plain HTTP answers, the HTTPS certificate policy, then the expected
    // outcome, KeyUseHttp and KeyCertIndex; even when plain HTTP wins, KeyCertIndex ends at 1.
    QTest::newRow("plain http only; KeyCertIndex keeps the last probe's set") << true << int(FakeDevice::AcceptNone) << true << true << 1u;
    QTest::newRow("https with set 0 only") << false << int(FakeDevice::AcceptSet0) << true << false << 0u;
    QTest::newRow("https with set 1 only") << false << int(FakeDevice::AcceptSet1) << true << false << 1u;
    QTest::newRow("nothing answers: https set 1 is left") << false << int(FakeDevice::AcceptNone) << false << false << 1u;
}

void TestConnect::probes()
{
    QFETCH(bool, http);
    QFETCH(int, policy);
    QFETCH(bool, connected);
    QFETCH(bool, useHttp);
    QFETCH(uint, certIndex);

    device->setHttpEnabled(http);
    device->setHttpsCertPolicy(FakeDevice::CertPolicy(policy));
    device->setCommandReply("getStatusEx", Reply::ok(R"({"project":"P1","MAC":"00:11","firmware":"1.2.3",)"
                                                     R"("mcu_ver":"7","hardware":"H","b":1,"A":true,"a":"x"})"));
    WindowFixture f(settings());
    QTest::mouseClick(f.ui().pushButton_connect, Qt::LeftButton);
    // While probing, both connect and info read are disabled and the tool box is on its first
    // page.
    QVERIFY(!f.ui().pushButton_connect->isEnabled());
    QVERIFY(!f.ui().pushButton_device_info_read->isEnabled());
    QCOMPARE(f.ui().toolBox->currentIndex(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), SettleMs);
    QVERIFY(f.ui().pushButton_device_info_read->isEnabled());
    waitForIdle(f);

    if (connected) {
        QCOMPARE(f.dialogs->texts("information"), QStringList{"Connect OK"});
        QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Success"));
        QVERIFY(f.dialogs->texts("critical").isEmpty());
        // The rows come out sorted by key with upper case first ("A", "MAC" before "a"), and each
        // value is shown as text, e.g. true as "true" and 1 as "1".
        QCOMPARE(column(f.ui().tableWidget_device_info, 0),
                 (QStringList{"A", "MAC", "a", "b", "firmware", "hardware", "mcu_ver", "project"}));
        QCOMPARE(column(f.ui().tableWidget_device_info, 1),
                 (QStringList{"true", "00:11", "x", "1", "1.2.3", "H", "7", "P1"}));
        QCOMPARE(getGlobalValue(KeyProject).toString(), QStringLiteral("P1"));
        // The connection was made over loopback, so the local address is 127.0.0.1.
        QCOMPARE(f.window->localAddress(), QStringLiteral("127.0.0.1"));
    } else {
        QCOMPARE(f.dialogs->texts("critical"), QStringList{"Cann't connect to device"});
        QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Error"));
        QVERIFY(f.dialogs->texts("information").isEmpty());
    }
    QCOMPARE(getGlobalValue(KeyUseHttp).toBool(), useHttp);
    QCOMPARE(getGlobalValue(KeyCertIndex).toUInt(), certIndex);

    // The way of access settled here is used by the next command.
    device->clearRequests();
    QTest::mouseClick(f.ui().pushButton_device_info_read, Qt::LeftButton);
    waitForIdle(f);
    if (connected) {
        QCOMPARE(device->requests().size(), 1);
        // TLS is used exactly when KeyUseHttp is false, and only then is the certificate set
        // compared with KeyCertIndex.
        QCOMPARE(device->requests().at(0).tls, !useHttp);
        if (!useHttp)
            QCOMPARE(device->requests().at(0).clientCertSet, int(certIndex));
    }
    // After connecting, the device address is read back from the saved settings file.
    QSettings saved(f.settingsPath(), QSettings::IniFormat);
    QCOMPARE(saved.value("common/ip").toString(), device->address().toString());
}

void TestConnect::allProbesTimeOut()
{
    // With every probe left unanswered, connect must take at least 4500 ms and then show a single
    // error box.
    device->setCommandReply("getStatusEx", Reply::silent());
    WindowFixture f(settings());
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(f.ui().pushButton_connect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), SettleMs);
    QVERIFY(timer.elapsed() >= 4500);
    QCOMPARE(f.dialogs->texts("critical"), QStringList{"Cann't connect to device"});
    QVERIFY(f.ui().pushButton_device_info_read->isEnabled());
    waitForIdle(f);
}

void TestConnect::onlyTheFirstSuccessCounts()
{
    device->setHttpEnabled(true);
    device->setHttpsCertPolicy(FakeDevice::AcceptAny);
    device->setCommandReply("getStatusEx", Reply::ok(R"({"project":"P"})"));
    WindowFixture f(settings());
    QTest::mouseClick(f.ui().pushButton_connect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), SettleMs);
    waitForIdle(f);
    // Both ways of access answer here and the device sees three requests, yet only one "Connect
    // OK" box and no error appear.
    QCOMPARE(device->requests().size(), 3);
    QCOMPARE(f.dialogs->texts("information"), QStringList{"Connect OK"});
    QVERIFY(f.dialogs->texts("critical").isEmpty());
}

void TestConnect::commandBeforeConnectUsesHttpsSet0()
{
    device->setCommandReply("getStatusEx", Reply::ok("{}"));
    WindowFixture f(settings());
    QTest::mouseClick(f.ui().pushButton_device_info_read, Qt::LeftButton);
    waitForIdle(f);
    // Before any connect, a command goes out over TLS with client set 0.
    QCOMPARE(device->requests().size(), 1);
    QVERIFY(device->requests().at(0).tls);
    QCOMPARE(device->requests().at(0).clientCertSet, 0);
}

void TestConnect::deviceInfo_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("firmware");
    QTest::newRow("good reply")
        << QByteArray(R"({"firmware":"4.5","hardware":"hw2","nested":{"x":1},"zbig":1e20})") << 200
        << QStringList{"firmware", "hardware", "nested", "zbig"} << QString() << "4.5";
    // 23 bytes: the 18-byte JSON object, a zero byte and "junk"; the object is still read and
    // firmware becomes 4.6.
    QTest::newRow("trailing zero byte") << QByteArray("{\"firmware\":\"4.6\"}\0junk", 23) << 200
                                        << QStringList{"firmware"} << QString() << "4.6";
    QTest::newRow("not json") << QByteArray("<html>") << 200 << QStringList{}
                              << "The Json Of Information Error, Please Check it" << QString();
    // An array raises no box and adds no rows, but firmware is still emptied from "stale".
    QTest::newRow("json but not an object") << QByteArray("[1,2]") << 200 << QStringList{} << QString() << QString();
    QTest::newRow("404") << QByteArray("missing") << 404 << QStringList{} << "Get Information Error" << QString();
}

void TestConnect::deviceInfo()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    QFETCH(QString, firmware);

    device->setCommandReply("getStatusEx", Reply::withStatus(status, body));
    setGlobalValue(KeyUseHttp, true);
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    // Firmware is seeded with "stale" so the compare shows it being replaced by the reply, or
    // emptied when the reply has none.
    setGlobalValue(KeyFirmware, QStringLiteral("stale"));

    QTest::mouseClick(f.ui().pushButton_device_info_read, Qt::LeftButton);
    QVERIFY(!f.ui().pushButton_device_info_read->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_device_info_read->isEnabled(), RequestWaitMs);
    waitForIdle(f);

    QCOMPARE(f.dialogs->texts("critical"), error.isEmpty() ? QStringList() : QStringList{error});
    // The table is compared only for status 200; the 404 row checks only its error box.
    if (status == 200)
        QCOMPARE(column(f.ui().tableWidget_device_info, 0), names);
    QCOMPARE(getGlobalValue(KeyFirmware).toString(), firmware);
}

void TestConnect::longValueShowsItsStartAndSize()
{
    const QByteArray project(3 * 1024 * 1024, 'p');     // the reply stays under the client's cap
    device->setCommandReply("getStatusEx", Reply::ok(R"({"firmware":"1","project":")" + project + "\"}"));
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    QTest::mouseClick(f.ui().pushButton_device_info_read, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_device_info_read->isEnabled(), RequestWaitMs);
    waitForIdle(f);
    // The cell keeps the first 4096 characters and the full size: 3 * 1024 * 1024 = 3145728 bytes.
    QCOMPARE(column(f.ui().tableWidget_device_info, 1),
             (QStringList{"1", QString(4096, QLatin1Char('p')) + QStringLiteral("... (3145728 bytes)")}));
    // Only the cell is cut: the name proposed for logs and recordings keeps the whole value.
    QCOMPARE(getGlobalValue(KeyProject).toString().size(), project.size());
}

void TestConnect::dspVersionShowsSourceGroup_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("shown");
    // The group is shown only when dsp_ver holds four dot-separated numbers, even inside other
    // text; three numbers, empty or missing leave it hidden.
    QTest::newRow("four numbers") << QByteArray(R"({"dsp_ver":"1.2.3.4"})") << true;
    QTest::newRow("inside other text") << QByteArray(R"({"dsp_ver":"r1.2.3.4-b"})") << true;
    QTest::newRow("three numbers") << QByteArray(R"({"dsp_ver":"1.2.3"})") << false;
    QTest::newRow("empty") << QByteArray(R"({"dsp_ver":""})") << false;
    QTest::newRow("missing") << QByteArray(R"({"firmware":"1"})") << false;
}

void TestConnect::dspVersionShowsSourceGroup()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, shown);
    device->setCommandReply("getStatusEx", Reply::ok(body));
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    // The group starts in the state opposite to the expected one, so the compare proves the reply
    // changed it.
    f.ui().groupBox_source_select->setVisible(!shown);
    QTest::mouseClick(f.ui().pushButton_device_info_read, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_device_info_read->isEnabled(), RequestWaitMs);
    QCOMPARE(!f.ui().groupBox_source_select->isHidden(), shown);
    waitForIdle(f);
}

void TestConnect::debugInfo()
{
    device->setCommandReply("getDebugInfo", Reply::ok(R"({"uptime":12,"wifi":"ok"})"));
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    QTest::mouseClick(f.ui().pushButton_debug_info_refresh, Qt::LeftButton);
    QVERIFY(!f.ui().pushButton_debug_info_refresh->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_debug_info_refresh->isEnabled(), RequestWaitMs);
    QCOMPARE(column(f.ui().tableWidget_debug_info, 0), (QStringList{"uptime", "wifi"}));
    QCOMPARE(column(f.ui().tableWidget_debug_info, 1), (QStringList{"12", "ok"}));
    // Only getDebugInfo reaches the device; the refresh sends no other command.
    QCOMPARE(device->commands(), QList<QByteArray>{"getDebugInfo"});
    waitForIdle(f);
}

void TestConnect::refusedFetchLeavesNoThread()
{
    WindowFixture f(settings());
    // A fetch into a folder that cannot exist is refused without starting a thread, while
    // sendCommand then starts exactly one, so the empty list is not just an idle count.
    QVERIFY(!f.window->fetchDeviceFile(QStringLiteral("sys.log"), 12, QStringLiteral("/nonexistent/dir/x.log")));
    QVERIFY(f.window->threadsRunning().isEmpty());
    QVERIFY(f.window->sendCommand(QStringLiteral("anything"), 4, QString(), 5000));
    QCOMPARE(f.window->threadsRunning().size(), 1);
    waitForIdle(f);
    // Neither the refusal nor the command raised a box.
    QVERIFY(f.dialogs->shown.isEmpty());
}

void TestConnect::fetchShowsDownloadPercent()
{
    device->setDataFile("sys.log", QByteArray(64 * 1024, 'x'));
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    const QString local = f.dir.filePath(QStringLiteral("sys.log"));
    QVERIFY(f.window->fetchDeviceFile(QStringLiteral("sys.log"), 12, local));
    // The status bar label reaches 100 when the 64 KiB download completes.
    QTRY_COMPARE_WITH_TIMEOUT(f.window->statusBarLabel()->text(), QStringLiteral("100"), RequestWaitMs);
    waitForIdle(f);
    QCOMPARE(QFileInfo(local).size(), 64 * 1024);
    // The file is requested from the device under /data.
    QCOMPARE(device->requests().at(0).target, QByteArray("/data/sys.log"));
}

void TestConnect::mcuLinkFollowsReconnect()
{
    device->setCommandReply("getStatusEx", Reply::ok("{}"));
    // Two MCU ports: the first on the device's address, the second on another test address that
    // the connect is moved to later.
    fake::FakeMcuPort first(device->address());
    fake::FakeMcuPort second(fake::testAddress(fake::TestHost::ConnectOtherMcu));
    QString error;
    QVERIFY2(first.start(&error), qPrintable(error));
    QVERIFY2(second.start(&error), qPrintable(error));

    WindowFixture f(settings());
    f.ui().tabWidget->setCurrentWidget(f.ui().tab_mcu_test);
    QTest::mouseClick(f.ui().pushButton_connect, Qt::LeftButton);
    // Connecting with the MCU tab open makes the client send these two frames in this order.
    QTRY_COMPARE_WITH_TIMEOUT(first.receivedFrames(), (QList<QByteArray>{"MCU+PLY+GET", "MCU+VOL+GET"}), RequestWaitMs);
    QVERIFY(f.ui().pushButton_send_mcu_simulation_command->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), RequestWaitMs);

    f.ui().lineEdit_device_ipaddress->setText(fake::testAddress(fake::TestHost::ConnectOtherMcu).toString());
    QTest::mouseClick(f.ui().pushButton_connect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(second.receivedFrames().size(), 2, RequestWaitMs);
    QVERIFY(f.window->mcuSimulationClient());
    // After the address is changed and connect is clicked again, the client points at the second
    // host.
    QCOMPARE(f.window->mcuSimulationClient()->host(), fake::testAddress(fake::TestHost::ConnectOtherMcu).toString());

    // The device drops the link: the client goes, the next connect makes a new one.
    second.closePeer();
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->mcuSimulationClient(), EventWaitMs);
    QVERIFY(!f.ui().pushButton_send_mcu_simulation_command->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), RequestWaitMs);
    QTest::mouseClick(f.ui().pushButton_connect, Qt::LeftButton);
    // A second connection on the same port shows that a fresh client was made after the drop.
    QTRY_COMPARE_WITH_TIMEOUT(second.connectionCount(), 2, RequestWaitMs);
    waitForIdle(f);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
