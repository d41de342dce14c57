/*
 * End-to-end tests of the system log group on the common tab, driven through WindowFixture against
 * a fake device that serves a log scrambled with a random key made once per run. init gives each
 * test a new FakeSyslogDevice, a temporary log folder, and the project and firmware values the
 * proposed name uses. window() writes settings pointing at the device and that folder, then turns
 * on HTTP. Dialogs are scripted: file answers are queued before a click, and every dialog shown is
 * recorded and compared by kind, title and text. The checks cover the requests sent, the bytes on
 * disk, the saved settings, and that the key never reaches the debug output.
 */
#include <QtTest>

#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "fakedevicefixture.h"
#include "fakesyslogdevice.h"
#include "filesizelimit.h"
#include "globalvalue.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::FakeSyslogDevice;

// Lets LogReply be used as a QTest data column in failedDownloadKeepsTarget_data.
Q_DECLARE_METATYPE(FakeSyslogDevice::LogReply)

namespace {
// Upper bound for the whole prepare, save, fetch and write chain; each wait in clickDownload fails
// after this long.
constexpr int ChainLimitMs = 15000;
// Planted in a target before a failing run; reading it back afterwards proves the file was neither
// truncated nor replaced.
const QByteArray PreviousContent("an earlier log the user keeps\n");

// A throwaway log key for this run: 14 random ASCII letters.
QString makeKeyLetters()
{
    QString letters;
    for (int i = 0; i < 14; ++i) {
        // bounded(52) yields 0 to 51: values below 26 map to 'a' to 'z' and the rest to 'A' to
        // 'Z', so 30 gives 'E'.
        const int n = int(QRandomGenerator::global()->bounded(52));
        letters += QLatin1Char(char(n < 26 ? 'a' + n : 'A' + n - 26));
    }
    return letters;
}

// Appends numbered lines until the size is reached, then cuts to exactly bytes bytes, possibly
// mid-line. A request for 0 bytes gives an empty array.
QByteArray knownLog(int bytes)
{
    QByteArray text;
    for (int line = 0; text.size() < bytes; ++line)
        text += "00:00:" + QByteArray::number(line) + " wlan0: associated, rssi -4" + QByteArray::number(line % 10) + "\n";
    return text.left(bytes);
}

// A file that cannot be opened reads as empty, so a missing target compares equal to empty content
// rather than failing here.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opens and every byte is written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The listing is sorted and takes in hidden entries and folders, so comparing listings before and
// after a run catches any stray or temporary file left behind.
QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Special files a careless choice may name; "null.dev" is the null device's
// twin (made only as root): replacing or writing it would be the fault.
void makeSpecialFiles(const QString &dir)
{
    // The FIFO is required, so its creation is checked. The result of mknod is not checked,
    // because rows naming the device node are skipped later by skipWithoutSpecialFile when it is
    // absent.
    QVERIFY(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe.log")).constData(), 0600) == 0);
    ::mknod(QFile::encodeName(dir + QStringLiteral("/null.dev")).constData(), S_IFCHR | 0600, makedev(1, 3));
}

// Only names ending in .dev depend on the character device, so every other row still runs where
// mknod failed.
void skipWithoutSpecialFile(const QString &dir, const QString &name)
{
    if (name.endsWith(QLatin1String(".dev")) && !QFileInfo::exists(dir + QLatin1Char('/') + name))
        QSKIP("a character device cannot be made here");
}

// lstat does not follow a link. The result is true only for a FIFO or a character device, proving
// the special file was not replaced by a regular file.
bool isSpecialFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

// Everything the program writes to the debug output while installed.
QStringList capturedMessages;
// Holds the handler that qInstallMessageHandler returned, so captureMessage can forward to it and
// the test can restore it.
QtMessageHandler previousHandler = nullptr;
// Records each message, then hands it on to the replaced handler, so normal test output still
// appears.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedMessages << message;
    if (previousHandler)
        previousHandler(type, context, message);
}
}

// The system log group of the common tab against the fake device.
class TestSyslogPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void download_data();
    void download();
    void cancelledSaveFetchesNothing();
    void failedDownloadKeepsTarget_data();
    void failedDownloadKeepsTarget();
    void downloadTargetUnwritable_data();
    void downloadTargetUnwritable();
    void keyProblems_data();
    void keyProblems();
    void decode_data();
    void decode();
    void decodeFailures_data();
    void decodeFailures();
    void unscrambleTwiceGivesTheBytesBack();

private:
    // Builds the INI text for a window; a null keyLine leaves out the [syslog] group entirely.
    QByteArray settings(const QString &keyLine) const;
    std::unique_ptr<WindowFixture> window(const QString &keyLine);
    // The default window carries a valid key line holding this run's letters.
    std::unique_ptr<WindowFixture> window() { return window(QStringLiteral("systemLogKey=") + keyLetters); }
    void clickDownload(WindowFixture &f);

    // Fourteen random letters written into the settings of each window.
    QString keyLetters;
    // keyLetters as Latin-1 followed by two zero bytes; this form is given to FakeSyslogDevice and
    // to scramble, so expected bytes match what the program decodes.
    QByteArray keyBytes;
    // Started once in initTestCase and shared by every test; only the FakeSyslogDevice on top of
    // it is rebuilt per test.
    fake::FakeDeviceFixture device{fake::TestHost::SyslogPanel};
    std::unique_ptr<FakeSyslogDevice> syslog;
    std::unique_ptr<QTemporaryDir> logs;
};

void TestSyslogPanel::initTestCase()
{
    // A new key each run, so no fixed key text appears anywhere in the tests.
    keyLetters = makeKeyLetters();
    keyBytes = keyLetters.toLatin1() + QByteArray(2, '\0');
    // The whole test case is skipped when the fake device cannot start.
    if (!device.start())
        QSKIP(device.startError());
}

void TestSyslogPanel::init()
{
    device.clear();
    // A new FakeSyslogDevice per test, given the run's key bytes, so replies and counters set by
    // one row are not carried into the next.
    syslog = std::make_unique<FakeSyslogDevice>(device.get(), keyBytes);
    logs = std::make_unique<QTemporaryDir>();
    QVERIFY(logs->isValid());
    // These become the demo_1.2.3 part of the proposed download name checked in download.
    setGlobalValue(KeyProject, QStringLiteral("demo"));
    setGlobalValue(KeyFirmware, QStringLiteral("1.2.3"));
}

void TestSyslogPanel::cleanup()
{
    syslog.reset();
    logs.reset();
}

QByteArray TestSyslogPanel::settings(const QString &keyLine) const
{
    // An empty but non-null keyLine still writes the [syslog] group with an empty line, which
    // differs from the null "no key" row.
    QString ini = QStringLiteral("[common]\nip=%1\nsyslog=%2\n").arg(device->address().toString(), logs->path());
    if (!keyLine.isNull())
        ini += QStringLiteral("[syslog]\n") + keyLine + QLatin1Char('\n');
    return ini.toUtf8();
}

std::unique_ptr<WindowFixture> TestSyslogPanel::window(const QString &keyLine)
{
    auto f = std::make_unique<WindowFixture>(settings(keyLine));
    setGlobalValue(KeyUseHttp, true);
    return f;
}

void TestSyslogPanel::clickDownload(WindowFixture &f)
{
    // Waits for both the button and the command threads, so a test reads counters, files and
    // dialogs only after every step of the chain has ended.
    QPushButton *button = f.ui().pushButton_download_syslog;
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked at once after the click: the button stays disabled while the chain runs, so a second
    // download cannot start.
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), ChainLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(f.window->threadsRunning().isEmpty(), ChainLimitMs);
}

void TestSyslogPanel::download_data()
{
    // Rows cover a 25000-byte log, an empty log that must give an empty file, and a chosen path
    // written with backslashes.
    QTest::addColumn<int>("logBytes");
    QTest::addColumn<bool>("backslashes");
    QTest::newRow("log of three blocks") << 25000 << false;
    QTest::newRow("empty log gives an empty file") << 0 << false;
    QTest::newRow("backslashes in the chosen name") << 10240 << true;
}

void TestSyslogPanel::download()
{
    QFETCH(int, logBytes);
    QFETCH(bool, backslashes);
    const QByteArray plain = knownLog(logBytes);
    syslog->setPlainLog(plain);

    auto f = window();
    const QByteArray settingsBefore = readFile(f->settingsPath());
    QDir(logs->path()).mkdir(QStringLiteral("chosen"));
    const QString chosen = logs->filePath(QStringLiteral("chosen/device.log"));
    // One queued answer serves the save dialog; the backslash row passes the same path with every
    // '/' turned into '\'.
    f->dialogs->fileAnswers.enqueue(backslashes ? QString(chosen).replace('/', '\\') : chosen);

    capturedMessages.clear();
    // The capture handler is installed only around the click, so only messages from the download
    // chain are inspected.
    previousHandler = qInstallMessageHandler(captureMessage);
    clickDownload(*f);
    qInstallMessageHandler(previousHandler);

    // Exactly one prepare request, one log fetch and one device command, getsyslog, for a single
    // click.
    QCOMPARE(syslog->prepareRequests(), 1);
    QCOMPARE(syslog->logFetches(), 1);
    QCOMPARE(device->commands(), QList<QByteArray>{"getsyslog"});
    // Two dialogs in order: the save dialog, then the success box.
    QCOMPARE(f->dialogs->shown.size(), 2);
    const auto save = f->dialogs->shown.at(0);
    QCOMPARE(save.kind, QStringLiteral("save"));
    QCOMPARE(save.title, QStringLiteral("Save system log"));
    // The dialog text is the proposed path and the filter joined by "|". The time is matched as
    // any HHmmss, for example demo_1.2.3_140309_unsecret.log, because the clock at the click is
    // not known.
    const QRegularExpression proposal(QStringLiteral("^%1/demo_1\\.2\\.3_[0-2]\\d[0-5]\\d[0-5]\\d_unsecret\\.log\\|Log File\\(\\*\\.log\\)$")
                                          .arg(QRegularExpression::escape(logs->path())));
    QVERIFY2(proposal.match(save.text).hasMatch(), qPrintable(save.text));
    const auto box = f->dialogs->shown.at(1);
    QCOMPARE(box.kind, QStringLiteral("about"));
    QCOMPARE(box.title, QStringLiteral("Success"));
    QCOMPARE(box.text, QStringLiteral("download system log to ") + chosen);

    // The chosen file holds the plain log, and its folder holds nothing else, so no temporary file
    // remains beside it.
    QCOMPARE(readFile(chosen), plain);
    QCOMPARE(filesIn(logs->filePath(QStringLiteral("chosen"))), QStringList{"device.log"});
    QSettings saved(f->settingsPath(), QSettings::IniFormat);
    // The folder of the chosen file, written with forward slashes even in the backslash row,
    // becomes the stored log folder.
    QCOMPARE(saved.value("common/syslog").toString(), logs->filePath(QStringLiteral("chosen")));
    // The key stays where the installation put it and goes nowhere else.
    QCOMPARE(saved.value("syslog/systemLogKey").toString(), keyLetters);
    // The settings file on disk was rewritten by the download.
    QVERIFY(readFile(f->settingsPath()) != settingsBefore);
    QVERIFY(!capturedMessages.isEmpty());      // the command client did log the chain
    for (const QString &message : std::as_const(capturedMessages))
        QVERIFY2(!message.contains(keyLetters), qPrintable(message));
}

// An empty answer cancels the save dialog. The prepare request has already been sent, but no fetch
// follows, the settings are unchanged and no file is created.
void TestSyslogPanel::cancelledSaveFetchesNothing()
{
    syslog->setPlainLog(knownLog(100));
    auto f = window();
    const QByteArray settingsBefore = readFile(f->settingsPath());
    f->dialogs->fileAnswers.enqueue(QString());
    clickDownload(*f);
    QCOMPARE(syslog->prepareRequests(), 1);
    QCOMPARE(syslog->logFetches(), 0);
    QCOMPARE(f->dialogs->shown.size(), 1);
    QCOMPARE(f->dialogs->shown.at(0).kind, QStringLiteral("save"));
    QCOMPARE(readFile(f->settingsPath()), settingsBefore);
    QVERIFY(filesIn(logs->path()).isEmpty());
}

void TestSyslogPanel::failedDownloadKeepsTarget_data()
{
    // Each row makes one step fail. fileSizeLimit is a process file-size limit in bytes, set below
    // the 25000-byte log so the write stops part way.
    QTest::addColumn<int>("prepareStatus");
    QTest::addColumn<FakeSyslogDevice::LogReply>("logReply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fileSizeLimit");     // 0: none
    QTest::newRow("no log file (404)") << 200 << FakeSyslogDevice::LogReply::Missing
                                       << "Device don't have system log file" << 0;
    QTest::newRow("log fetch fails (500)") << 200 << FakeSyslogDevice::LogReply::Failing
                                           << "cann't download system log" << 0;
    QTest::newRow("log cut off mid-body") << 200 << FakeSyslogDevice::LogReply::CutMidBody
                                          << "cann't download system log" << 0;
    // A getsyslog reply of 500 stops the chain before the save dialog, so no answer is queued and
    // no fetch is expected.
    QTest::newRow("getsyslog fails: no dialog, no fetch") << 500 << FakeSyslogDevice::LogReply::Present
                                                          << "cann't download system log" << 0;
    QTest::newRow("disk full under the log") << 200 << FakeSyslogDevice::LogReply::Present
                                             << "cann't download system log" << 20000;
}

void TestSyslogPanel::failedDownloadKeepsTarget()
{
    QFETCH(int, prepareStatus);
    QFETCH(FakeSyslogDevice::LogReply, logReply);
    QFETCH(QString, text);
    QFETCH(int, fileSizeLimit);
    syslog->setPlainLog(knownLog(25000));
    syslog->setPrepareStatus(prepareStatus);
    syslog->setLogReply(logReply);

    auto f = window();
    const QString target = logs->filePath(QStringLiteral("kept.log"));
    QVERIFY(writeFile(target, PreviousContent));
    // Only a prepared run reaches the save dialog, so only then is an answer queued for it.
    const bool prepared = prepareStatus == 200;
    if (prepared)
        f->dialogs->fileAnswers.enqueue(target);
    {
        // The limit is scoped to the click, so only the download runs under it. A row asking for a
        // limit is skipped where none can be set.
        const fake::FileSizeLimit limit{rlim_t(fileSizeLimit)};
        if (fileSizeLimit && !limit.active())
            QSKIP("no file-size limit here");
        clickDownload(*f);
    }

    QCOMPARE(syslog->logFetches(), prepared ? 1 : 0);
    const QStringList kinds = [&] {
        QStringList k;
        for (const auto &s : f->dialogs->shown)
            k << s.kind;
        return k;
    }();
    QCOMPARE(kinds, (prepared ? QStringList{"save", "critical"} : QStringList{"critical"}));
    QCOMPARE(f->dialogs->shown.last().title, QStringLiteral("Error"));
    QCOMPARE(f->dialogs->shown.last().text, text);
    // After any failure the target keeps its earlier bytes and the folder holds only that file: no
    // truncated target and no partial file beside it.
    QCOMPARE(readFile(target), PreviousContent);
    QCOMPARE(filesIn(logs->path()), QStringList{"kept.log"});
}

void TestSyslogPanel::downloadTargetUnwritable_data()
{
    QTest::addColumn<QString>("chosen");        // relative to the log folder
    // A missing folder is caught before the fetch. A folder, a FIFO or the device node is refused
    // only after the log was fetched.
    QTest::addColumn<int>("fetches");
    QTest::newRow("folder of the chosen file is missing: nothing fetched") << "missing/device.log" << 0;
    QTest::newRow("chosen name is a folder: fetched, then refused") << "folder.log" << 1;
    QTest::newRow("chosen name is a FIFO: not replaced") << "pipe.log" << 1;
    QTest::newRow("chosen name is a character device: not replaced") << "null.dev" << 1;
}

void TestSyslogPanel::downloadTargetUnwritable()
{
    QFETCH(QString, chosen);
    QFETCH(int, fetches);
    syslog->setPlainLog(knownLog(3000));
    QDir(logs->path()).mkdir(QStringLiteral("folder.log"));
    // Made before the listing below, so the special files are part of the state that must be
    // unchanged afterwards.
    makeSpecialFiles(logs->path());
    skipWithoutSpecialFile(logs->path(), chosen);
    const QStringList before = filesIn(logs->path());

    auto f = window();
    const QString path = logs->filePath(chosen);
    f->dialogs->fileAnswers.enqueue(path);
    clickDownload(*f);

    QCOMPARE(syslog->logFetches(), fetches);
    QCOMPARE(f->dialogs->shown.last().kind, QStringLiteral("critical"));
    QCOMPARE(f->dialogs->shown.last().text, QStringLiteral("cann't write to ") + path);
    // The listing matches the one taken before. folder.log is still a folder and pipe.log is still
    // a FIFO.
    QCOMPARE(filesIn(logs->path()), before);
    QVERIFY(QFileInfo(logs->filePath(QStringLiteral("folder.log"))).isDir());
    QVERIFY(isSpecialFile(logs->filePath(QStringLiteral("pipe.log"))));
}

void TestSyslogPanel::keyProblems_data()
{
    QTest::addColumn<QString>("keyLine");       // null: no [syslog] group
    QTest::addColumn<QString>("button");
    // Refused keys include 13 and 15 letters, digits, a non-ASCII letter, the wrong key name, an
    // empty value and no group. The valid 14-letter key used elsewhere lies between the two length
    // cases.
    const QList<QPair<const char *, QString>> keys{
        {"no key", QString()},
        {"empty key", QStringLiteral("systemLogKey=")},
        {"13 letters", QStringLiteral("systemLogKey=abcdefghijklm")},
        {"15 letters", QStringLiteral("systemLogKey=abcdefghijklmno")},
        {"digits", QStringLiteral("systemLogKey=abcdefghijk123")},
        {"non-ASCII letter", QStringLiteral("systemLogKey=abcdefghijklm\u00e9")},
        {"key under another name", QStringLiteral("logKey=abcdefghijklmn")},
    };
    // Each of the 7 keys is tried with both buttons, giving 14 rows named like "digits,
    // pushButton_decode_systemlog".
    for (const auto &key : keys) {
        for (const char *button : {"pushButton_download_syslog", "pushButton_decode_systemlog"})
            QTest::addRow("%s, %s", key.first, button) << key.second << QString::fromLatin1(button);
    }
}

void TestSyslogPanel::keyProblems()
{
    QFETCH(QString, keyLine);
    QFETCH(QString, button);
    auto f = window(keyLine);
    const QByteArray settingsBefore = readFile(f->settingsPath());
    auto *b = f->window->findChild<QPushButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);

    // The click is answered at once: the button stays enabled and exactly one critical box names
    // both systemLogKey and [syslog].
    QVERIFY(b->isEnabled());
    QCOMPARE(f->dialogs->shown.size(), 1);
    const auto box = f->dialogs->shown.at(0);
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY2(box.text.contains(QLatin1String("systemLogKey")) && box.text.contains(QLatin1String("[syslog]")),
             qPrintable(box.text));
    // Text after the first "=". It is empty for the null and empty-key rows, which skip the check
    // that the box does not repeat it.
    const QString value = keyLine.section(QLatin1Char('='), 1);
    if (!value.isEmpty())
        QVERIFY2(!box.text.contains(value), qPrintable(box.text));
    // Nothing was sent (every command's thread is listed until it ends) or written.
    QVERIFY(f->window->threadsRunning().isEmpty());
    QCOMPARE(readFile(f->settingsPath()), settingsBefore);
    QVERIFY(filesIn(logs->path()).isEmpty());
}

void TestSyslogPanel::decode_data()
{
    // proposal is the save-dialog default derived from the source. An empty target takes the
    // proposal, and the "in place" row writes the decoded log over its own source.
    QTest::addColumn<QString>("source");        // relative to the log folder
    QTest::addColumn<QString>("proposal");
    QTest::addColumn<QString>("target");        // empty: take the proposal
    QTest::addColumn<bool>("backslashes");
    QTest::newRow("sys.log") << "old/sys.log" << "old/sys_unsceret.log" << "" << false;
    QTest::newRow("no extension") << "old/log" << "old/log_unsceret.log" << "" << false;
    QTest::newRow("in place") << "old/device.log" << "old/device_unsceret.log" << "old/device.log" << false;
    QTest::newRow("backslashes in both names") << "old/sys.log" << "old/sys_unsceret.log" << "old/plain.log" << true;
}

void TestSyslogPanel::decode()
{
    QFETCH(QString, source);
    QFETCH(QString, proposal);
    QFETCH(QString, target);
    QFETCH(bool, backslashes);
    const QByteArray plain = knownLog(25000);
    QDir(logs->path()).mkdir(QStringLiteral("old"));
    const QString sourcePath = logs->filePath(source);
    // The source holds the known log scrambled with the run's key, so a correct decode gives plain
    // back.
    QVERIFY(writeFile(sourcePath, FakeSyslogDevice::scramble(plain, keyBytes)));
    const QString targetPath = logs->filePath(target.isEmpty() ? proposal : target);

    auto f = window();
    // Turns every '/' into '\' for the backslash row and leaves the path as it is otherwise.
    const auto slashes = [backslashes](QString path) { return backslashes ? path.replace('/', '\\') : path; };
    f->dialogs->fileAnswers.enqueue(slashes(sourcePath));
    f->dialogs->fileAnswers.enqueue(slashes(targetPath));
    QTest::mouseClick(f->ui().pushButton_decode_systemlog, Qt::LeftButton);

    QCOMPARE(f->dialogs->shown.size(), 3);
    QCOMPARE(f->dialogs->shown.at(0).kind, QStringLiteral("open"));
    QCOMPARE(f->dialogs->shown.at(0).title, QStringLiteral("System log"));
    // The open dialog proposes sys.log in the configured log folder, whatever the source turns out
    // to be.
    QCOMPARE(f->dialogs->shown.at(0).text, logs->path() + QStringLiteral("/sys.log|Brivanto System Log(*.log)"));
    QCOMPARE(f->dialogs->shown.at(1).kind, QStringLiteral("save"));
    QCOMPARE(f->dialogs->shown.at(1).title, QStringLiteral("Save system log"));
    QCOMPARE(f->dialogs->shown.at(1).text, logs->filePath(proposal) + QStringLiteral("|Log File(*.log)"));
    QCOMPARE(f->dialogs->shown.at(2).kind, QStringLiteral("about"));
    QCOMPARE(f->dialogs->shown.at(2).title, QStringLiteral("Tips"));
    QCOMPARE(f->dialogs->shown.at(2).text, QStringLiteral("Decode Complete"));

    QCOMPARE(readFile(targetPath), plain);
    QSettings saved(f->settingsPath(), QSettings::IniFormat);
    // The stored log folder becomes old, where the source lies.
    QCOMPARE(saved.value("common/syslog").toString(), logs->filePath(QStringLiteral("old")));
    // Decoding works on local files only; the fake device receives no request.
    QVERIFY(device->requests().isEmpty());
}

void TestSyslogPanel::decodeFailures_data()
{
    // answers queues one path per file dialog. A failure adds one box beyond the answers. saved
    // tells whether the settings file changes: it changes once a source was chosen, even when a
    // later step fails.
    QTest::addColumn<QStringList>("answers");   // relative to the log folder; empty: cancelled
    QTest::addColumn<QString>("text");          // empty: no box
    QTest::addColumn<bool>("saved");
    QTest::newRow("source missing") << QStringList{"gone.log", "kept.log"} << "cann't read %1/gone.log" << true;
    QTest::newRow("source is a FIFO: never opened") << QStringList{"pipe.log", "kept.log"}
                                                    << "cann't read %1/pipe.log" << true;
    QTest::newRow("target folder missing") << QStringList{"sys.log", "missing/out.log"}
                                           << "cann't write to %1/missing/out.log" << true;
    QTest::newRow("target is a folder") << QStringList{"sys.log", "folder.log"} << "cann't write to %1/folder.log"
                                        << true;
    QTest::newRow("target is a FIFO: not replaced") << QStringList{"sys.log", "pipe.log"}
                                                    << "cann't write to %1/pipe.log" << true;
    QTest::newRow("target is a character device: not replaced") << QStringList{"sys.log", "null.dev"}
                                                                << "cann't write to %1/null.dev" << true;
    QTest::newRow("open cancelled") << QStringList{""} << "" << false;
    QTest::newRow("save cancelled") << QStringList{"sys.log", ""} << "" << true;
}

void TestSyslogPanel::decodeFailures()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, text);
    QFETCH(bool, saved);
    QVERIFY(writeFile(logs->filePath(QStringLiteral("sys.log")), FakeSyslogDevice::scramble(knownLog(500), keyBytes)));
    QVERIFY(writeFile(logs->filePath(QStringLiteral("kept.log")), PreviousContent));
    QDir(logs->path()).mkdir(QStringLiteral("folder.log"));
    // Opening the FIFO for reading would wait for a writer forever.
    makeSpecialFiles(logs->path());
    // Only rows with a second answer can name the device node, as the target.
    if (answers.size() > 1)
        skipWithoutSpecialFile(logs->path(), answers.at(1));
    const QStringList before = filesIn(logs->path());

    auto f = window();
    const QByteArray settingsBefore = readFile(f->settingsPath());
    for (const QString &answer : answers)
        f->dialogs->fileAnswers.enqueue(answer.isEmpty() ? QString() : logs->filePath(answer));
    QTest::mouseClick(f->ui().pushButton_decode_systemlog, Qt::LeftButton);

    // One dialog per answer, plus the error box when one is expected.
    QCOMPARE(f->dialogs->shown.size(), int(answers.size()) + (text.isEmpty() ? 0 : 1));
    if (!text.isEmpty()) {
        QCOMPARE(f->dialogs->shown.last().kind, QStringLiteral("critical"));
        QCOMPARE(f->dialogs->shown.last().title, QStringLiteral("Error"));
        QCOMPARE(f->dialogs->shown.last().text, text.arg(logs->path()));
    }
    QCOMPARE(filesIn(logs->path()), before);
    QVERIFY(isSpecialFile(logs->filePath(QStringLiteral("pipe.log"))));
    QCOMPARE(readFile(logs->filePath(QStringLiteral("kept.log"))), PreviousContent);
    // The settings file changed exactly when the row says it should.
    QCOMPARE(readFile(f->settingsPath()) != settingsBefore, saved);
}

// Calls unscrambleLog directly with the same file as source and target. The first pass must equal
// scramble of the random bytes and the second must restore them, so the transform undoes itself
// and works in place without a second file.
void TestSyslogPanel::unscrambleTwiceGivesTheBytesBack()
{
    QByteArray bytes(25000, Qt::Uninitialized);
    // Fills 25000 / 4 = 6250 words, which covers all 25000 bytes.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QString path = logs->filePath(QStringLiteral("twice.log"));
    QVERIFY(writeFile(path, bytes));

    auto f = window();
    QCOMPARE(f->window->unscrambleLog(path, path), DebugTool::UnscrambleResult::Done);
    QCOMPARE(readFile(path), FakeSyslogDevice::scramble(bytes, keyBytes));
    QCOMPARE(f->window->unscrambleLog(path, path), DebugTool::UnscrambleResult::Done);
    QCOMPARE(readFile(path), bytes);
    QCOMPARE(filesIn(logs->path()), QStringList{"twice.log"});
}

QTEST_MAIN(TestSyslogPanel)
#include "tst_syslogpanel.moc"
