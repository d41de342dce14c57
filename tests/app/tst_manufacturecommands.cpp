/*
 * Checks how manufacture command files become rows of commands and descriptions.
 * parseManufactureCommands is fed raw bytes in a data-driven table that covers line ends, comma
 * splitting, short lines, byte-order marks, text decoding and zero bytes. readManufactureCommands
 * is run against real files in a temporary folder to cover missing files, raw byte reading,
 * special files and the size cap. Every case compares the commands and descriptions lists, which
 * always have the same length, one entry per kept line.
 */
#include <QtTest>

#include <QTemporaryDir>

#include <sys/stat.h>

#include "manufacturecommands.h"

class TestManufactureCommands : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void missingFileGivesNoRows();
    void readsTheFileAsIs();
    void onlyRegularFilesUnderTheCap_data();
    void onlyRegularFilesUnderTheCap();
};

void TestManufactureCommands::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("descriptions");

    // 1500 'a' + 1 comma + 499 'b' = 2000 bytes, so this row checks that a long line still comes
    // back as a single row.
    const QByteArray longLine = QByteArray(1500, 'a') + ',' + QByteArray(499, 'b');     // 2000 bytes
    QTest::newRow("command and description, CR LF")
        << QByteArray("getMac,read the MAC\r\n") << QStringList{"getMac"} << QStringList{"read the MAC"};
    QTest::newRow("LF line ends, last line without one")
        << QByteArray("cmd1,first\ncmd2,second") << QStringList{"cmd1", "cmd2"} << QStringList{"first", "second"};
    QTest::newRow("no comma: empty description") << QByteArray("getKey\n") << QStringList{"getKey"} << QStringList{""};
    // A comma at index 0 does not split the line, so ",odd,line" stays whole as the command.
    QTest::newRow("leading comma: the whole line is the command")
        << QByteArray(",odd,line\n") << QStringList{",odd,line"} << QStringList{""};
    QTest::newRow("further commas stay in the description")
        << QByteArray("cmd,a,b\n") << QStringList{"cmd"} << QStringList{"a,b"};
    QTest::newRow("blanks around the comma and at the ends stay")
        << QByteArray(" cmd , desc \r\n") << QStringList{" cmd "} << QStringList{" desc "};
    // Short-line rule: a line counts with its line-end bytes and is skipped below 4 bytes. "ab\n"
    // is 3 bytes and dropped, while "ab\r\n" is 4 bytes and kept.
    QTest::newRow("2-byte line skipped with LF, kept with CR LF")
        << QByteArray("ab\nab\r\n") << QStringList{"ab"} << QStringList{""};
    QTest::newRow("3-byte line with LF is kept") << QByteArray("abc\n") << QStringList{"abc"} << QStringList{""};
    // "abcd\n" is 5 bytes and kept. The trailing "abc" has no line end, so it is 3 bytes and
    // skipped.
    QTest::newRow("3 bytes without a line end are skipped, 4 kept")
        << QByteArray("abcd\nabc") << QStringList{"abcd"} << QStringList{""};
    // In this row "\n" is 1 byte, "\r\n" 2, ",\n" 2 and "x,\n" 3, so all are skipped. Only "cmd\n"
    // reaches 4 bytes and survives.
    QTest::newRow("empty and short lines are skipped")
        << QByteArray("\n\r\n\n,\nx,\ncmd\n") << QStringList{"cmd"} << QStringList{""};
    QTest::newRow("comma at the end of a 4-byte line gives an empty description")
        << QByteArray("ab,\r\n") << QStringList{"ab"} << QStringList{""};
    QTest::newRow("CR mid-line ends the field, the comma after it still splits")
        << QByteArray("cmd\rjunk,desc\n") << QStringList{"cmd"} << QStringList{"desc"};
    // The explicit length of 11 keeps the zero byte inside the array. Without it the constructor
    // would stop at the zero.
    QTest::newRow("a zero byte ends the field")
        << QByteArray("cmd\0x,desc\n", 11) << QStringList{"cmd"} << QStringList{"desc"};
    QTest::newRow("a line of 2000 bytes is one row")
        << longLine + "\r\nnext\n" << QStringList{QString(1500, 'a'), "next"} << QStringList{QString(499, 'b'), ""};
    QTest::newRow("UTF-8 byte-order mark is dropped")
        << QByteArray("\xEF\xBB\xBFgetMac,mac\n") << QStringList{"getMac"} << QStringList{"mac"};
    // The mark is dropped before the size test, leaving "ab\n" at 3 bytes, so no row at all.
    QTest::newRow("BOM counts for nothing in the short-line rule")
        << QByteArray("\xEF\xBB\xBF" "ab\n") << QStringList{} << QStringList{};
    QTest::newRow("UTF-8 file decodes as UTF-8")
        << QByteArray("caf\xC3\xA9,d\xC3\xA9" "cor\n") << QStringList{QStringLiteral("caf\u00e9")}
        << QStringList{QStringLiteral("d\u00e9cor")};
    // The whole file decodes one way. Because the first line is not valid UTF-8, the second line's
    // two-byte sequence also comes out as two separate Latin-1 characters.
    QTest::newRow("a file that is not UTF-8 decodes as Latin-1")
        << QByteArray("caf\xE9,ok\ncaf\xC3\xA9,too\n") << QStringList{QStringLiteral("caf\u00e9"), QStringLiteral("caf\u00c3\u00a9")}
        << QStringList{"ok", "too"};
    // Only one leading mark is removed. The second stays as three Latin-1 characters at the start
    // of the command, and the description is decoded as Latin-1 too.
    QTest::newRow("a second byte-order mark makes the file Latin-1")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "cmd,d\xC3\xA9\n") << QStringList{QStringLiteral("\u00ef\u00bb\u00bf" "cmd")}
        << QStringList{QStringLiteral("d\u00c3\u00a9")};
    // "\r,desc\n" is 7 bytes, so it passes the short-line rule. The CR then ends the command field
    // at once, and the row is kept with an empty command.
    QTest::newRow("a command that comes out empty still makes a row")
        << QByteArray("\r,desc\n") << QStringList{""} << QStringList{"desc"};
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
}

void TestManufactureCommands::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, descriptions);
    // Works on the bytes directly, with no file involved.
    const ManufactureCommands rows = parseManufactureCommands(file);
    QCOMPARE(rows.commands, commands);
    QCOMPARE(rows.descriptions, descriptions);
}

void TestManufactureCommands::missingFileGivesNoRows()
{
    // An unreadable path yields empty lists rather than an error.
    const ManufactureCommands rows = readManufactureCommands(QStringLiteral("/nonexistent/manufactureCmd.ini"));
    QVERIFY(rows.commands.isEmpty());
    QVERIFY(rows.descriptions.isEmpty());
}

void TestManufactureCommands::readsTheFileAsIs()
{
    // No text-mode translation: a CR LF file reads as its bytes.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("manufactureCmd.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ab\r\ncd\n");
    file.close();
    // "ab\r\n" is 4 bytes and kept, while "cd\n" is 3 and skipped. If CR LF were translated to LF,
    // "ab\n" would drop to 3 bytes and no row would remain.
    const ManufactureCommands rows = readManufactureCommands(file.fileName());
    QCOMPARE(rows.commands, QStringList{"ab"});
}

void TestManufactureCommands::onlyRegularFilesUnderTheCap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rows");
    // True when readManufactureCommands fills its refused text, meaning it declined to read the
    // path.
    QTest::addColumn<bool>("refused");
    QTest::newRow("FIFO without a writer does not block") << "fifo" << 0 << true;
    QTest::newRow("folder") << "folder" << 0 << true;
    // A symlink whose target is a character device, so the regular-file check must look at the
    // link target.
    QTest::newRow("link to a character device") << "device" << 0 << true;
    QTest::newRow("one byte over the cap") << "over" << 0 << true;
    // The cap is inclusive: a file of exactly CommandFileMaxBytes bytes is still read.
    QTest::newRow("exactly the cap is read") << "cap" << 1 << false;
}

void TestManufactureCommands::onlyRegularFilesUnderTheCap()
{
    QFETCH(QString, kind);
    QFETCH(int, rows);
    QFETCH(bool, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("manufactureCmd.ini"));
    if (kind == QLatin1String("fifo")) {
        // A FIFO with no writer, which a plain open-and-read would wait on.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    } else {
        // One command line, padded with skipped empty lines to the size.
        const qint64 size = CommandFileMaxBytes + (kind == QLatin1String("over") ? 1 : 0);
        QByteArray bytes("getMac,read the MAC\n");
        // The command line is 20 bytes and the rest is newlines, each an empty skipped line. The
        // "over" case adds one more newline past the cap.
        bytes += QByteArray(size - bytes.size(), '\n');
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Confirms the full size reached the file, so the size test sees exactly the intended byte
        // count.
        QCOMPARE(file.write(bytes), size);
        QVERIFY(file.flush());
    }

    const ManufactureCommands read = readManufactureCommands(path);
    QCOMPARE(read.commands.size(), rows);
    QCOMPARE(read.descriptions.size(), rows);
    QCOMPARE(!read.refused.isEmpty(), refused);
}

QTEST_APPLESS_MAIN(TestManufactureCommands)
#include "tst_manufacturecommands.moc"
