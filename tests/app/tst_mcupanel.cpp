/*
 * Drives the main window's MCU panel end to end. The shell command buttons are clicked against a
 * fake device, whose fake shell records each line it receives. The simulation group is connected
 * to a fake MCU port, which records the frames it gets and can write frames back. Each test builds
 * a fresh WindowFixture from an INI text that names the fake device's address. init starts the
 * device, the port and the shell before every test, and cleanup stops the port before the device.
 * Simulation tests call connectSimulation first, then read the log view back one block per line
 * through logLines.
 */
#include <QtTest>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include "fakedevicefixture.h"
#include "fakemcuport.h"
#include "fakeshell.h"
#include "globalvalue.h"
#include "plaintextcheck.h"
#include "qmcusimulationclient.h"
#include "testwaits.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::FakeMcuPort;
using fake::FakeShell;
using fake::Reply;

// Registering the enum as a metatype is what lets QTest::addColumn take FakeShell::Answer as a
// data column in shellReply_data.
Q_DECLARE_METATYPE(fake::FakeShell::Answer)

namespace {
// The one address shared by the window's settings and the fake MCU port, so the window's
// simulation client reaches the port that init opened.
const QHostAddress DeviceAddress = fake::testAddress(fake::TestHost::McuPanel);
// Matches the twelve-character "[hh:mm:ss]: " prefix that the window puts on each log line. That
// length is why the tests strip lines with mid(12): one bracket, eight digits and colons, one
// bracket, a colon and a space.
const QRegularExpression TimeStamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\]: "));
}

// The MCU and shell command panel end to end: the shell buttons against the
// fake device's shell, the simulation group against its MCU port.
class TestMcuPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shell_data();
    void shell();
    void shellReply_data();
    void shellReply();
    void simulationSend_data();
    void simulationSend();
    void simulationSendWithoutClient();
    void simulationLog_data();
    void simulationLog();
    void simulationLogShowsEveryFrame();
    void simulationFloodKeepsLineLimit();

private:
    // A minimal INI text whose only entry, common/ip, points the window at the fake device.
    QByteArray settings() const { return QStringLiteral("[common]\nip=%1\n").arg(DeviceAddress.toString()).toUtf8(); }
    void connectSimulation(WindowFixture &f);
    static QStringList logLines(const WindowFixture &f);

    // Owns the fake device for this test host; start and stop run in init and cleanup.
    fake::FakeDeviceFixture device{fake::TestHost::McuPanel};
    // Set in init and cleared in cleanup; it is never deleted through this pointer.
    FakeShell *shellSide = nullptr;
    // Re-created in every init so received frames and connection counts start at zero for each
    // test.
    std::unique_ptr<FakeMcuPort> port;
};

void TestMcuPanel::init()
{
    // A device that cannot start skips the test instead of failing it, and reports the fixture's
    // own error.
    if (!device.start())
        QSKIP(device.startError());
    // Listens on the address the window's settings name, so a connect click lands here.
    port = std::make_unique<FakeMcuPort>(DeviceAddress);
    QString error;
    if (!port->start(&error))
        QSKIP(qPrintable(QStringLiteral("fake MCU port cannot listen: ") + error));
    shellSide = new FakeShell(device.get(), device.get());
    // Any getStatusEx request the window makes while a test runs is answered with an empty JSON
    // object.
    device->setCommandReply("getStatusEx", Reply::ok("{}"));
}

void TestMcuPanel::cleanup()
{
    // The port goes first, while the device is still running; shellSide is only cleared, since the
    // FakeShell was handed the device when it was created.
    port.reset();
    device.stop();
    shellSide = nullptr;
}

void TestMcuPanel::connectSimulation(WindowFixture &f)
{
    // A successful connect is seen on the port as exactly two frames in this order, and the list
    // comparison fails on any extra or reordered frame.
    QTest::mouseClick(f.ui().pushButton_connect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(port->receivedFrames(), (QList<QByteArray>{"MCU+PLY+GET", "MCU+VOL+GET"}), SettleMs);
    QVERIFY(f.ui().pushButton_send_mcu_simulation_command->isEnabled());
    // The connect button comes back and all window threads finish before the caller goes on, so
    // its own later frames are counted from a settled start.
    QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), SettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), SettleMs);
}

// Each QTextBlock becomes one entry. A document never has zero blocks, so an empty log yields one
// empty string rather than an empty list.
QStringList TestMcuPanel::logLines(const WindowFixture &f)
{
    QStringList lines;
    const QTextDocument *doc = f.ui().textEdit_mcu_simulation_log->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void TestMcuPanel::shell_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    // A row with a non-empty line expects that exact line on the shell.
    QTest::addColumn<QByteArray>("line");       // empty: refused

    // Wraps a word as a backquoted command that echoes it in double quotes to /dev/ttyS0, e.g.
    // AXX+MUT+001 becomes `echo "AXX+MUT+001" > /dev/ttyS0`.
    const auto echo = [](const QByteArray &word) { return "`echo \"" + word + "\" > /dev/ttyS0`"; };
    // The power-off button sends its line bare, without the echo wrapper.
    QTest::newRow("Power off") << "pushButton_mcu_command_power_off" << "" << QByteArray("killall xo_ioguard");
    QTest::newRow("Mute") << "pushButton_mcu_command_mute" << "" << echo("AXX+MUT+001");
    QTest::newRow("UnMute") << "pushButton_mcu_command_unmute" << "" << echo("AXX+MUT+000");
    QTest::newRow("Send typed word") << "pushButton_send_mcu_command" << "AXX+VOL+050" << echo("AXX+VOL+050");
    // An empty word is still sent, because the wrapped line around it is not empty.
    QTest::newRow("Send empty word") << "pushButton_send_mcu_command" << "" << echo("");
    // Inside double quotes the shell takes ; | & and ' literally, so these characters pass through
    // unchanged.
    QTest::newRow("Send keeps shell-quiet punctuation")
        << "pushButton_send_mcu_command" << "a;b|c&d'e" << echo("a;b|c&d'e");
    QTest::newRow("LSN") << "pushButton_avs_led_tes_11" << "" << echo("AXX+VIS+LSN");
    QTest::newRow("THK") << "pushButton_avs_led_tes_12" << "" << echo("AXX+VIS+THK");
    QTest::newRow("TTS") << "pushButton_avs_led_tes_13" << "" << echo("AXX+VIS+TTS");
    QTest::newRow("ERR") << "pushButton_avs_led_tes_14" << "" << echo("AXX+VIS+ERR");
    QTest::newRow("INF") << "pushButton_avs_led_tes_21" << "" << echo("AXX+VIS+INF");
    QTest::newRow("TLK ENA") << "pushButton_avs_led_tes_22" << "" << echo("AXX+TLK+ENA");
    QTest::newRow("TLK DIS") << "pushButton_avs_led_tes_23" << "" << echo("AXX+TLK+DIS");
    // Each refused row holds something that is not literal inside double quotes (", $, ` or \), a
    // control character, or a non-ASCII character; an empty line marks the row as refused.
    QTest::newRow("double quote refused") << "pushButton_send_mcu_command" << "x\"; reboot; \"" << QByteArray();
    QTest::newRow("command substitution refused") << "pushButton_send_mcu_command" << "$(reboot)" << QByteArray();
    QTest::newRow("backquote refused") << "pushButton_send_mcu_command" << "`reboot`" << QByteArray();
    QTest::newRow("backslash refused") << "pushButton_send_mcu_command" << "x\\" << QByteArray();
    QTest::newRow("control refused") << "pushButton_send_mcu_command" << "x\ty" << QByteArray();
    QTest::newRow("non-ASCII refused") << "pushButton_send_mcu_command" << QString::fromLatin1("x\xE9") << QByteArray();
}

void TestMcuPanel::shell()
{
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(QByteArray, line);

    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    f.ui().lineEdit_mcu_command->setText(typed);
    auto *b = f.window->findChild<QPushButton *>(button);
    QVERIFY(b);

    // For a sent line the window must print a debug message: the quoted command, made of a fixed
    // prefix, a colon and the line in hex. ignoreMessage also fails the test if that message never
    // appears.
    if (!line.isEmpty()) {
        const QByteArray command = "437573746F6D5368656C6C:" + line.toHex();
        QTest::ignoreMessage(QtDebugMsg, ("\"" + command + "\"").constData());
    }
    QTest::mouseClick(b, Qt::LeftButton);
    // Both paths leave the button enabled straight after the click.
    QVERIFY(b->isEnabled());

    // A refusal starts no thread, shows exactly one critical "Error" dialog and sends the device
    // no command at all.
    if (line.isEmpty()) {
        QVERIFY(f.window->threadsRunning().isEmpty());
        QCOMPARE(f.dialogs->shown.size(), 1);
        QCOMPARE(f.dialogs->shown.at(0).kind, QStringLiteral("critical"));
        QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Error"));
        QVERIFY(f.dialogs->shown.at(0).text.contains(QLatin1String("nothing was sent")));
        QVERIFY(device->commands().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->texts(QStringLiteral("information")), QStringList{"Command have been sent"},
                              SettleMs);
    // The shell must get exactly one line, well formed, with its text and its hex both matching
    // the row.
    QCOMPARE(shellSide->lines().size(), 1);
    const FakeShell::Line got = shellSide->lines().at(0);
    QVERIFY(got.wellFormed);
    QCOMPARE(got.text, line);
    QCOMPARE(got.hex, line.toHex());
    // Waiting for the threads to drain keeps the fixture from being destroyed while a request is
    // still running.
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), SettleMs);
}

void TestMcuPanel::shellReply_data()
{
    QTest::addColumn<FakeShell::Answer>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("OK") << FakeShell::AnswerOk << "Success" << "Command have been sent";
    QTest::newRow("unknown command") << FakeShell::AnswerUnknownCommand << "Error" << "Unknown Command";
    QTest::newRow("500") << FakeShell::AnswerServerError << "Error"
                         << "Cann't send command, please check network connection";
    QTest::newRow("no answer") << FakeShell::AnswerNothing << "Error"
                               << "Cann't send command, please check network connection";
}

void TestMcuPanel::shellReply()
{
    QFETCH(FakeShell::Answer, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // The answer is set before the window exists, so both clicks meet the same fake reply.
    shellSide->setAnswer(answer);
    WindowFixture f(settings());
    setGlobalValue(KeyUseHttp, true);
    QTest::mouseClick(f.ui().pushButton_mcu_command_mute, Qt::LeftButton);
    // Not held back while one is under way.
    QTest::mouseClick(f.ui().pushButton_mcu_command_mute, Qt::LeftButton);
    // Each click yields its own dialog. Every dialog is of kind "information", even when its title
    // is "Error", and the shell counts one line per click.
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->shown.size(), 2, SettleMs);
    for (const ScriptedDialogs::Shown &shown : std::as_const(f.dialogs->shown)) {
        QCOMPARE(shown.kind, QStringLiteral("information"));
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.text, text);
    }
    QCOMPARE(shellSide->lines().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), SettleMs);
}

void TestMcuPanel::simulationSend_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("MCU word") << "MCU+VOL+050" << QByteArray("MCU+VOL+050");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("one byte per Latin-1 character") << QString::fromLatin1("MCU+\xE9") << QByteArray("MCU+\xE9");
}

void TestMcuPanel::simulationSend()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, payload);

    WindowFixture f(settings());
    // The simulation tab is made current before connecting, as the other simulation tests also do.
    f.ui().tabWidget->setCurrentWidget(f.ui().tab_mcu_test);
    connectSimulation(f);
    f.ui().lineEdit_mcu_simulation_command->setText(typed);
    QTest::mouseClick(f.ui().pushButton_send_mcu_simulation_command, Qt::LeftButton);
    // Frames 0 and 1 are the two sent on connect, so the typed payload is frame 2. An empty field
    // sends an empty frame, and a Latin-1 character goes as one byte.
    QTRY_COMPARE_WITH_TIMEOUT(port->receivedFrames().size(), 3, SettleMs);
    QCOMPARE(port->receivedFrames().at(2), payload);
    // The total implies 20 bytes of framing per frame, plus the 22 payload bytes of the two
    // connect frames. For "MCU+VOL+050" that is 60 + 22 + 11 = 93 bytes.
    QCOMPARE(port->receivedBytes().size(), 3 * 20 + 22 + payload.size());
}

void TestMcuPanel::simulationSendWithoutClient()
{
    WindowFixture f(settings());
    // Without a connect click the window has no simulation client.
    QVERIFY(!f.window->mcuSimulationClient());
    // The slot is called by name rather than through a click. The test only needs it to return
    // without opening any connection to the port.
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_pushButton_send_mcu_simulation_command_clicked"));
    QCOMPARE(port->connectionCount(), 0);
}

void TestMcuPanel::simulationLog_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");

    // A trailing line feed is trimmed. Markup is kept character for character, never rendered, and
    // an image source is never opened.
    QTest::newRow("line feed removed") << QByteArray("MCU+PLY+001\n") << "MCU+PLY+001";
    QTest::newRow("bold markup shown as sent") << QByteArray("<b>MCU+VOL+050</b>") << "<b>MCU+VOL+050</b>";
    QTest::newRow("styled span shown as sent")
        << QByteArray(R"(<span style="color:red">OK</span>)") << R"(<span style="color:red">OK</span>)";
    QTest::newRow("image shown as sent, nothing opened")
        << QByteArray(R"(<img src="file:///nonexistent/fifo">)") << R"(<img src="file:///nonexistent/fifo">)";
}

void TestMcuPanel::simulationLog()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);

    WindowFixture f(settings());
    f.ui().tabWidget->setCurrentWidget(f.ui().tab_mcu_test);
    f.window->show();
    connectSimulation(f);
    // Also on the debug output, where the stream quotes it.
    QString quoted = shown;
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("MCU Simulation Client: \"%1\"").arg(quoted)));
    // The END frame follows the payload in the same write. Once a second line ends with END, the
    // payload's line is known to be complete.
    port->write(FakeMcuPort::frame(payload) + FakeMcuPort::frame("END"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines(f).size(), 2, SettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(logLines(f).last().endsWith(QLatin1String("END")), SettleMs);

    const QStringList lines = logLines(f);
    QVERIFY2(TimeStamp.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(0).mid(12), shown);
    // Plain text throughout: no image, link or styled run was made.
    QVERIFY(holdsPlainTextOnly(f.ui().textEdit_mcu_simulation_log->document()));
}

// Periodic frames, as a device sends them, each reach the view, in order.
void TestMcuPanel::simulationLogShowsEveryFrame()
{
    WindowFixture f(settings());
    f.ui().tabWidget->setCurrentWidget(f.ui().tab_mcu_test);
    f.window->show();
    connectSimulation(f);

    // Debug output is switched off while the 40 frames arrive, and the filter is cleared after the
    // wait.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QList<QByteArray> pieces;
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        const QByteArray payload = "MCU+VOL+" + QByteArray::number(i);
        // Two frames to a write now and then, as a busy link merges them.
        if (i % 5 == 1)
            pieces.last() += FakeMcuPort::frame(payload);
        else
            pieces << FakeMcuPort::frame(payload);
        expected << QString::fromLatin1(payload);
    }
    port->writeInPieces(pieces, 5);
    // Both the count and the last line are awaited, so the comparison below sees all 40 lines in
    // arrival order.
    QTRY_COMPARE_WITH_TIMEOUT(logLines(f).size(), expected.size(), SettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(logLines(f).last().endsWith(expected.last()), SettleMs);
    QLoggingCategory::setFilterRules(QString());

    QStringList shown;
    for (const QString &line : logLines(f)) {
        QVERIFY2(TimeStamp.match(line).hasMatch(), qPrintable(line));
        shown << line.mid(12);
    }
    QCOMPARE(shown, expected);
}

void TestMcuPanel::simulationFloodKeepsLineLimit()
{
    WindowFixture f(settings());
    f.ui().tabWidget->setCurrentWidget(f.ui().tab_mcu_test);
    f.window->show();
    connectSimulation(f);

    // Every frame is also a debug line; a few thousand of them say nothing here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QByteArray flood;
    // 3000 frames in a single write, far past the view's limit, so the view must drop its oldest
    // lines as new ones come in.
    constexpr int Frames = 3000;
    for (int i = 0; i < Frames; ++i)
        flood += FakeMcuPort::frame("MCU+FLD+" + QByteArray::number(i));
    port->write(flood);
    // The generous timeout covers parsing and showing every frame. Only the last frame's line is
    // awaited before counting.
    QTRY_VERIFY_WITH_TIMEOUT(logLines(f).last().endsWith(QStringLiteral("MCU+FLD+%1").arg(Frames - 1)), 60000);
    QLoggingCategory::setFilterRules(QString());

    const QStringList lines = logLines(f);
    // The view keeps 301 lines, so the first kept is frame 3000 - 301 = 2699 and the last is frame
    // 2999.
    QCOMPARE(lines.size(), 301);
    QCOMPARE(lines.first().mid(12), QStringLiteral("MCU+FLD+%1").arg(Frames - 301));
    // Memory follows the lines kept: no undo history; the log stays read-only.
    QCOMPARE(f.ui().textEdit_mcu_simulation_log->document()->availableUndoSteps(), 0);
    QVERIFY(f.ui().textEdit_mcu_simulation_log->isReadOnly());
}

QTEST_MAIN(TestMcuPanel)
#include "tst_mcupanel.moc"
