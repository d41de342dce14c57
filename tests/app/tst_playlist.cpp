/*
 * Checks the playlist helpers, each through a data-driven pair of slots. playlistUrl turns a file
 * under a served folder into an HTTP URL for a server given as host, port and folder.
 * encodeUrlPath percent-encodes a relative path as UTF-8 bytes, and isServedPath decides which
 * relative names are served. playlistText joins URLs into the list's text, and writePlaylistFile
 * replaces the list file on disk. The helpers share no state, so the slots can run in any order.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "playlist.h"

// The play list's URLs and its file, as the device reads them.
class TestPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void url_data();
    void url();
    void encodeUrlPath_data();
    void encodeUrlPath();
    void servedPath_data();
    void servedPath();
    void text_data();
    void text();
    void writeFile();
};

void TestPlaylist::url_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    // An empty expected URL means the call must return nullopt; url() compares has_value against
    // it, so no row can expect a URL that is present but empty.
    QTest::addColumn<QString>("url");     // empty: no URL

    const QString host = QStringLiteral("192.168.1.7");
    const QString share = QStringLiteral("/srv/share");
    // Port 80 is left out of the authority, and the part of the path after the folder becomes the
    // URL path: folder /srv/share and file /srv/share/a.mp3 give /a.mp3.
    QTest::newRow("port 80 is not written") << host << 80 << share << "/srv/share/a.mp3"
                                            << "http://192.168.1.7/a.mp3";
    QTest::newRow("any other port is") << host << 8080 << share << "/srv/share/music/a.mp3"
                                       << "http://192.168.1.7:8080/music/a.mp3";
    // Space, #, %, +, ?, & and ; are each encoded, % itself as %25, so no name can turn into an
    // escape, a fragment or a query.
    QTest::newRow("marks a URL treats specially") << host << 80 << share << "/srv/share/a b#c%d+e?f&g;h.mp3"
                                                  << "http://192.168.1.7/a%20b%23c%25d%2Be%3Ff%26g%3Bh.mp3";
    QTest::newRow("unreserved marks stay") << host << 80 << share << "/srv/share/a-b.c_d~e.wav"
                                           << "http://192.168.1.7/a-b.c_d~e.wav";
    // Each UTF-8 byte becomes %XX in uppercase hex; ä is the two bytes C3 A4.
    QTest::newRow("non-ASCII as UTF-8") << host << 80 << share << QString::fromUtf8("/srv/share/\u00e4/\u65e5\u672c.mp3")
                                        << "http://192.168.1.7/%C3%A4/%E6%97%A5%E6%9C%AC.mp3";
    QTest::newRow("folder with a trailing slash") << host << 80 << "/srv/share/" << "/srv/share/a.mp3"
                                                  << "http://192.168.1.7/a.mp3";
    // Only the leading folder is cut off, and text that repeats the folder name later in the path
    // stays in the URL.
    QTest::newRow("the folder's text twice is cut once") << host << 80 << share << "/srv/share/srv/share/a.mp3"
                                                         << "http://192.168.1.7/srv/share/a.mp3";
    // The path is cleaned before the prefix test, so x/.. cancels out and the file counts as
    // inside the folder.
    QTest::newRow("unclean path inside") << host << 80 << share << "/srv/share/x/../a.mp3"
                                         << "http://192.168.1.7/a.mp3";
    QTest::newRow("served from the file system root") << host << 80 << "/" << "/a.mp3" << "http://192.168.1.7/a.mp3";
    // /srv/share2 begins with the text /srv/share, so the match must end at a path separator and
    // not at just any character.
    QTest::newRow("sibling folder with the same start") << host << 80 << share << "/srv/share2/a.mp3" << QString();
    // After cleaning, this path is /srv/share2/a.mp3, which lies outside the folder, so there is
    // no URL.
    QTest::newRow("unclean path leading out") << host << 80 << share << "/srv/share/../share2/a.mp3" << QString();
    // The folder itself has no file part left after the prefix and gets no URL.
    QTest::newRow("the folder itself") << host << 80 << share << "/srv/share" << QString();
    // The prefix comparison is case-sensitive, so Share does not match share.
    QTest::newRow("other letter case") << host << 80 << share << "/srv/Share/a.mp3" << QString();
    // Without a host or without a folder there is nothing to build a URL from, so the result is
    // nullopt.
    QTest::newRow("no PC address") << QString() << 80 << share << "/srv/share/a.mp3" << QString();
    QTest::newRow("no folder") << host << 80 << QString() << "/srv/share/a.mp3" << QString();
}

void TestPlaylist::url()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, url);
    // The table keeps the port as an int, and it is narrowed to quint16 for PlaylistServer; every
    // row's port fits.
    const std::optional<QString> result = playlistUrl(PlaylistServer{host, quint16(port), folder}, file);
    // Presence is compared first, so a missing or unexpected URL fails with its own message before
    // any text is compared.
    QCOMPARE(result.has_value(), !url.isEmpty());
    if (result)
        QCOMPARE(*result, url);
}

void TestPlaylist::encodeUrlPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << "music/A1.mp3" << QByteArray("music/A1.mp3");
    // Only ASCII letters, digits and - . _ ~ / pass unchanged; every other mark listed here
    // becomes %XX with uppercase hex.
    QTest::newRow("every ASCII mark but - . _ ~ /") << "!\"$'()*,:=@[]\\^`{|}"
                                                    << QByteArray("%21%22%24%27%28%29%2A%2C%3A%3D%40%5B%5D%5C%5E%60%7B%7C%7D");
    QTest::newRow("controls") << QString::fromLatin1("a\tb\nc") << QByteArray("a%09b%0Ac");
    // A character outside the BMP is a surrogate pair in QString, but it must come out as its four
    // UTF-8 bytes, not as two encoded halves.
    QTest::newRow("four-byte character") << QString::fromUtf8("\U0001F3B5") << QByteArray("%F0%9F%8E%B5");
}

void TestPlaylist::encodeUrlPath()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, encoded);
    QCOMPARE(::encodeUrlPath(path), encoded);
}

void TestPlaylist::servedPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("served");
    QTest::newRow("plain name") << "a b.mp3" << true;
    QTest::newRow("in a sub-folder") << "music/a.mp3" << true;
    // Dots inside a name are accepted; only a path part that starts with ".." is refused, in a
    // name or in a folder.
    QTest::newRow("dots inside a name") << "a..b.mp3" << true;
    QTest::newRow("non-ASCII") << QString::fromUtf8("\u00e4/\u65e5.mp3") << true;
    // Control characters are refused wherever they appear in the path: line feed, carriage return,
    // tab and DEL.
    QTest::newRow("line feed") << "a\nb.mp3" << false;
    QTest::newRow("carriage return") << "a\rb.mp3" << false;
    QTest::newRow("tab") << "a\tb.mp3" << false;
    QTest::newRow("DEL") << "a\x7F.mp3" << false;
    QTest::newRow("name starting with two dots") << "..a.mp3" << false;
    QTest::newRow("folder starting with two dots") << "x/..y/a.mp3" << false;
    QTest::newRow("backslash") << "a\\b.mp3" << false;
}

void TestPlaylist::servedPath()
{
    QFETCH(QString, path);
    QFETCH(bool, served);
    QCOMPARE(isServedPath(path), served);
}

void TestPlaylist::text_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QByteArray>("text");
    // An empty list gives an empty file, not a lone line feed.
    QTest::newRow("empty list, empty file") << QStringList() << QByteArray();
    // Every URL ends with a line feed, the last one too, so the file has one line per URL.
    QTest::newRow("each line ends with a line feed") << QStringList{"http://h/a.mp3", "http://h/b.wav"}
                                                     << QByteArray("http://h/a.mp3\nhttp://h/b.wav\n");
}

void TestPlaylist::text()
{
    QFETCH(QStringList, urls);
    QFETCH(QByteArray, text);
    QCOMPARE(playlistText(urls), text);
}

void TestPlaylist::writeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    QString error;
    // The second, shorter write must replace the content completely, with no tail of the longer
    // first text left behind.
    QVERIFY(writePlaylistFile(path, "http://h/a.mp3\nhttp://h/b.mp3\n", &error));
    QVERIFY(writePlaylistFile(path, "http://h/c.mp3\n", &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("http://h/c.mp3\n"));
    // Only list.m3u is left in the folder, so nothing else the write creates remains afterwards.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"list.m3u"});

    // A missing parent folder makes the write fail, and the call must then fill in the error text.
    QVERIFY(!writePlaylistFile(dir.filePath(QStringLiteral("missing/list.m3u")), "x\n", &error));
    QVERIFY(!error.isEmpty());
}

// The helpers need no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
