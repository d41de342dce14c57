/*
 * Runs StaticFileController and the default HttpRequestHandler against raw request lines and
 * checks what each one writes. A request is parsed from a buffer, the handler writes into one end
 * of a socket pair, and the bytes read from the other end are split into a status line, headers
 * and a body. initTestCase builds a document root inside a temporary folder. The root holds plain
 * files, odd names, links pointing inside and outside the root, a dangling link, a link that loops
 * back and a named pipe. Each test builds its own controller over that root. Cache behaviour is
 * judged from captured log lines, so those checks depend on the exact wording of the messages and
 * on the logging rules in force.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "httprequest.h"
#include "httprequesthandler.h"
#include "httpresponsewriter.h"
#include "logcapture.h"
#include "loggingrules.h"
#include "socketpair.h"
#include "staticfilecontroller.h"

using namespace kelvrast;

namespace {

// What serve read back from the wire; an empty status line means the request never parsed or no
// socket pair could be made.
struct Reply
{
    QByteArray statusLine;
    // Keyed by header name as sent; a repeated header keeps only its last value, since insert
    // replaces.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    bool aborted = false;
};

// Creates any missing parent folders and truncates an existing file, so a test can rewrite a file
// with new content or size.
void writeFile(const QString &name, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Runs one request through a handler the way the connection handler does,
// and reads back what went on the wire.
Reply serve(HttpRequestHandler &handler, const QByteArray &method, const QByteArray &rawPath)
{
    Reply reply;
    HttpRequest request{HttpServerSettings()};
    QBuffer buffer;
    // The path goes in exactly as given, so escapes, backslashes and control bytes reach the
    // request parser unchanged.
    buffer.setData(method + ' ' + rawPath + " HTTP/1.1\r\nHost: test\r\n\r\n");
    buffer.open(QIODevice::ReadOnly);
    // Feeds the parser until it reports Complete or the buffer runs dry; an incomplete parse
    // returns an empty Reply.
    while (buffer.bytesAvailable() > 0 && request.parseState() < HttpRequest::Complete)
        request.readFrom(&buffer);
    if (request.parseState() != HttpRequest::Complete)
        return reply;

    SocketPair pair;
    if (!pair.isValid())
        return reply;
    HttpResponseWriter writer(pair.serverSide.get());
    // For HEAD the writer is told to send headers only, which headRequest checks as a correct
    // Content-Length with an empty body.
    writer.setHeadOnly(method == "HEAD");
    handler.service(request, writer);
    // Closes the response with an empty final part when the handler left it open, as the
    // connection handler would.
    if (!writer.lastPartSent())
        writer.write(QByteArray(), true);
    reply.aborted = writer.isAborted();
    const QByteArray raw = pair.readAll(200);
    const int end = raw.indexOf("\r\n\r\n");
    // Header lines are split on LF alone; trimmed() then strips the trailing CR and surrounding
    // blanks.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    reply.statusLine = lines.value(0).trimmed();
    for (int i = 1; i < lines.size(); ++i) {
        // Splitting at the first colon keeps values that contain colons whole, e.g.
        // "Content-Length: 8" gives key "Content-Length" and value "8".
        const int colon = lines.at(i).indexOf(':');
        reply.headers.insert(lines.at(i).left(colon), lines.at(i).mid(colon + 1).trimmed());
    }
    reply.body = raw.mid(end + 4);
    return reply;
}

} // namespace

class TestStaticFileController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void paths_data();
    void paths();
    void contentType_data();
    void contentType();
    void largeFileWireForm();
    void headRequest();
    void cache_data();
    void cache();
    void otherSpellingsAreNotCached_data();
    void otherSpellingsAreNotCached();
    void expiredEntryIsMiss();
    void cachedFileReplaced_data();
    void cachedFileReplaced();
    void settingsFromFile();
    void toolRulesKeepOnlyWarnings();
    void defaultHandler();

private:
    // The document root is the www subfolder, so setting.ini and secret/ sit just above it, where
    // ".." paths and outward links can point.
    QString root() const { return rootDir.path() + QStringLiteral("/www"); }
    // cacheTime defaults to 60000; cache tests pass 0 to keep entries and expiredEntryIsMiss
    // passes 30.
    HttpServerSettings settings(int cacheTime = 60000) const
    {
        HttpServerSettings s;
        s.path = root();
        s.cacheTime = cacheTime;
        return s;
    }

    // Holds the whole tree for every test; it is removed with the test object.
    QTemporaryDir rootDir;
};

void TestStaticFileController::initTestCase()
{
    QVERIFY(rootDir.isValid());
    writeFile(root() + "/index.html", "<html>root</html>");
    writeFile(root() + "/music/a.mp3", "mp3 data");
    writeFile(root() + "/a b.txt", "blank name");
    writeFile(root() + "/IMAGE.PNG", "png?");
    writeFile(root() + QString::fromUtf8("/\u00e4.txt"), "a umlaut");
    writeFile(root() + QString::fromUtf8("/\u65e5\u672c.txt"), "cjk name");
    writeFile(root() + "/a+b?c#d.txt", "marks");
    // Writing and then removing .keep leaves "empty" as a folder with no index.html.
    writeFile(root() + "/empty/.keep", "");
    QFile::remove(root() + "/empty/.keep");
    // Lies outside the root; settingsFromFile later rewrites it and the "climbing out" rows try to
    // reach it.
    writeFile(rootDir.path() + "/setting.ini", "[docroot]\n");
    writeFile(rootDir.path() + "/secret/key.txt", "secret");
    // Links for the containment checks: out.txt and outdir point outside the root, inside.mp3
    // points inside, dangling points at nothing, and loop points at the root itself, so
    // /loop/loop/... stays valid at any depth.
    QVERIFY(QFile::link(rootDir.path() + "/setting.ini", root() + "/out.txt"));
    QVERIFY(QFile::link(rootDir.path() + "/secret", root() + "/outdir"));
    QVERIFY(QFile::link(root() + "/music/a.mp3", root() + "/inside.mp3"));
    QVERIFY(QFile::link(root() + "/nowhere", root() + "/dangling"));
    QVERIFY(QFile::link(root(), root() + "/loop"));
    // A named pipe, so one existing path names something that is not a regular file.
    QCOMPARE(::mkfifo(QFile::encodeName(root() + "/pipe").constData(), 0600), 0);
}

void TestStaticFileController::paths_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");

    // The controller's reason phrases are lower case, and each error body repeats the status text.
    const QByteArray ok = "HTTP/1.1 200 OK";
    const QByteArray forbidden = "HTTP/1.1 403 forbidden";
    const QByteArray notFound = "HTTP/1.1 404 not found";
    QTest::newRow("folder serves its index.html") << QByteArray("/") << ok << QByteArray("<html>root</html>");
    QTest::newRow("nested file") << QByteArray("/music/a.mp3") << ok << QByteArray("mp3 data");
    QTest::newRow("percent-encoded name") << QByteArray("/a%20b.txt") << ok << QByteArray("blank name");
    // Everything from '?' on is dropped before the name is looked up.
    QTest::newRow("query is not part of the name") << QByteArray("/music/a.mp3?x=1") << ok << QByteArray("mp3 data");
    QTest::newRow("symlink that stays inside") << QByteArray("/inside.mp3") << ok << QByteArray("mp3 data");
    QTest::newRow("climbing out") << QByteArray("/../setting.ini") << forbidden << QByteArray("403 forbidden");
    QTest::newRow("climbing out from a subfolder") << QByteArray("/a/../../x") << forbidden
                                                   << QByteArray("403 forbidden");
    QTest::newRow("encoded dots") << QByteArray("/%2e%2e/setting.ini") << forbidden << QByteArray("403 forbidden");
    QTest::newRow("backslash") << QByteArray("/music\\a.mp3") << forbidden << QByteArray("403 forbidden");
    QTest::newRow("encoded backslash") << QByteArray("/..%5csetting.ini") << forbidden
                                       << QByteArray("403 forbidden");
    QTest::newRow("not starting with a slash") << QByteArray("music/a.mp3") << forbidden
                                               << QByteArray("403 forbidden");
    QTest::newRow("NUL byte") << QByteArray("/music/a.mp3%00.png") << forbidden << QByteArray("403 forbidden");
    QTest::newRow("control byte") << QByteArray("/music/a.mp3%0a") << forbidden << QByteArray("403 forbidden");
    QTest::newRow("symlink to a file outside") << QByteArray("/out.txt") << forbidden << QByteArray("403 forbidden");
    QTest::newRow("symlinked folder outside") << QByteArray("/outdir/key.txt") << forbidden
                                              << QByteArray("403 forbidden");
    QTest::newRow("named pipe is no regular file") << QByteArray("/pipe") << forbidden
                                                   << QByteArray("403 forbidden");
    QTest::newRow("missing file") << QByteArray("/missing.mp3") << notFound << QByteArray("404 not found");
    QTest::newRow("dangling symlink") << QByteArray("/dangling") << notFound << QByteArray("404 not found");
    QTest::newRow("folder without index.html") << QByteArray("/empty") << notFound << QByteArray("404 not found");
    QTest::newRow("UTF-8 escapes") << QByteArray("/%C3%A4.txt") << ok << QByteArray("a umlaut");
    // A lone %E4 is not valid UTF-8, yet it is expected to find the same ä file as the two-byte
    // UTF-8 form above.
    QTest::newRow("Latin-1 escape of an older client") << QByteArray("/%E4.txt") << ok << QByteArray("a umlaut");
    QTest::newRow("name beyond Latin-1") << QByteArray("/%E6%97%A5%E6%9C%AC.txt") << ok << QByteArray("cjk name");
    QTest::newRow("escaped plus, question mark, number sign") << QByteArray("/a%2Bb%3Fc%23d.txt") << ok
                                                              << QByteArray("marks");
    // A raw '+' decodes to a blank, so this reaches "a b.txt" rather than the file whose name
    // holds a real plus sign.
    QTest::newRow("raw plus reads as a blank") << QByteArray("/a+b.txt") << ok << QByteArray("blank name");
}

void TestStaticFileController::paths()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    // Created before the request so the controller's messages during serve are captured.
    LogCapture log;
    StaticFileController controller(settings());
    const Reply reply = serve(controller, "GET", path);
    QCOMPARE(reply.statusLine, statusLine);
    QCOMPARE(reply.body, body);
    // Every reply carries exactly its length and no chunking.
    QCOMPARE(reply.headers.value("Content-Length"), QByteArray::number(body.size()));
    QVERIFY(!reply.headers.contains("Transfer-Encoding"));
    // Only rows with ".." are checked for this message; the other refusals are checked by status
    // and body alone.
    if (path.contains("..") && statusLine.contains("403"))
        QVERIFY(log.contains("StaticFileController: detected forbidden characters in path"));
}

void TestStaticFileController::contentType_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("png") << QByteArray("/a.png") << QByteArray("image/png");
    QTest::newRow("html carries the charset") << QByteArray("/x/index.html")
                                              << QByteArray("text/html; charset=latin1");
    QTest::newRow("htm") << QByteArray("/a.htm") << QByteArray("text/html; charset=latin1");
    QTest::newRow("txt") << QByteArray("/a.txt") << QByteArray("text/plain; charset=latin1");
    QTest::newRow("woff2 is not woff") << QByteArray("/f.woff2") << QByteArray("font/woff2");
    QTest::newRow("otf") << QByteArray("/f.otf") << QByteArray("application/font-otf");
    QTest::newRow("endings are case-sensitive") << QByteArray("/IMAGE.PNG") << QByteArray();
    QTest::newRow("play list is unknown") << QByteArray("/list.m3u") << QByteArray();
}

void TestStaticFileController::contentType()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);
    // contentTypeFor is static; the charset argument is appended to text types only, e.g. "/a.txt"
    // with "latin1" gives "text/plain; charset=latin1".
    QCOMPARE(StaticFileController::contentTypeFor(name, QStringLiteral("latin1")), type);
}

void TestStaticFileController::largeFileWireForm()
{
    // 100000 bytes exceeds the 65536-byte cache limit, and the i * 7 pattern (truncated to char)
    // makes dropped or reordered bytes show up in the body comparison.
    QByteArray content(100000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    writeFile(root() + "/big.mp3", content);
    LogCapture log;
    StaticFileController controller(settings());
    const Reply reply = serve(controller, "GET", "/big.mp3");
    QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 200 OK"));
    // The only header is Content-Length: .mp3 has no known type, so there is no Content-Type, and
    // an uncached file gets no Cache-Control.
    QCOMPARE(reply.headers.keys(), QList<QByteArray>{"Content-Length"});
    QCOMPARE(reply.headers.value("Content-Length"), QByteArray("100000"));
    QCOMPARE(reply.body, content);
    QVERIFY(log.contains("StaticFileController: unknown MIME type for filename '/big.mp3'"));
}

void TestStaticFileController::headRequest()
{
    StaticFileController controller(settings());
    LogCapture log;
    // Once on a miss, once on a hit after a GET filled the cache.
    for (int round = 0; round < 2; ++round) {
        const Reply reply = serve(controller, "HEAD", "/music/a.mp3");
        QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(reply.headers.value("Content-Length"), QByteArray("8"));
        QCOMPARE(reply.body, QByteArray());
        if (round == 0)
            QCOMPARE(serve(controller, "GET", "/music/a.mp3").body, QByteArray("mp3 data"));
    }
    QVERIFY(log.contains("StaticFileController: Cache hit for /music/a.mp3"));
}

void TestStaticFileController::cache_data()
{
    // size is in bytes and cacheTime in milliseconds; change names how the file is altered before
    // the second request.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cacheTime");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("hit");
    QTest::newRow("same small file again is a hit") << 100 << 60000 << QString() << true;
    QTest::newRow("cacheTime 0 keeps entries") << 100 << 0 << QString() << true;
    // 65536 is the largest size still cached; the next row is one byte over.
    QTest::newRow("file of maxCachedFileSize is cached") << 65536 << 60000 << QString() << true;
    QTest::newRow("one byte larger is never cached") << 65537 << 60000 << QString() << false;
    QTest::newRow("rewritten with another size is re-read") << 100 << 60000 << QStringLiteral("size") << false;
    // With cacheTime 0 the entry never expires, so only the changed modification time can force
    // the re-read.
    QTest::newRow("rewritten with the same size is re-read") << 100 << 0 << QStringLiteral("time") << false;
    QTest::newRow("deleted file is not served from the cache") << 100 << 0 << QStringLiteral("delete") << false;
}

void TestStaticFileController::cache()
{
    QFETCH(int, size);
    QFETCH(int, cacheTime);
    QFETCH(QString, change);
    QFETCH(bool, hit);
    const QString name = root() + "/list.m3u";
    // list.m3u has no known content type, which keeps type headers out of these checks.
    writeFile(name, QByteArray(size, 'a'));
    StaticFileController controller(settings(cacheTime));
    LogCapture log;
    QCOMPARE(serve(controller, "GET", "/list.m3u").body, QByteArray(size, 'a'));

    // Holds what the second request must return after any change.
    QByteArray now(size, 'a');
    if (change == "size") {
        now = QByteArray(size + 1, 'b');
        writeFile(name, now);
    } else if (change == "time") {
        now = QByteArray(size, 'c');
        writeFile(name, now);
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moved 5 seconds ahead so the time differs from the cached one even when both writes fall
        // within the same second.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(name));
    }
    // Cleared so the hit and miss checks see only the second request.
    log.clear();
    const Reply second = serve(controller, "GET", "/list.m3u");
    if (change == "delete") {
        QCOMPARE(second.statusLine, QByteArray("HTTP/1.1 404 not found"));
        return;
    }
    QCOMPARE(second.body, now);
    QCOMPARE(second.headers.value("Content-Length"), QByteArray::number(now.size()));
    QCOMPARE(log.contains("StaticFileController: Cache hit for /list.m3u"), hit);
    QCOMPARE(log.contains("StaticFileController: Cache miss for /list.m3u"), !hit);
    // Cache-Control appears only on a hit, and its value does not follow cacheTime: the cacheTime
    // 0 row still expects 60. settingsFromFile shows maxAge 120000 giving 120.
    QCOMPARE(second.headers.value("Cache-Control"), hit ? QByteArray("max-age=60") : QByteArray());
}

// Every other spelling of a file would be an entry of its own, and a link to a
// folder above gives endless spellings: only the file's own name is cached.
void TestStaticFileController::otherSpellingsAreNotCached_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hit");
    const QByteArray mp3 = "mp3 data";
    QTest::newRow("the file's own name") << QByteArray("/music/a.mp3") << mp3 << true;
    QTest::newRow("the served folder's index") << QByteArray("/") << QByteArray("<html>root</html>") << true;
    QTest::newRow("a dot folder") << QByteArray("/./music/a.mp3") << mp3 << false;
    QTest::newRow("a doubled slash") << QByteArray("/music//a.mp3") << mp3 << false;
    // Each pass through the loop link resolves back to the root, so this names music/a.mp3 by a
    // longer spelling.
    QTest::newRow("a link that loops back") << QByteArray("/loop/loop/music/a.mp3") << mp3 << false;
    QTest::newRow("a link to a file inside") << QByteArray("/inside.mp3") << mp3 << false;
}

void TestStaticFileController::otherSpellingsAreNotCached()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, hit);
    StaticFileController controller(settings());
    LogCapture log;
    QCOMPARE(serve(controller, "GET", path).body, body);
    log.clear();
    QCOMPARE(serve(controller, "GET", path).body, body);
    // The hit message names the path as requested, so this check holds only where that spelling is
    // itself the cache key.
    QCOMPARE(log.contains("StaticFileController: Cache hit for " + path), hit);
}

void TestStaticFileController::expiredEntryIsMiss()
{
    writeFile(root() + "/short.txt", "short");
    // A 30 ms cache time lets an entry expire while the test waits.
    StaticFileController controller(settings(30));
    LogCapture log;
    serve(controller, "GET", "/short.txt");
    // The comma expression serves the file again on every retry and then counts misses; two or
    // more means a request after the first found the entry expired. Retries stop after 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT((serve(controller, "GET", "/short.txt"), log.count("Cache miss for /short.txt") >= 2),
                             5000);
}

// A hit skips the docroot check, so a cached file that is replaced must not
// lend its entry to whatever now stands under its name.
void TestStaticFileController::cachedFileReplaced_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");
    const QByteArray forbidden = "HTTP/1.1 403 forbidden";
    QTest::newRow("link out to a file of the same size") << QStringLiteral("link out, same size") << forbidden
                                                         << QByteArray("403 forbidden");
    QTest::newRow("link out to a file of another size") << QStringLiteral("link out, other size") << forbidden
                                                        << QByteArray("403 forbidden");
    QTest::newRow("named pipe") << QStringLiteral("pipe") << forbidden << QByteArray("403 forbidden");
    QTest::newRow("link that stays inside") << QStringLiteral("link in") << QByteArray("HTTP/1.1 200 OK")
                                            << QByteArray("inside, other file");
}

void TestStaticFileController::cachedFileReplaced()
{
    QFETCH(QString, replacement);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    const QByteArray original = "cached inside file";
    const QString name = root() + "/replaced.m3u";
    writeFile(name, original);
    // cacheTime 0 means the entry cannot expire, so only the replacement check can keep the stale
    // entry from being served.
    StaticFileController controller(settings(0));
    LogCapture log;
    QCOMPARE(serve(controller, "GET", "/replaced.m3u").body, original);
    // The second request must hit, proving an entry exists before the file is replaced.
    QCOMPARE(serve(controller, "GET", "/replaced.m3u").body, original);
    QVERIFY(log.contains("StaticFileController: Cache hit for /replaced.m3u"));

    const QString outside = rootDir.path() + "/outside.m3u";
    const QString inside = root() + "/other.m3u";
    // The file is removed first, so its name can become a link or a pipe.
    QVERIFY(QFile::remove(name));
    if (replacement.startsWith("link out")) {
        // Same size: only the time and the file's identity tell the two apart.
        writeFile(outside, replacement.endsWith("same size") ? QByteArray(original.size(), 's') : QByteArray("s"));
        QFile file(outside);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Backdated an hour so the target's time differs from the cached one.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(QFile::link(outside, name));
    } else if (replacement == "pipe") {
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else {
        writeFile(inside, "inside, other file");
        QVERIFY(QFile::link(inside, name));
    }

    const Reply reply = serve(controller, "GET", "/replaced.m3u");
    // Cleanup runs before the comparisons, so a failed comparison, which returns at once, leaves
    // no link or pipe under names the next row writes through.
    QFile::remove(name);
    QFile::remove(outside);
    QFile::remove(inside);
    QCOMPARE(reply.statusLine, statusLine);
    QCOMPARE(reply.body, body);
}

void TestStaticFileController::settingsFromFile()
{
    // A relative "path" is taken from the folder of the settings file.
    const QString ini = rootDir.path() + "/setting.ini";
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginGroup("docroot");
        settings.setValue("path", "www");
        settings.setValue("maxAge", 120000);
    }
    QSettings settings(ini, QSettings::IniFormat);
    settings.beginGroup("docroot");
    // The group is already entered, so the controller reads path and maxAge from [docroot].
    StaticFileController controller(&settings);
    // "www" is relative, so it resolves against the folder holding setting.ini, which is root().
    QCOMPARE(controller.docroot(), root());
    writeFile(root() + "/age.txt", "x");
    // The first GET fills the cache; the second is a hit and carries max-age=120, from 120000
    // divided by 1000.
    serve(controller, "GET", "/age.txt");
    QCOMPARE(serve(controller, "GET", "/age.txt").headers.value("Cache-Control"), QByteArray("max-age=120"));
}

// The tool starts with its default logging rules: handler threads must not
// queue on the output for every request, but refusals are still reported.
void TestStaticFileController::toolRulesKeepOnlyWarnings()
{
    StaticFileController controller(settings());
    LogCapture log;
    // Installs the tool's default rules for these three requests only.
    QLoggingCategory::setFilterRules(defaultLoggingRules());
    serve(controller, "GET", "/music/a.mp3");
    serve(controller, "GET", "/music/a.mp3");
    serve(controller, "GET", "/../setting.ini");
    // Reset before the checks, so a failing check does not leave the rules active for later tests.
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(!log.contains("StaticFileController: Cache miss"));
    QVERIFY(!log.contains("StaticFileController: Cache hit"));
    QVERIFY(log.contains("StaticFileController: detected forbidden characters in path /../setting.ini"));
}

void TestStaticFileController::defaultHandler()
{
    LogCapture log;
    // The base handler has no override of service(), so it answers every request with 501.
    HttpRequestHandler handler;
    const Reply reply = serve(handler, "GET", "/x");
    QCOMPARE(reply.statusLine, QByteArray("HTTP/1.1 501 not implemented"));
    // 19 is the length of "501 not implemented".
    QCOMPARE(reply.headers.value("Content-Length"), QByteArray("19"));
    QCOMPARE(reply.body, QByteArray("501 not implemented"));
    QVERIFY(log.contains("HttpRequestHandler: you need to override the service() function"));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestStaticFileController)
#include "tst_staticfilecontroller.moc"
