/*
 * Drives the main window's file server panel and the separate file-list window through a window
 * fixture loaded from INI text, a scripted dialog queue and real HTTP requests. The shared files
 * are written once under a temporary directory in initTestCase, and each test then builds its own
 * fixture from settings text made by serverSettings or written inline. Start and stop are checked
 * by finding the listener and controller children of the window and by fetching a file with
 * httpGet, where status 0 means nothing answered. The file-list tests open that window with the
 * Show Files button, pick a tree entry with chooseEntry and script its context menu. copyUrl first
 * connects the fake device through connectDevice, so the window knows the PC's address.
 */
#include <QtTest>

#include <QClipboard>
#include <QFileSystemModel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTreeView>

#include "fakedevicefixture.h"
#include "httplistener.h"
#include "loggingrules.h"
#include "qfilelistwidget.h"
#include "staticfilecontroller.h"
#include "testwaits.h"
#include "windowfixture.h"

using fake::FakeDevice;
using fake::Reply;

// The file server panel and the file-list window. The server listens on
// 127.0.0.31; the device that a connect needs (for the PC's address) is the
// fake device on the same address.
namespace {
// Both the server under test and the port probes bind to this address, so a port found free is
// free on the address the server uses.
const QHostAddress LoopbackAddress = fake::testAddress(fake::TestHost::FileServer);
// Sentinel put on the clipboard before a copy, so a test can tell "nothing copied" apart from any
// text the menu could set.
const char Untouched[] = "untouched";
// Matches every warning text that mentions connectSlotsByName; fileListWiringByName fails on any
// such warning it did not expect.
const QRegularExpression ByNameReport(QStringLiteral("connectSlotsByName"));

// Outcome of one GET: the HTTP status and the whole body, read after the reply finished or the
// wait ran out.
struct HttpResult
{
    int status = 0;     // 0: no HTTP answer
    QByteArray body;
};

// Fetches url with a fresh manager and no proxy, so the request goes straight to the loopback
// server. The status comes from the reply attribute; when no HTTP answer arrived, for example on a
// refused connection, the attribute is empty and toInt gives 0, which the tests use to recognise a
// stopped server.
HttpResult httpGet(const QString &url)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    // Bounds a connection that opens but never answers, so the reply finishes with an error
    // instead of hanging.
    request.setTransferTimeout(5000);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The result is read whether or not finished fired within the wait; a reply that has not
    // finished reads as status 0.
    finished.wait(SettleMs);
    HttpResult result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    // Deleted here while the manager still exists, because the manager is destroyed when this
    // function returns.
    delete reply;
    return result;
}

// Creates the parent folders first, so a path like share/mix/sub/d.mp3 needs no separate mkdir. A
// failing QVERIFY in this void helper only returns from the helper; the caller's test goes on,
// marked as failed.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Searches the top-level widgets because the file list opens as a window of its own, not as a
// child of the main window. Returns the first list found, or null when none is open.
QFileListWidget *fileListWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *list = qobject_cast<QFileListWidget *>(w))
            return list;
    }
    return nullptr;
}

// The program has its loopback address to itself, so a fixed port is free.
constexpr quint16 ServerPort = 8081;

// Binds to port 0 so the system picks an unused port, then returns that port once the probe is
// destroyed. startFails uses it as a port where no server listens.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(LoopbackAddress, 0);
    return probe.serverPort();
}
}

// Each test creates its own WindowFixture, so neither the window nor a started server carries over
// from one test to the next.
class TestFileServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void browse_data();
    void browse();
    void startAndStop();
    void startServesTheTypedFolder();
    void startFails_data();
    void startFails();
    void portThatIsNoPortGivesTheDefault_data();
    void portThatIsNoPortGivesTheDefault();
    void showFilesReusesTheWindow();
    void fileListWiringByName();
    void addToPlaylist_data();
    void addToPlaylist();
    void copyUrl_data();
    void copyUrl();
    // Last: it runs the application's own event loop to its end.
    void closingTheMainWindowEndsTheProgram();

private:
    // Builds a full INI text that points the server at the shared folder on the loopback address.
    // For the default port the text holds port=8081.
    QByteArray serverSettings(int port = ServerPort) const;
    // Returns false after recording a skip when the fake device cannot start, or when the connect
    // does not settle; the caller must then return at once.
    bool connectDevice(WindowFixture &f, fake::FakeDeviceFixture &device);
    // Makes path the tree's current entry, or clears the current entry when path is empty.
    void chooseEntry(QFileListWidget *list, const QString &path);

    // Owns every file the tests create, including the fake home folder, and removes them when the
    // test object goes away.
    QTemporaryDir dir;
    // Absolute path of the shared folder that the server and the file list serve in most tests.
    QString share;
};

void TestFileServer::initTestCase()
{
    // Starts from the default message filtering, which is the same state that fileListWiringByName
    // restores when it finishes.
    applyDefaultLoggingRules();
    QVERIFY(dir.isValid());
    // The default folders are under a home that holds nothing.
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    share = dir.filePath(QStringLiteral("share"));
    // The name contains a space, so a served URL has to carry it as a%20b.mp3.
    writeFile(share + QStringLiteral("/music/a b.mp3"), "mp3 bytes");
    // The mix folder combines upper- and lower-case audio suffixes with a text file, a hidden file
    // and a subfolder; addToPlaylist expects only A.wav and b.MP3 from it.
    writeFile(share + QStringLiteral("/mix/b.MP3"), "b");
    writeFile(share + QStringLiteral("/mix/A.wav"), "a");
    writeFile(share + QStringLiteral("/mix/c.txt"), "c");
    writeFile(share + QStringLiteral("/mix/.hidden.mp3"), "h");
    writeFile(share + QStringLiteral("/mix/sub/d.mp3"), "d");
    // A top-level audio file with a mixed-case suffix and a top-level non-audio file, used by the
    // single-file rows of addToPlaylist.
    writeFile(share + QStringLiteral("/x.Wav"), "x");
    writeFile(share + QStringLiteral("/notes.txt"), "n");
}

QByteArray TestFileServer::serverSettings(int port) const
{
    return QStringLiteral("[common]\nip=%1\n[docroot]\nhost=%1\nport=%2\npath=%3\n")
        .arg(LoopbackAddress.toString())
        .arg(port)
        .arg(share)
        .toUtf8();
}

// The one place that starts the fake device, or skips.
bool TestFileServer::connectDevice(WindowFixture &f, fake::FakeDeviceFixture &device)
{
    // start reports failure with a reason, which becomes the skip message. qSkip only records the
    // skip, so the explicit false is what tells the caller to stop.
    if (!device.start()) {
        QTest::qSkip(device.startError(), __FILE__, __LINE__);
        return false;
    }
    // Scripts the device's reply to getStatusEx as success with an empty JSON object.
    device->setCommandReply("getStatusEx", Reply::ok("{}"));
    f.ui().pushButton_connect->click();
    [&] { QTRY_COMPARE_WITH_TIMEOUT(f.window->localAddress(), QStringLiteral("127.0.0.1"), SettleMs); }();
    // Waits until the connect button is enabled again before the test goes on.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(f.ui().pushButton_connect->isEnabled(), SettleMs); }();
    return !QTest::currentTestFailed();
}

void TestFileServer::chooseEntry(QFileListWidget *list, const QString &path)
{
    // The tree is looked up by object name and the model by type, so the helper works on whichever
    // file-list window is passed.
    auto *tree = list->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = list->findChild<QFileSystemModel *>();
    QVERIFY(tree && model);
    // model->index(path) is invalid for a path the model does not know; the next check reports
    // that as a failed selection.
    tree->setCurrentIndex(path.isEmpty() ? QModelIndex() : model->index(path));
    QCOMPARE(tree->currentIndex().isValid(), !path.isEmpty());
}

void TestFileServer::browse_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("folder");    // empty: nothing changes
    QTest::newRow("cancelled") << QString() << QString();
    // The rows cover a cancelled dialog, a Windows-style answer that must be normalised, and a
    // POSIX path that must pass through unchanged.
    QTest::newRow("backslashes become slashes") << "C:\\music\\share" << "C:/music/share";
    QTest::newRow("forward slashes stay") << "/srv/share" << "/srv/share";
}

// Opens the file list first, so the test can check that a chosen folder also re-roots the list
// that is already open.
void TestFileServer::browse()
{
    QFETCH(QString, answer);
    QFETCH(QString, folder);
    WindowFixture f("[docroot]\npath=/old/share\n");
    f.ui().pushButton_http_server_list_file->click();
    QFileListWidget *list = fileListWindow();
    QVERIFY(list);

    // The queued answer is what the next folder dialog returns; an empty answer plays the part of
    // Cancel.
    f.dialogs->fileAnswers.enqueue(answer);
    f.ui().pushButton_http_server_browser->click();
    // Exactly one dialog must appear: a folder chooser titled Select folder, opened at the root
    // path taken from the settings.
    QCOMPARE(f.dialogs->shown.size(), 1);
    QCOMPARE(f.dialogs->shown.at(0).kind, QStringLiteral("dir"));
    QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Select folder"));
    QCOMPARE(f.dialogs->shown.at(0).text, QStringLiteral("/old/share"));

    // On cancel everything keeps /old/share, including the settings file that the fixture wrote.
    const QString expected = folder.isEmpty() ? QStringLiteral("/old/share") : folder;
    QCOMPARE(f.ui().lineEdit_http_server_root_path->text(), expected);
    QCOMPARE(list->root(), expected);
    QSettings saved(f.settingsPath(), QSettings::IniFormat);
    QCOMPARE(saved.value("docroot/path").toString(), expected);
    // Only a chosen folder writes the settings; the others are there then too.
    QCOMPARE(saved.contains("common/ip"), !folder.isEmpty());
}

void TestFileServer::startAndStop()
{
    WindowFixture f(serverSettings());
    QPushButton *start = f.ui().pushButton_mini_http_server_start;
    // The two rounds check that a stopped server can be started again on the same settings.
    for (int round = 0; round < 2; ++round) {
        start->click();
        QCOMPARE(start->text(), QStringLiteral("stop"));
        // The listener is looked up as a child of the window, which also shows that the window
        // owns it while the server runs.
        auto *listener = f.window->findChild<kelvrast::HttpListener *>();
        QVERIFY(listener && listener->isListening());
        // The port is read from the listener rather than assumed, so the URL matches wherever the
        // listener actually bound.
        const QString base = QStringLiteral("http://%1:%2").arg(LoopbackAddress.toString()).arg(listener->serverPort());
        const HttpResult served = httpGet(base + QStringLiteral("/music/a%20b.mp3"));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, QByteArray("mp3 bytes"));

        start->click();
        QCOMPARE(start->text(), QStringLiteral("start"));
        // Stopping removes both the listener and the file controller, not just the open socket,
        // and a request afterwards gets no HTTP answer.
        QVERIFY(!f.window->findChild<kelvrast::HttpListener *>());
        QVERIFY(!f.window->findChild<kelvrast::StaticFileController *>());
        QCOMPARE(httpGet(base + QStringLiteral("/music/a%20b.mp3")).status, 0);
    }
    // No error dialog or any other dialog appeared in either round.
    QVERIFY(f.dialogs->shown.isEmpty());
}

// The settings point at a missing folder, so the start can only succeed if it takes the folder
// from the text field.
void TestFileServer::startServesTheTypedFolder()
{
    WindowFixture f(QStringLiteral("[docroot]\nhost=%1\nport=%2\npath=%3/missing\n")
                        .arg(LoopbackAddress.toString())
                        .arg(ServerPort)
                        .arg(dir.path())
                        .toUtf8());
    // Types the share path with backslashes. Start has to turn them into slashes, store the result
    // in both the field and the settings, and serve from it.
    f.ui().lineEdit_http_server_root_path->setText(QString(share).replace(QLatin1Char('/'), QLatin1Char('\\')));
    f.ui().pushButton_mini_http_server_start->click();
    // On failure the message shows the first dialog's text, or an empty string when there was
    // none.
    QVERIFY2(f.dialogs->shown.isEmpty(), qPrintable(f.dialogs->shown.value(0).text));
    QCOMPARE(f.ui().lineEdit_http_server_root_path->text(), share);
    QCOMPARE(QSettings(f.settingsPath(), QSettings::IniFormat).value("docroot/path").toString(), share);
    const QString url = QStringLiteral("http://%1:%2/music/a%20b.mp3").arg(LoopbackAddress.toString()).arg(ServerPort);
    QCOMPARE(httpGet(url).body, QByteArray("mp3 bytes"));
}

void TestFileServer::startFails_data()
{
    QTest::addColumn<QString>("docroot");       // the group's lines; {port} a free port, {dir} the share's parent
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("message");       // {cwd} the working directory, {up} its parent, {host} {port} {dir}

    // The test binds this port itself before the start, so the server's listen fails and the
    // message carries the socket's error text.
    QTest::newRow("port in use") << "path=" + share + "\nport={port}\n" << true
                                 << "cann't run http server:{host}:{port}: The bound address is already in use";
    // {dir}/missing is never created, so the start must refuse and name that folder in the
    // message.
    QTest::newRow("folder missing") << "path={dir}/missing\nport={port}\n" << false
                                    << "cann't run http server:the folder \"{dir}/missing\" does not exist";
    // With no path key the panel falls back to its default folder below HOME, which initTestCase
    // set to dir/home and never filled.
    QTest::newRow("no path key: the panel's default folder, which is missing here")
        << "port={port}\n" << false << "cann't run http server:the folder \"{dir}/home/share\" does not exist";
    // Both . and .. are refused because the folder they resolve to holds setting.ini; the check in
    // startFails confirms that the file is not served.
    QTest::newRow("the working directory holds setting.ini")
        << "path=.\nport={port}\n" << false
        << "cann't run http server:the folder \"{cwd}\" holds setting.ini, choose a folder of its own";
    QTest::newRow("a folder above it too")
        << "path=..\nport={port}\n" << false
        << "cann't run http server:the folder \"{up}\" holds setting.ini, choose a folder of its own";
}

void TestFileServer::startFails()
{
    QFETCH(QString, docroot);
    QFETCH(bool, portTaken);
    QFETCH(QString, message);

    // Declared before the fixture so that, when portTaken is set, it keeps listening for the whole
    // test; otherwise it stays idle.
    QTcpServer occupier;
    // The default port is one that was free a moment ago with nothing listening on it, so a row
    // that fails for another reason leaves nothing there.
    quint16 port = freePort();
    if (portTaken) {
        // Port 0 lets the system choose; the server is then configured for the same port that the
        // occupier holds.
        QVERIFY(occupier.listen(LoopbackAddress, 0));
        port = occupier.serverPort();
    }
    // Placeholders in the docroot lines are filled in before the fixture reads them, so the INI
    // holds real numbers and paths.
    docroot.replace(QLatin1String("{port}"), QString::number(port)).replace(QLatin1String("{dir}"), dir.path());
    WindowFixture f(QStringLiteral("[docroot]\nhost=%1\n%2").arg(LoopbackAddress.toString(), docroot).toUtf8());
    // {up} is cleaned, so a working directory of /a/b gives /a rather than /a/b/..
    message.replace(QLatin1String("{cwd}"), QDir::currentPath())
        .replace(QLatin1String("{up}"), QDir::cleanPath(QDir::currentPath() + QLatin1String("/..")))
        .replace(QLatin1String("{dir}"), dir.path())
        .replace(QLatin1String("{host}"), LoopbackAddress.toString())
        .replace(QLatin1String("{port}"), QString::number(port));

    f.ui().pushButton_mini_http_server_start->click();
    // Exactly one critical Error box appears and the button still reads start, so a failed start
    // leaves nothing half started.
    QCOMPARE(f.dialogs->shown.size(), 1);
    QCOMPARE(f.dialogs->shown.at(0).kind, QStringLiteral("critical"));
    QCOMPARE(f.dialogs->shown.at(0).title, QStringLiteral("Error"));
    QCOMPARE(f.dialogs->shown.at(0).text, message);
    QCOMPARE(f.ui().pushButton_mini_http_server_start->text(), QStringLiteral("start"));
    QVERIFY(!f.window->findChild<kelvrast::HttpListener *>());
    QVERIFY(!f.window->findChild<kelvrast::StaticFileController *>());
    if (!portTaken) {
        // Nothing answers there, let alone with the settings.
        const QString url = QStringLiteral("http://%1:%2/setting.ini").arg(LoopbackAddress.toString()).arg(port);
        QCOMPARE(httpGet(url).status, 0);
    }
}

void TestFileServer::portThatIsNoPortGivesTheDefault_data()
{
    QTest::addColumn<QString>("port");
    // If cut to 16 bits, 70000 would become 4464 and -1 would become 65535. Both must be rejected
    // instead, like zero and non-numeric text, and fall back to port 80.
    QTest::newRow("beyond TCP, no wrap to 4464") << "70000";
    QTest::newRow("negative, no wrap to 65535") << "-1";
    QTest::newRow("zero") << "0";
    QTest::newRow("not a number, no random port") << "abc";
}

void TestFileServer::portThatIsNoPortGivesTheDefault()
{
    QFETCH(QString, port);
    // The value is escaped so that -1 or any other text matches literally inside the pattern.
    const QRegularExpression warning(QStringLiteral("^HttpServerSettings: port=") + QRegularExpression::escape(port)
                                     + QStringLiteral(" is not a number"));
    QTest::ignoreMessage(QtWarningMsg, warning);     // at start-up
    WindowFixture f(QStringLiteral("[docroot]\nhost=%1\nport=%2\npath=%3\n")
                        .arg(LoopbackAddress.toString(), port, share)
                        .toUtf8());
    // fileServerPort reports the value loaded at start-up, which has already fallen back to 80.
    QCOMPARE(f.window->fileServerPort(), 80u);
    QTest::ignoreMessage(QtWarningMsg, warning);     // when the server starts
    f.ui().pushButton_mini_http_server_start->click();
    QVERIFY(f.dialogs->shown.isEmpty());
    auto *listener = f.window->findChild<kelvrast::HttpListener *>();
    QVERIFY(listener && listener->isListening());
    QCOMPARE(listener->serverPort(), quint16(80));
}

void TestFileServer::showFilesReusesTheWindow()
{
    WindowFixture f;
    // A trailing \music with a backslash checks that Show Files normalises the separator before
    // re-rooting the list and its model.
    f.ui().lineEdit_http_server_root_path->setText(share + QStringLiteral("\\music"));
    f.ui().pushButton_http_server_list_file->click();
    QFileListWidget *list = fileListWindow();
    QVERIFY(list);
    QVERIFY(list->isVisible());
    // With no parent the list is a top-level window of its own, which is also why fileListWindow
    // searches the top-level widgets.
    QVERIFY(!list->parent());
    QCOMPARE(list->windowTitle(), QStringLiteral("File list"));
    QCOMPARE(list->objectName(), QStringLiteral("widget_server_file_list"));
    QCOMPARE(list->size(), QSize(661, 394));
    QCOMPARE(list->root(), share + QStringLiteral("/music"));
    auto *model = list->findChild<QFileSystemModel *>();
    QVERIFY(model);
    QCOMPARE(model->rootPath(), share + QStringLiteral("/music"));

    // After close the next Show Files returns the same object, re-rooted along with the tree's
    // root index, so closing does not destroy the window.
    list->close();
    f.ui().lineEdit_http_server_root_path->setText(share);
    f.ui().pushButton_http_server_list_file->click();
    QCOMPARE(fileListWindow(), list);
    QVERIFY(list->isVisible());
    QCOMPARE(list->root(), share);
    QCOMPARE(model->rootPath(), share);
    QCOMPARE(list->findChild<QTreeView *>()->rootIndex(), model->index(share));
}

void TestFileServer::fileListWiringByName()
{
    // Only the menu's slots are connected by code; the tree's context menu
    // slot is found by name.
    for (const char *slot : {"on_menu_add_playlist_triggered()", "on_menu_copy_url_triggered()"})
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("QMetaObject::connectSlotsByName: No matching signal for ")
                                        + QLatin1String(slot)));
    // Empty rules let through any warning the default logging rules might filter, so the expected
    // connectSlotsByName messages reach ignoreMessage.
    QLoggingCategory::setFilterRules(QString());
    // Restores the default rules however the test ends, because the filter applies to the whole
    // process.
    const auto restore = qScopeGuard([] { applyDefaultLoggingRules(); });
    // Any other connectSlotsByName warning fails the test, so the tree's context menu slot must
    // find its signal by name.
    QTest::failOnWarning(ByNameReport);
    // Built directly rather than through the main window, so the warnings come from this list's
    // own set-up.
    QFileListWidget list(share);
    ScriptedDialogs dialogs;
    list.setDialogs(&dialogs);
    // An empty answer picks no action, so the menu is shown and recorded without any side effect.
    dialogs.menuAnswers.enqueue(QString());
    emit list.findChild<QTreeView *>()->customContextMenuRequested(QPoint());
    // The menu is recorded with both action texts, in this order, joined by a bar.
    QCOMPARE(dialogs.texts(QStringLiteral("menu")), QStringList{"add to playlist|copy url"});
}

void TestFileServer::addToPlaylist_data()
{
    QTest::addColumn<QString>("entry");         // below the share; empty: no current entry
    QTest::addColumn<QStringList>("added");
    // From the mix folder only A.wav and b.MP3 are added. c.txt is not audio, .hidden.mp3 and
    // sub/d.mp3 are left out, and A sorts before b.
    QTest::newRow("a folder gives its own audio files, by name")
        << "mix" << QStringList{"mix/A.wav", "mix/b.MP3"};
    QTest::newRow("an audio file, suffix in any case") << "x.Wav" << QStringList{"x.Wav"};
    QTest::newRow("any other file") << "notes.txt" << QStringList();
    QTest::newRow("no current entry") << QString() << QStringList();
}

void TestFileServer::addToPlaylist()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, added);
    WindowFixture f;
    f.ui().lineEdit_http_server_root_path->setText(share);
    f.ui().pushButton_http_server_list_file->click();
    QFileListWidget *list = fileListWindow();
    QVERIFY(list);
    chooseEntry(list, entry.isEmpty() ? QString() : share + QLatin1Char('/') + entry);

    // The same entry goes through the menu twice, which exercises the duplicate case checked
    // below.
    for (int round = 0; round < 2; ++round) {
        f.dialogs->menuAnswers.enqueue(QStringLiteral("add to playlist"));
        emit list->findChild<QTreeView *>()->customContextMenuRequested(QPoint(1, 1));
    }
    QStringList texts;
    for (int row = 0; row < f.ui().listWidget_audio_file_list->count(); ++row)
        texts << f.ui().listWidget_audio_file_list->item(row)->text();
    QStringList expected;
    // The playlist holds absolute paths: the share followed by the relative name.
    for (const QString &name : added)
        expected << share + QLatin1Char('/') + name;
    // Offered twice, kept once.
    QCOMPARE(texts, expected);
}

void TestFileServer::copyUrl_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("serverRunning");
    QTest::addColumn<bool>("showAfterStart");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("url");           // {port} the listener's port; empty: clipboard untouched
    // The running rows configure ServerPort. The stopped row configures 8080, which then appears
    // in the URL even though nothing listens there.
    QTest::newRow("file, running server's port") << true << true << true << "music/a b.mp3"
                                                 << "http://127.0.0.1:{port}/music/a%20b.mp3";
    QTest::newRow("file, server started while shown on a port edited by hand")
        << true << true << false << "music/a b.mp3" << "http://127.0.0.1:{port}/music/a%20b.mp3";
    QTest::newRow("file, configured port while stopped") << true << false << true << "music/a b.mp3"
                                                         << "http://127.0.0.1:8080/music/a%20b.mp3";
    QTest::newRow("a folder has none") << true << true << true << "music" << QString();
    // Without a connect the window has no PC address, so there is no host for a URL and the
    // clipboard keeps its sentinel.
    QTest::newRow("no PC address yet") << false << true << true << "music/a b.mp3" << QString();
}

void TestFileServer::copyUrl()
{
    QFETCH(bool, connected);
    QFETCH(bool, serverRunning);
    QFETCH(bool, showAfterStart);
    QFETCH(QString, entry);
    QFETCH(QString, url);
    WindowFixture f(serverSettings(serverRunning ? ServerPort : 8080));
    // Created here but started only inside connectDevice, so rows without a connect never start
    // it.
    fake::FakeDeviceFixture device{fake::TestHost::FileServer};
    f.ui().lineEdit_http_server_root_path->setText(share);
    // The host is taken at each show: the first one here has none yet.
    f.ui().pushButton_http_server_list_file->click();
    // A failed or skipped connect ends the test here; its result has already been recorded.
    if (connected && !connectDevice(f, device))
        return;
    // A second show after the connect picks up the host that the first show lacked.
    f.ui().pushButton_http_server_list_file->click();
    if (serverRunning) {
        // Takes effect at the start; the window's own copy stays as loaded.
        if (!showAfterStart)
            QSettings(f.settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("docroot/port"), ServerPort + 1);
        f.ui().pushButton_mini_http_server_start->click();
        QCOMPARE(f.ui().pushButton_mini_http_server_start->text(), QStringLiteral("stop"));
        const quint16 port = f.window->findChild<kelvrast::HttpListener *>()->serverPort();
        // The port is 8081 when the list is shown after a start with untouched settings, and 8082
        // when the file was edited before the start.
        QCOMPARE(port, quint16(showAfterStart ? ServerPort : ServerPort + 1));
        url.replace(QLatin1String("{port}"), QString::number(port));
    }
    if (showAfterStart)
        f.ui().pushButton_http_server_list_file->click();
    QFileListWidget *list = fileListWindow();
    QVERIFY(list);
    chooseEntry(list, share + QLatin1Char('/') + entry);

    QGuiApplication::clipboard()->setText(QLatin1String(Untouched));
    f.dialogs->menuAnswers.enqueue(QStringLiteral("copy url"));
    // Picks copy url on the chosen entry; a folder or a missing host must leave the clipboard
    // unchanged.
    emit list->findChild<QTreeView *>()->customContextMenuRequested(QPoint());
    QCOMPARE(QGuiApplication::clipboard()->text(), url.isEmpty() ? QLatin1String(Untouched) : url);
}

void TestFileServer::closingTheMainWindowEndsTheProgram()
{
    WindowFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.ui().pushButton_http_server_list_file->click();
    QFileListWidget *list = fileListWindow();
    QVERIFY(list && list->isVisible());

    // Answers Yes to the question the window may ask before it closes.
    f.dialogs->questionAnswers.enqueue(QMessageBox::Yes);
    // A zero delay queues the close so it runs only after exec below has started the loop.
    QTimer::singleShot(0, f.window.get(), [&f] { f.window->close(); });
    // If the loop has not ended within SettleMs, the watchdog quits it and the checks below fail.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, &QCoreApplication::quit);
    watchdog.start(SettleMs);
    // As main() does: the loop ends when the last window that counts closes.
    QCoreApplication::exec();
    // A still active watchdog means exec returned before it fired, so closing the main window
    // alone ended the loop even with the file list still open.
    QVERIFY(watchdog.isActive());
    QVERIFY(!f.window->isVisible());
}

// QTEST_MAIN provides the application object that the widgets, the clipboard and exec in the last
// test rely on.
QTEST_MAIN(TestFileServer)
#include "tst_fileserver.moc"
