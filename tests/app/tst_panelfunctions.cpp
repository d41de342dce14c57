/*
 * Tests the panel helpers without opening a main window, each test slot paired with a _data slot
 * whose rows QTest runs one at a time. The helpers covered are Wi-Fi scan parsing and SSID
 * decoding, building and refusing join commands, password hex encoding, building and encoding
 * shell lines, the plain-text log view with its line limit and batching, message boxes, and table
 * cell truncation. The anonymous-namespace helpers build scan replies and turn parsed entries into
 * the row text the table shows, so parsing and display are checked together. Widget tests create
 * their own QTextEdit or real dialog, and nothing is shared between rows.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QLabel>
#include <QTextDocument>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include "devicecommands.h"
#include "listtable.h"
#include "logmask.h"
#include "logview.h"
#include "mcushell.h"
#include "plaintextcheck.h"
#include "userdialogs.h"
#include "wifilist.h"

// The Wi-Fi and MCU panels' own logic, without a window: the scan list, the
// join command, the shell lines, the plain-text log view, message boxes and
// table cells.
class TestPanelFunctions : public QObject
{
    Q_OBJECT

private slots:
    void apList_data();
    void apList();
    void joinCommand_data();
    void joinCommand();
    void passwordHex_data();
    void passwordHex();
    void shellLine_data();
    void shellLine();
    void shellCommandHex_data();
    void shellCommandHex();
    void logViewIsPlainText_data();
    void logViewIsPlainText();
    void logViewKeepsLineLimit();
    void messageBoxesArePlainText_data();
    void messageBoxesArePlainText();
    void cellText_data();
    void cellText();
    void logViewBatchMatchesSingleLines();
    void logViewKeepsNoUndoHistory_data();
    void logViewKeepsNoUndoHistory();
};

namespace {
// Wraps already-serialised entries in the reply shape parseApList reads; no entries gives
// {"aplist":[]}.
QByteArray apListOf(const QList<QByteArray> &entries)
{
    return "{\"aplist\":[" + entries.join(',') + "]}";
}

// Builds scan entry number i: ssid is the upper-case hex of the bytes "AP<i>", rssi the text
// -(40+i), and bssid ends with i as two lower-case hex digits. For example, i=11 gives rssi "-51"
// and a bssid ending "0b", and decodeSsid must turn the ssid back into "AP11".
QByteArray ap(int i)
{
    return QStringLiteral(R"({"ssid":"%1","rssi":"-%2","bssid":"02:00:00:00:00:%3"})")
        .arg(QString::fromLatin1(("AP" + QByteArray::number(i)).toHex().toUpper()))
        .arg(40 + i)
        .arg(i, 2, 16, QLatin1Char('0'))
        .toLatin1();
}

// Each row as "ssid|rssi|mac", the way the table shows it.
QStringList shownRows(const QList<QVariantMap> &entries)
{
    QStringList rows;
    // Only ssid goes through decodeSsid; rssi and bssid are shown exactly as apText returns them,
    // so JSON numbers must come back as text.
    for (const QVariantMap &e : entries)
        rows << decodeSsid(apText(e, QStringLiteral("ssid"))) + QLatin1Char('|') + apText(e, QStringLiteral("rssi"))
                    + QLatin1Char('|') + apText(e, QStringLiteral("bssid"));
    return rows;
}
}

void TestPanelFunctions::apList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("rows");

    QList<QByteArray> forty;
    QStringList firstThirtyTwo;
    // The expected rows are built in the same loop as the entries, so the first row only passes if
    // parseApList keeps the reply's order and stops after 32 of the 40 entries.
    for (int i = 0; i < 40; ++i) {
        forty << ap(i);
        if (i < 32)
            firstThirtyTwo << QStringLiteral("AP%1|-%2|02:00:00:00:00:%3").arg(i).arg(40 + i).arg(i, 2, 16, QLatin1Char('0'));
    }
    QTest::newRow("40 entries show the first 32 in order") << apListOf(forty) << firstThirtyTwo;
    QTest::newRow("none") << QByteArray(R"({"aplist":[]})") << QStringList();
    // A reply that is not an object holding an "aplist" array yields no rows instead of an error,
    // as do the next three rows.
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QStringList();
    QTest::newRow("no aplist") << QByteArray(R"({"status":"ok"})") << QStringList();
    QTest::newRow("aplist not a list") << QByteArray(R"({"aplist":"none"})") << QStringList();
    QTest::newRow("top level a list") << QByteArray(R"([{"ssid":"41"}])") << QStringList();
    // The unrelated "mac" key is ignored; the third column always comes from "bssid".
    QTest::newRow("SSID hex decoded, column 2 from bssid")
        << QByteArray(R"({"aplist":[{"ssid":"4D7957696669","rssi":"-50","bssid":"aa:bb","mac":"no"}]})")
        << QStringList{"MyWifi|-50|aa:bb"};
    QTest::newRow("numbers as values")
        << QByteArray(R"({"aplist":[{"ssid":"41","rssi":-67,"bssid":12}]})") << QStringList{"A|-67|12"};
    // Decoding stops at the first zero byte, so the bytes after 00 are dropped.
    QTest::newRow("zero byte ends the SSID")
        << QByteArray(R"({"aplist":[{"ssid":"4142004344","rssi":"1","bssid":"m"}]})") << QStringList{"AB|1|m"};
    QTest::newRow("lower-case hex decodes too")
        << QByteArray(R"({"aplist":[{"ssid":"6d79","rssi":"1","bssid":"m"}]})") << QStringList{"my|1|m"};
    QTest::newRow("valid UTF-8 shown as UTF-8")
        << QByteArray(R"({"aplist":[{"ssid":"4F70656E436166C3A9","rssi":"1","bssid":"m"}]})")
        << QStringList{QStringLiteral("OpenCaf\u00e9|1|m")};
    // When the decoded bytes are not valid UTF-8, the whole SSID falls back to one Latin-1
    // character per byte, including the leading pair that would be valid on its own.
    QTest::newRow("invalid UTF-8: one character per byte")
        << QByteArray(R"({"aplist":[{"ssid":"C3A9E9","rssi":"1","bssid":"m"}]})")
        << QStringList{QString::fromLatin1("\xC3\xA9\xE9|1|m")};
    QTest::newRow("UTF-8 cut mid-character: one character per byte")
        << QByteArray(R"({"aplist":[{"ssid":"436166C3","rssi":"1","bssid":"m"}]})")
        << QStringList{QString::fromLatin1("Caf\xC3|1|m")};
    // A non-object element still makes a row, with every field empty, so the row count follows the
    // array length.
    QTest::newRow("missing keys and a non-object element are empty rows")
        << QByteArray(R"({"aplist":[{},7]})") << QStringList{"||", "||"};
    // The tail is built with an explicit length so the zero byte stays inside the QByteArray;
    // parsing must stop at it and ignore what follows.
    QTest::newRow("reply ends at a zero byte")
        << QByteArray(R"({"aplist":[{"ssid":"41","rssi":"1","bssid":"m"}]})") + QByteArray("\0junk", 5)
        << QStringList{"A|1|m"};
}

void TestPanelFunctions::apList()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, rows);
    // Compares the displayed text rather than the parsed maps, so decoding and field lookup are
    // checked together.
    QCOMPARE(shownRows(parseApList(body)), rows);
}

void TestPanelFunctions::joinCommand_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("pwdHex");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("command");     // or, for a refused entry, the key named

    // The command's field order is fixed: ssid, ch, auth, encry, pwd, chext. The ssid stays in the
    // hex the device sent, and pwd carries the already-hex password.
    QTest::newRow("protected")
        << QByteArray(R"({"ssid":"4D7957696669","channel":"6","auth":"WPA2PSK","encry":"AES","extch":"1"})")
        << "616263" << false << "wlanConnectApEx:ssid=4D7957696669:ch=6:auth=WPA2PSK:encry=AES:pwd=616263:chext=1";
    QTest::newRow("OPEN")
        << QByteArray(R"({"ssid":"41","channel":"11","auth":"OPEN","encry":"NONE","extch":"0"})") << ""
        << true << "wlanConnectApEx:ssid=41:ch=11:auth=OPEN:encry=NONE:pwd=:chext=0";
    // Only the exact upper-case "OPEN" counts as open. Missing keys become empty fields, not a
    // refusal.
    QTest::newRow("open in lower case is not open")
        << QByteArray(R"({"auth":"open"})") << "" << false << "wlanConnectApEx:ssid=:ch=:auth=open:encry=:pwd=:chext=";
    QTest::newRow("missing auth is not open")
        << QByteArray(R"({"ssid":"41"})") << "" << false << "wlanConnectApEx:ssid=41:ch=:auth=:encry=:pwd=:chext=";
    QTest::newRow("SSID case kept, numbers as text")
        << QByteArray(R"({"ssid":"4d79","channel":6,"auth":"WEP","encry":"WEP","extch":0})") << "31"
        << false << "wlanConnectApEx:ssid=4d79:ch=6:auth=WEP:encry=WEP:pwd=31:chext=0";
    // Values holding %N placeholders must come out verbatim, which rules out building the command
    // by chained QString::arg substitution over the field values.
    QTest::newRow("%5 in auth stays in auth")
        << QByteArray(R"({"ssid":"41","channel":"1","auth":"%5","encry":"AES","extch":"0"})") << "70"
        << false << "wlanConnectApEx:ssid=41:ch=1:auth=%5:encry=AES:pwd=70:chext=0";
    QTest::newRow("%6 in ssid stays in ssid")
        << QByteArray(R"({"ssid":"%6","channel":"%1","auth":"WPA","encry":"%4","extch":"%2"})") << "70"
        << false << "wlanConnectApEx:ssid=%6:ch=%1:auth=WPA:encry=%4:pwd=70:chext=%2";
    // Each of the rows below puts one separator or control character in one field, and the whole
    // entry is refused; the last column then holds the key that refusedJoinKey must name.
    QTest::newRow("& in channel refused")
        << QByteArray(R"({"ssid":"41","channel":"1&auth=OPEN","auth":"OPEN","encry":"NONE","extch":"0"})") << ""
        << true << "channel";
    QTest::newRow(": in encry refused")
        << QByteArray(R"({"ssid":"41","channel":"1","auth":"WPA","encry":"NONE:pwd=41","extch":"0"})") << "70"
        << false << "encry";
    QTest::newRow(": in ssid refused")
        << QByteArray(R"({"ssid":"41:ch=2","channel":"1","auth":"OPEN","encry":"NONE","extch":"0"})") << ""
        << true << "ssid";
    QTest::newRow("line feed in auth refused")
        << QByteArray(R"({"ssid":"41","channel":"1","auth":"WPA\nx","encry":"AES","extch":"0"})") << "70"
        << false << "auth";
    // The JSON escape yields U+0085, a C1 control character.
    QTest::newRow("C1 control in extch refused")
        << QByteArray(R"({"ssid":"41","channel":"1","auth":"OPEN","encry":"NONE","extch":"0\u0085"})") << ""
        << true << "extch";
}

void TestPanelFunctions::joinCommand()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, pwdHex);
    QFETCH(bool, open);
    QFETCH(QString, command);

    // fromJson on malformed text gives a null document whose object() is empty, so a broken row
    // would silently test an empty map.
    const QVariantMap map = QJsonDocument::fromJson(entry).object().toVariantMap();
    // Openness is checked for refused entries too, so isOpenNetwork does not depend on whether the
    // entry is accepted.
    QCOMPARE(isOpenNetwork(map), open);
    const std::optional<QString> result = wifiJoinCommand(map, pwdHex);
    // Refused rows are recognised by the expected text lacking the command prefix.
    if (!command.startsWith(QLatin1String("wlanConnectApEx:"))) {
        // A refused entry: `command` is the key named.
        QVERIFY(!result);
        QCOMPARE(refusedJoinKey(map), command);
        return;
    }
    QVERIFY(result);
    // An accepted entry must also make refusedJoinKey report no key.
    QCOMPARE(refusedJoinKey(map), QString());
    const QString built = *result;
    QCOMPARE(built, command);
    // Whatever the device's values, the password field is the one masked.
    if (!pwdHex.isEmpty())
        QVERIFY(!maskWifiPassword(built).contains(pwdHex));
}

void TestPanelFunctions::passwordHex_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("accepted");

    // Each character becomes the two upper-case hex digits of its Latin-1 byte. ':' is encoded
    // too, so the pwd field only ever holds hex digits.
    QTest::newRow("ASCII, two upper-case digits a character") << "pass:1" << "706173733A31" << true;
    QTest::newRow("Latin-1 letter is one byte") << QString::fromLatin1("caf\xE9") << "636166E9" << true;
    // One character beyond Latin-1 refuses the whole password instead of being dropped or
    // replaced.
    QTest::newRow("outside Latin-1 refused") << QString::fromUtf8("pa\xE2\x82\xAC") << "" << false;
    // A character outside the BMP is a surrogate pair in QString, and both halves lie beyond
    // Latin-1.
    QTest::newRow("outside the BMP refused") << QString::fromUtf8("\xF0\x9F\x98\x80") << "" << false;
}

void TestPanelFunctions::passwordHex()
{
    QFETCH(QString, password);
    QFETCH(QString, hex);
    QFETCH(bool, accepted);

    const std::optional<QString> result = wifiPasswordHex(password);
    // For refused rows the hex column is not compared.
    QCOMPARE(result.has_value(), accepted);
    if (result)
        QCOMPARE(*result, hex);
}

void TestPanelFunctions::shellLine_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line");     // empty: refused

    // Three captions map to fixed lines. "Send" echoes the typed word, and any other caption is
    // echoed itself with the typed text ignored.
    QTest::newRow("Power off stops a process") << "Power off" << "x" << "killall xo_ioguard";
    QTest::newRow("Mute") << "Mute" << "x" << "`echo \"AXX+MUT+001\" > /dev/ttyS0`";
    QTest::newRow("UnMute") << "UnMute" << "x" << "`echo \"AXX+MUT+000\" > /dev/ttyS0`";
    QTest::newRow("Send echoes the typed word") << "Send" << "AXX+VOL+050" << "`echo \"AXX+VOL+050\" > /dev/ttyS0`";
    QTest::newRow("Send with an empty word") << "Send" << "" << "`echo \"\" > /dev/ttyS0`";
    QTest::newRow("another caption echoes itself") << "AXX+TLK+ENA" << "x" << "`echo \"AXX+TLK+ENA\" > /dev/ttyS0`";
    // Shell metacharacters other than double quote, $, backquote and backslash are accepted, since
    // the word sits inside double quotes, where those four are the special ones.
    QTest::newRow("printable ASCII passes unchanged")
        << "Send" << "a ';|&<>(){}*?!#~%^=-_[],./'" << "`echo \"a ';|&<>(){}*?!#~%^=-_[],./'\" > /dev/ttyS0`";
    QTest::newRow("double quote refused") << "Send" << "AXX\"; reboot; \"" << "";
    QTest::newRow("command substitution refused") << "Send" << "$(reboot)" << "";
    QTest::newRow("variable refused") << "Send" << "$HOME" << "";
    QTest::newRow("backquote refused") << "Send" << "`reboot`" << "";
    QTest::newRow("backslash refused") << "Send" << "AXX\\" << "";
    // Control characters, DEL and non-ASCII are refused as well, so of all the rows only printable
    // ASCII without those four characters gets through.
    QTest::newRow("line feed refused") << "Send" << "AXX\nreboot" << "";
    QTest::newRow("tab refused") << "Send" << "AXX\t" << "";
    QTest::newRow("DEL refused") << "Send" << QString(QChar(0x7F)) << "";
    QTest::newRow("non-ASCII refused") << "Send" << QString::fromLatin1("AXX\xE9") << "";
    // A caption that would be echoed goes through the same check, so "$(x)" is refused even with
    // nothing typed.
    QTest::newRow("a caption is checked like a typed word") << "$(x)" << "" << "";
}

void TestPanelFunctions::shellLine()
{
    QFETCH(QString, caption);
    QFETCH(QString, typed);
    QFETCH(QString, line);

    const std::optional<QString> result = mcuButtonShellLine(caption, typed);
    // An empty expected line marks refusal. No accepted row expects an empty line, because even an
    // empty Send word yields an echo line.
    QCOMPARE(result.has_value(), !line.isEmpty());
    if (result)
        QCOMPARE(*result, line);
}

void TestPanelFunctions::shellCommandHex_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("command");

    // The command is a fixed hex prefix, a colon, and then the shell line as lower-case hex. The
    // expected value is split into two adjacent literals. The Mute line is built by mcuEchoLine,
    // which ties that helper to the same text mcuButtonShellLine produces.
    QTest::newRow("Mute: 66 lower-case digits")
        << mcuEchoLine(QStringLiteral("AXX+MUT+001"))
        << "437573746F6D5368656C6C:606563686f20224158582b4d55542b30303122203e202f6465762f7474795330" "60";
    QTest::newRow("Power off") << "killall xo_ioguard"
                               << "437573746F6D5368656C6C:6b696c6c616c6c20786f5f696f6775617264";
    // An empty line still gives the prefix and the colon.
    QTest::newRow("empty line") << "" << "437573746F6D5368656C6C:";
}

void TestPanelFunctions::shellCommandHex()
{
    QFETCH(QString, line);
    QFETCH(QString, command);
    QCOMPARE(DeviceCommand::customShell(line), command);
}

void TestPanelFunctions::logViewIsPlainText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");

    // Markup, image tags and entities must appear as literal characters, so nothing in a log line
    // is rendered or fetched.
    QTest::newRow("bold markup") << "<b>MCU</b>" << "<b>MCU</b>";
    QTest::newRow("image") << R"(<img src="file:///dev/zero">)" << R"(<img src="file:///dev/zero">)";
    QTest::newRow("styled span") << R"(<span style="color:red">OK</span>)" << R"(<span style="color:red">OK</span>)";
    QTest::newRow("entity") << "&lt;x&gt;" << "&lt;x&gt;";
    // \r, \n and U+2029 would each start a new block; each becomes a space, so one appended line
    // stays one block.
    QTest::newRow("block breaks become blanks")
        << QStringLiteral("a\rb\nc") + QChar::ParagraphSeparator + QStringLiteral("d") << "a b c d";
}

void TestPanelFunctions::logViewIsPlainText()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);

    QTextEdit view;
    // A first line makes the tested line take the path that appends after an existing block, hence
    // the block count of 2.
    appendLogLine(&view, QStringLiteral("first"));
    appendLogLine(&view, line);
    QTextDocument *doc = view.document();
    QCOMPARE(doc->blockCount(), 2);
    QCOMPARE(doc->lastBlock().text(), shown);
    // Besides the last block's text, the document as a whole is checked with holdsPlainTextOnly.
    QVERIFY(holdsPlainTextOnly(doc));
}

void TestPanelFunctions::logViewKeepsLineLimit()
{
    QTextEdit view;
    for (int i = 0; i < 300; ++i)
        appendLogLine(&view, QStringLiteral("line %1").arg(i));
    // With no limit argument, 300 lines are kept untouched.
    QCOMPARE(view.document()->blockCount(), 300);
    // The oldest line goes before each new one, so the view settles one over.
    for (int i = 300; i < 1000; ++i)
        appendLogLine(&view, QStringLiteral("line %1").arg(i));
    QCOMPARE(view.document()->blockCount(), 301);
    // 1000 lines settle at 301 kept, so the first kept line is 1000 - 301 = 699.
    QCOMPARE(view.document()->firstBlock().text(), QStringLiteral("line 699"));
    QCOMPARE(view.document()->lastBlock().text(), QStringLiteral("line 999"));

    QTextEdit small;
    for (int i = 0; i < 5; ++i)
        appendLogLine(&small, QString::number(i), 2);
    QCOMPARE(small.toPlainText(), QStringLiteral("2\n3\n4"));
}

void TestPanelFunctions::messageBoxesArePlainText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("question") << "question";
    QTest::newRow("critical") << "critical";
    QTest::newRow("information") << "information";
    QTest::newRow("about") << "about";
}

void TestPanelFunctions::messageBoxesArePlainText()
{
    QFETCH(QString, kind);
    // A markup tag first, as a device's project name can bring it (a picture
    // that is not there: one read from a device node would never end).
    const QString text = QStringLiteral("<h1>big</h1><img src=\"missing.png\">");
    // Only the question box offers Yes and No; the others are answered with Ok.
    const bool asks = kind == QLatin1String("question");

    // The real box, answered once it is up.
    bool seen = false;
    // Starts at AutoText, so a label that is never found also fails the format check.
    Qt::TextFormat format = Qt::AutoText;
    // Each dialog call runs its own modal loop and blocks until the box closes, so a timer firing
    // every 5 ms is what lets test code inspect and answer the box while it is up.
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before clicking, so the lambda never acts on the closing box again.
        poll.stop();
        // Every QLabel is searched for the exact text, so the check does not depend on how the box
        // names its labels; a text shown altered would leave seen false.
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == text) {
                seen = true;
                format = label->textFormat();
            }
        }
        // The click ends the modal loop, so the dialog call below returns.
        box->button(asks ? QMessageBox::Yes : QMessageBox::Ok)->click();
    });
    poll.start();

    UserDialogs dialogs;
    if (asks)
        QCOMPARE(dialogs.question(nullptr, QStringLiteral("Quit"), text, QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::Yes);
    else if (kind == QLatin1String("critical"))
        dialogs.critical(nullptr, QStringLiteral("Error"), text);
    else if (kind == QLatin1String("information"))
        dialogs.information(nullptr, QStringLiteral("Success"), text);
    else
        dialogs.about(nullptr, QStringLiteral("Success"), text);
    QVERIFY(seen);
    QCOMPARE(format, Qt::PlainText);
}

void TestPanelFunctions::cellText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // The rows imply CellTextShownChars is 4096: that many 'a's plus one 'b' is 4097 UTF-8 bytes.
    const QString limit(CellTextShownChars, QLatin1Char('a'));
    const QString accents(5000, QChar(0xE9));
    const QString note = QString::fromUtf8("\U0001F3B5");
    QTest::newRow("short text whole") << "abc" << "abc";
    QTest::newRow("exactly the limit whole") << limit << limit;
    QTest::newRow("one over: the prefix and the size")
        << limit + QLatin1Char('b') << limit + QStringLiteral("... (4097 bytes)");
    QTest::newRow("the size counts UTF-8 bytes")
        << accents << accents.left(CellTextShownChars) + QStringLiteral("... (10000 bytes)");
    // 4095 'a's, a 4-byte character whose surrogate pair takes UTF-16 units 4095 and 4096, then 10
    // 'b's give 4095 + 4 + 10 = 4109 bytes. Cutting at 4096 units would split the pair, so only
    // the 4095 'a's are shown.
    QTest::newRow("a character outside the BMP is not split")
        << limit.left(CellTextShownChars - 1) + note + QString(10, QLatin1Char('b'))
        << limit.left(CellTextShownChars - 1) + QStringLiteral("... (4109 bytes)");
}

void TestPanelFunctions::cellText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(boundedCellText(text), shown);
}

// A batch leaves the view as the same lines one by one would, still
// following the end.
void TestPanelFunctions::logViewBatchMatchesSingleLines()
{
    QTextEdit single;
    QTextEdit batch;
    // Only the batch view is shown at a fixed size, so its scroll bar gets a real range; the
    // single view just supplies the text to compare.
    batch.resize(300, 200);
    batch.show();
    QStringList lines;
    for (int i = 0; i < 1000; ++i) {
        // Each line carries a trailing line feed, so the batch path must treat it the same way the
        // single-line path does.
        appendLogLine(&single, QStringLiteral("line %1\n").arg(i));
        lines << QStringLiteral("line %1\n").arg(i);
    }
    // Two batches, a short one and then the rest, check that trimming across calls ends at 301
    // blocks, as line-by-line appending does.
    appendLogLines(&batch, lines.mid(0, 10));
    appendLogLines(&batch, lines.mid(10));
    QCOMPARE(batch.toPlainText(), single.toPlainText());
    QCOMPARE(batch.document()->blockCount(), 301);
    // A positive maximum proves there is something to scroll, so value equal to maximum shows the
    // view follows the end rather than trivially sitting at zero.
    QVERIFY(batch.verticalScrollBar()->maximum() > 0);
    QCOMPARE(batch.verticalScrollBar()->value(), batch.verticalScrollBar()->maximum());
}

void TestPanelFunctions::logViewKeepsNoUndoHistory_data()
{
    QTest::addColumn<bool>("readOnly");

    QTest::newRow("read-only view stays read-only") << true;
    QTest::newRow("editable view stays editable") << false;
}

// Every append and every trimmed line would otherwise stay an undo step, so
// memory would grow with the lines seen, not with the lines kept.
void TestPanelFunctions::logViewKeepsNoUndoHistory()
{
    QFETCH(bool, readOnly);

    QTextEdit view;
    // Both flag values are tried, to show appending leaves the read-only setting as the caller set
    // it.
    view.setReadOnly(readOnly);
    // 2000 lines run far past the line limit, so both appends and trims happen, and neither may
    // leave an undo step.
    for (int i = 0; i < 2000; ++i)
        appendLogLine(&view, QStringLiteral("line %1").arg(i));
    QCOMPARE(view.document()->availableUndoSteps(), 0);
    QVERIFY(!view.document()->isUndoAvailable());
    QCOMPARE(view.isReadOnly(), readOnly);
}

// Creates the QApplication that the widgets and dialogs need, then runs the private slots in
// declaration order.
QTEST_MAIN(TestPanelFunctions)
#include "tst_panelfunctions.moc"
