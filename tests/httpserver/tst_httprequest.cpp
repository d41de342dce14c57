/*
 * Drives the incremental HTTP request parser by handing it raw bytes through QBuffer devices,
 * piece by piece as a socket would deliver them. It then checks the parse state, request line,
 * headers, query and form parameters, cookies, multipart uploads and size limits. Each data-driven
 * test builds the request bytes, feeds them with feed and compares what the request exposes;
 * summary flattens all of it into one text, so different ways of splitting the same bytes can be
 * compared. initTestCase must run first: it points the temporary folder at a private directory
 * that the multipart tests check is empty once each request is destroyed. Logged failures are read
 * back through LogCapture.
 */
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include "httprequest.h"
#include "logcapture.h"

using kelvrast::HttpRequest;
using kelvrast::HttpServerSettings;

// Lets RequestStatus be used as a QTest data column type.
Q_DECLARE_METATYPE(HttpRequest::RequestStatus)

namespace {

// Feeds each piece as one arrival, the way a socket delivers it; bytes left
// after the request ends are returned in *rest.
void feed(HttpRequest &request, const QList<QByteArray> &pieces, QByteArray *rest = nullptr)
{
    for (const QByteArray &piece : pieces) {
        QBuffer buffer;
        buffer.setData(piece);
        buffer.open(QIODevice::ReadOnly);
        // Reading repeats until the piece is used up or the request has finished; once it is
        // Complete or Aborted it gets no further bytes, so everything after its end, including
        // whole later pieces, ends up in *rest.
        while (buffer.bytesAvailable() > 0 && request.parseState() != HttpRequest::Complete
               && request.parseState() != HttpRequest::Aborted)
            request.readFrom(&buffer);
        if (rest)
            *rest += buffer.readAll();
    }
}

// Only the two size limits are set; the defaults of 16000 request bytes and 1000000 multipart
// bytes are large enough for every request here unless a test passes its own.
HttpServerSettings limits(qint64 maxRequestSize = 16000, qint64 maxMultiPartSize = 1000000)
{
    HttpServerSettings settings;
    settings.maxRequestSize = maxRequestSize;
    settings.maxMultiPartSize = maxMultiPartSize;
    return settings;
}

// Everything a handler can see of a request, in one comparable text.
QByteArray summary(const HttpRequest &request)
{
    // Fields are joined with '|' and map entries with '=' and ';', so two requests give equal text
    // only when state, request line, body, headers, parameters and cookies all match in order.
    QByteArray text = QByteArray::number(request.parseState()) + '|' + request.method() + '|' + request.path() + '|'
                      + request.version() + '|' + request.body() + '|';
    for (auto it = request.headers().cbegin(); it != request.headers().cend(); ++it)
        text += it.key() + '=' + it.value() + ';';
    text += '|';
    for (auto it = request.parameters().cbegin(); it != request.parameters().cend(); ++it)
        text += it.key() + '=' + it.value() + ';';
    text += '|';
    for (auto it = request.cookies().cbegin(); it != request.cookies().cend(); ++it)
        text += it.key() + '=' + it.value() + ';';
    return text;
}

// Content-Length is the exact body size; boundaryParameter is written as given, so a quoted form
// can be tested.
QByteArray multipartRequest(const QByteArray &body, const QByteArray &boundaryParameter = "XyZ")
{
    return "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundaryParameter
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class TestHttpRequest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void requestLine_data();
    void requestLine();
    void percentDecode_data();
    void percentDecode();
    void parameters_data();
    void parameters();
    void headers();
    void headLimits_data();
    void headLimits();
    void contentLength_data();
    void contentLength();
    void splitAnywhere_data();
    void splitAnywhere();
    void multipart_data();
    void multipart();
    void multipartParts_data();
    void multipartParts();
    void cookies_data();
    void cookies();

private:
    QTemporaryDir tempDir;
};

void TestHttpRequest::initTestCase()
{
    // Uploads go to the system's temporary folder; point it at a private one
    // so leftover files can be counted.
    QVERIFY(tempDir.isValid());
    // QDir::tempPath reads TMPDIR on Unix-like systems and returns a canonical path, so the check
    // compares against the canonical form of the private folder.
    qputenv("TMPDIR", tempDir.path().toLocal8Bit());
    QCOMPARE(QDir::tempPath(), QDir(tempDir.path()).canonicalPath());
}

void TestHttpRequest::requestLine_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<HttpRequest::RequestStatus>("state");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("version");

    QTest::newRow("plain GET") << QByteArray("GET /index.html HTTP/1.1\r\n\r\n") << HttpRequest::Complete
                               << QByteArray("GET") << QByteArray("/index.html") << QByteArray("HTTP/1.1");
    QTest::newRow("empty lines before the request line are skipped")
        << QByteArray("\r\n\r\nGET / HTTP/1.0\r\n\r\n") << HttpRequest::Complete << QByteArray("GET")
        << QByteArray("/") << QByteArray("HTTP/1.0");
    // The third line end is the empty line that closes the head.
    QTest::newRow("bare LF line ends are enough") << QByteArray("HEAD /a HTTP/1.1\nHost: x\n\n")
                                                  << HttpRequest::Complete << QByteArray("HEAD") << QByteArray("/a")
                                                  << QByteArray("HTTP/1.1");
    QTest::newRow("path is percent-decoded, query cut off")
        << QByteArray("GET /a%20b?x=1 HTTP/1.1\r\n\r\n") << HttpRequest::Complete << QByteArray("GET")
        << QByteArray("/a b") << QByteArray("HTTP/1.1");
    // With only two words there is no version, so the test expects Aborted and the logged message
    // rather than any request-line fields.
    QTest::newRow("two words are a broken request line") << QByteArray("GET /\r\n\r\n") << HttpRequest::Aborted
                                                         << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("third word without HTTP is broken") << QByteArray("GET / FTP/1.0\r\n\r\n") << HttpRequest::Aborted
                                                       << QByteArray() << QByteArray() << QByteArray();
    // Splitting on single blanks turns the double blank into an empty word, giving four words
    // instead of three.
    QTest::newRow("a double blank makes four words") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << HttpRequest::Aborted
                                                     << QByteArray() << QByteArray() << QByteArray();
    // Without the blank line the request stays in ReadingHeaders, yet its request line is already
    // parsed and visible.
    QTest::newRow("head without its end stays incomplete") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n")
                                                           << HttpRequest::ReadingHeaders << QByteArray("GET")
                                                           << QByteArray("/") << QByteArray("HTTP/1.1");
}

void TestHttpRequest::requestLine()
{
    QFETCH(QByteArray, raw);
    QFETCH(HttpRequest::RequestStatus, state);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, version);
    LogCapture log;
    HttpRequest request(limits());
    feed(request, {raw});
    QCOMPARE(request.parseState(), state);
    // Aborted rows carry empty fields, so only the log message is checked for them.
    if (state == HttpRequest::Aborted) {
        QVERIFY(log.contains("HttpRequest: received broken HTTP request, invalid first line"));
        return;
    }
    QCOMPARE(request.method(), method);
    QCOMPARE(request.path(), path);
    QCOMPARE(request.version(), version);
}

void TestHttpRequest::percentDecode_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");
    // Only a literal plus becomes a blank; an escaped %2B must come out as a plus.
    QTest::newRow("plus becomes a blank") << QByteArray("a+b") << QByteArray("a b");
    QTest::newRow("%2B yields a plus, not a blank") << QByteArray("a%2Bb") << QByteArray("a+b");
    QTest::newRow("upper and lower hex digits") << QByteArray("%41%6a") << QByteArray("Aj");
    // Escapes that are incomplete or not hex are kept as they are rather than dropped.
    QTest::newRow("lone percent stays") << QByteArray("100%") << QByteArray("100%");
    QTest::newRow("one hex digit at the end stays") << QByteArray("a%4") << QByteArray("a%4");
    QTest::newRow("non-hex escape stays") << QByteArray("%zz%") << QByteArray("%zz%");
    // Decoding is a single pass: %25 yields a percent sign that is not combined with the following
    // 41.
    QTest::newRow("escaped percent is not decoded twice") << QByteArray("%2541") << QByteArray("%41");
    QTest::newRow("encoded dots") << QByteArray("/%2e%2E/x") << QByteArray("/../x");
    QTest::newRow("NUL byte") << QByteArray("a%00b") << QByteArray("a\0b", 3);
    QTest::newRow("UTF-8 escapes stay UTF-8") << QByteArray("%C3%A4") << QByteArray("\xC3\xA4");
    QTest::newRow("four-byte sequence") << QByteArray("%F0%9F%8E%B5") << QByteArray("\xF0\x9F\x8E\xB5");
    // Runs of bytes 0x80 and above are checked as UTF-8; a run that is not valid UTF-8 is taken as
    // Latin-1 and each byte is written in its two-byte UTF-8 form, whether the byte came escaped
    // or raw.
    QTest::newRow("Latin-1 escape becomes UTF-8") << QByteArray("%E4.mp3") << QByteArray("\xC3\xA4.mp3");
    QTest::newRow("raw Latin-1 byte becomes UTF-8") << QByteArray("\xE4") << QByteArray("\xC3\xA4");
    QTest::newRow("raw UTF-8 stays") << QByteArray("\xE6\x97\xA5") << QByteArray("\xE6\x97\xA5");
    // The hyphen separates two runs: the first fails the UTF-8 check and is widened, the second is
    // valid and kept.
    QTest::newRow("each run judged on its own")
        << QByteArray("%E4-%C3%A4") << QByteArray("\xC3\xA4-\xC3\xA4");
    // An escaped lead byte followed by a raw continuation byte is checked as one run, which is
    // valid.
    QTest::newRow("escaped and raw bytes form one run") << QByteArray("%C3\xA4") << QByteArray("\xC3\xA4");
    QTest::newRow("truncated sequence reads as Latin-1") << QByteArray("%C3") << QByteArray("\xC3\x83");
    // Overlong forms, surrogate code points and values above U+10FFFF are not valid UTF-8, so
    // these runs are widened byte by byte too.
    QTest::newRow("overlong form reads as Latin-1") << QByteArray("%C0%AF") << QByteArray("\xC3\x80\xC2\xAF");
    QTest::newRow("surrogate reads as Latin-1")
        << QByteArray("%ED%A0%80") << QByteArray("\xC3\xAD\xC2\xA0\xC2\x80");
    QTest::newRow("above U+10FFFF reads as Latin-1")
        << QByteArray("%F4%90%80%80") << QByteArray("\xC3\xB4\xC2\x90\xC2\x80\xC2\x80");
}

void TestHttpRequest::percentDecode()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    QCOMPARE(HttpRequest::percentDecode(encoded), decoded);
}

void TestHttpRequest::parameters_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("expected");
    // The test expects the escape and the plus decoded in values, a bare name stored with an empty
    // value, and the query taken off the path.
    QTest::newRow("query with bare name and escapes")
        << QByteArray("GET /a%20b?x=1&y&z=%41+b HTTP/1.1\r\n\r\n") << QByteArray("x=1;y=;z=A b;");
    // With a form content type, even one carrying a charset parameter, body fields are added after
    // the query fields.
    QTest::newRow("form body with charset joins the query")
        << QByteArray("POST /f?c=3 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                      "Content-Length: 7\r\n\r\na=1&b=2")
        << QByteArray("c=3;a=1;b=2;");
    QTest::newRow("body without content type counts as a form")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nk=v") << QByteArray("k=v;");
    QTest::newRow("other body types are no parameters")
        << QByteArray("POST /?q=1 HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nk=v")
        << QByteArray("q=1;");
    // The empty piece between two ampersands is dropped, while =x is kept under an empty name;
    // both values of a remain.
    QTest::newRow("repeated names keep every value, empty pieces skipped")
        << QByteArray("GET /?a=1&&a=2&=x HTTP/1.1\r\n\r\n") << QByteArray("=x;a=1;a=2;");
}

void TestHttpRequest::parameters()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, expected);
    HttpRequest request(limits());
    feed(request, {raw});
    QCOMPARE(request.parseState(), HttpRequest::Complete);
    QByteArray text;
    // QMultiMap keeps keys sorted and repeated values newest first; show them in arrival order.
    const QList<QByteArray> keys = request.parameters().uniqueKeys();
    QByteArray ordered;
    for (const QByteArray &key : keys) {
        QList<QByteArray> values = request.parameters().values(key);
        std::reverse(values.begin(), values.end());
        for (const QByteArray &value : values)
            ordered += key + '=' + value + ';';
    }
    // Expected pieces are sorted by name with a stable sort, so repeated names keep their arrival
    // order; e.g. c=3;a=1;b=2; becomes a=1;b=2;c=3;, while =x;a=1;a=2; stays as it is.
    QByteArray sortedExpected;
    {
        QList<QByteArray> pieces = expected.split(';');
        pieces.removeAll(QByteArray());
        std::stable_sort(pieces.begin(), pieces.end(), [](const QByteArray &a, const QByteArray &b) {
            return a.left(a.indexOf('=')) < b.left(b.indexOf('='));
        });
        for (const QByteArray &piece : pieces)
            sortedExpected += piece + ';';
    }
    QCOMPARE(ordered, sortedExpected);
    QVERIFY(!request.path().contains('?'));
}

void TestHttpRequest::headers()
{
    HttpRequest request(limits());
    // Covers a repeated header in different case, a folded continuation line, a line with an empty
    // name and blanks around a value.
    feed(request, {"GET / HTTP/1.1\r\nHost: first\r\nHOST: second\r\nX-Long: part one\r\n  part two\r\n"
                   ":orphan\r\nAccept:  */*  \r\n\r\n"});
    QCOMPARE(request.parseState(), HttpRequest::Complete);
    // Names match regardless of case, and header returns the newest value.
    QCOMPARE(request.header("Host"), QByteArray("second"));
    QCOMPARE(request.headers().values("host").size(), 2);
    // The test expects the continuation line and the name-less line joined onto X-Long with single
    // blanks, while three entries are stored under x-long.
    QCOMPARE(request.header("x-long"), QByteArray("part one part two :orphan"));
    QCOMPARE(request.headers().values("x-long").size(), 3);
    // Blanks around the value are trimmed.
    QCOMPARE(request.header("Accept"), QByteArray("*/*"));
    // A header that was never sent gives an empty QByteArray.
    QCOMPARE(request.header("missing"), QByteArray());
}

void TestHttpRequest::headLimits_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<HttpRequest::RequestStatus>("state");
    QTest::addColumn<QString>("logLine");
    // extra is the total request size minus the limit: -1, 0 or 1 byte.
    QTest::newRow("head one byte under the limit") << -1 << false << HttpRequest::Complete << QString();
    QTest::newRow("head exactly at the limit") << 0 << false << HttpRequest::Complete << QString();
    // A head over the limit is refused while it is still being read.
    QTest::newRow("head one byte over the limit")
        << 1 << false << HttpRequest::Aborted << QStringLiteral("HttpRequest: received too many bytes");
    QTest::newRow("head and body exactly at the limit") << 0 << true << HttpRequest::Complete << QString();
    // When Content-Length would take head plus body past the limit, the body is refused as soon as
    // its length is known, with its own log line.
    QTest::newRow("head and body one byte over the limit")
        << 1 << true << HttpRequest::Aborted << QStringLiteral("HttpRequest: expected body is too large");
}

void TestHttpRequest::headLimits()
{
    QFETCH(int, extra);
    QFETCH(bool, withBody);
    QFETCH(HttpRequest::RequestStatus, state);
    QFETCH(QString, logLine);
    constexpr int limit = 200;
    const QByteArray body = withBody ? QByteArray(50, 'b') : QByteArray();
    QByteArray head = "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nX-Pad: ";
    const QByteArray end = "\r\n\r\n";
    // The X-Pad value fills the head so that head plus body is exactly limit plus extra; e.g. with
    // the 50-byte body the head before the padding is 44 bytes, so 200 + 0 - 44 - 4 - 50 gives 102
    // pad bytes and a 150-byte head.
    head += QByteArray(limit + extra - head.size() - end.size() - body.size(), 'p') + end;
    QCOMPARE(head.size() + body.size(), limit + extra);

    LogCapture log;
    HttpRequest request(limits(limit));
    feed(request, {head + body});
    QCOMPARE(request.parseState(), state);
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join('\n')));
    if (state == HttpRequest::Complete)
        QCOMPARE(request.body(), body);
}

void TestHttpRequest::contentLength_data()
{
    QTest::addColumn<QByteArray>("lengthHeader");
    QTest::addColumn<HttpRequest::RequestStatus>("state");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("rest");
    const QByteArray after = "hello";
    // Each request is followed by hello; whatever the request does not consume comes back as rest.
    QTest::newRow("no length: complete at the head, bytes left for the next request")
        << QByteArray() << HttpRequest::Complete << QByteArray() << after;
    // With Content-Length 3 only hel belongs to the body and lo is left over.
    QTest::newRow("a number reads exactly that many bytes")
        << QByteArray("Content-Length: 3\r\n") << HttpRequest::Complete << QByteArray("hel") << QByteArray("lo");
    // The length abc is read as zero, so none of hello joins the body.
    QTest::newRow("not a number counts as zero") << QByteArray("Content-Length: abc\r\n") << HttpRequest::Complete
                                                 << QByteArray() << after;
    QTest::newRow("blanks around the number are fine")
        << QByteArray("Content-Length:   5  \r\n") << HttpRequest::Complete << after << QByteArray();
    // With two lengths the later one, 2, decides.
    QTest::newRow("the newest of two lengths wins")
        << QByteArray("Content-Length: 1\r\nContent-Length: 2\r\n") << HttpRequest::Complete << QByteArray("he")
        << QByteArray("llo");
    QTest::newRow("negative length is refused") << QByteArray("Content-Length: -1\r\n") << HttpRequest::Aborted
                                                << QByteArray() << QByteArray();
    // 99999999999999 is far above the 16000-byte request limit.
    QTest::newRow("length beyond every limit is refused")
        << QByteArray("Content-Length: 99999999999999\r\n") << HttpRequest::Aborted << QByteArray() << QByteArray();
    // 9223372036854775807 is the largest qint64; the test expects a refusal rather than a sum that
    // wraps below the limit.
    QTest::newRow("largest length is refused, not wrapped into the limit")
        << QByteArray("Content-Length: 9223372036854775807\r\n") << HttpRequest::Aborted << QByteArray()
        << QByteArray();
    // Nine bytes are announced but only five arrive, so the request waits in ReadingBody.
    QTest::newRow("body still on its way") << QByteArray("Content-Length: 9\r\n") << HttpRequest::ReadingBody
                                           << QByteArray() << QByteArray();
}

void TestHttpRequest::contentLength()
{
    QFETCH(QByteArray, lengthHeader);
    QFETCH(HttpRequest::RequestStatus, state);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, rest);
    LogCapture log;
    HttpRequest request(limits());
    QByteArray left;
    feed(request, {"POST / HTTP/1.1\r\n" + lengthHeader + "\r\nhello"}, &left);
    QCOMPARE(request.parseState(), state);
    // Body and leftovers are only defined for completed requests.
    if (state == HttpRequest::Complete) {
        QCOMPARE(request.body(), body);
        QCOMPARE(left, rest);
    }
}

void TestHttpRequest::splitAnywhere_data()
{
    QTest::addColumn<QByteArray>("raw");
    // Starts with an empty line and includes a query, a folded header, a quoted cookie and a form
    // body, so the splits land inside each parser stage.
    QTest::newRow("head, query, cookie and form body")
        << QByteArray("\r\nPOST /dir/a%20b?q=%41 HTTP/1.1\r\nHost: dev\r\nX-Folded: one\r\n two\r\n"
                      "Cookie: s=1; t=\"a;b\"\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 9\r\n\r\nk=v&w=x+y");
    QTest::newRow("multipart upload")
        << multipartRequest("--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n"
                            "line1\r\nline2\r\n--XyZ\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\n"
                            "text\r\n--XyZ--\r\n");
}

// The same request whole, byte by byte, and split in two at every offset (so
// also between CR and LF) must give the same result and the same byte count.
void TestHttpRequest::splitAnywhere()
{
    QFETCH(QByteArray, raw);
    LogCapture log;
    // The limit is exactly the request size, which headLimits shows is still accepted.
    HttpRequest whole(limits(raw.size(), 1000000));
    feed(whole, {raw});
    QCOMPARE(whole.parseState(), HttpRequest::Complete);
    const QByteArray expected = summary(whole);

    HttpRequest bytewise(limits(raw.size(), 1000000));
    QList<QByteArray> bytes;
    for (int i = 0; i < raw.size(); ++i)
        bytes.append(raw.mid(i, 1));
    feed(bytewise, bytes);
    QCOMPARE(summary(bytewise), expected);

    // Offsets run from 1 to size - 1 so both halves are non-empty.
    for (int offset = 1; offset < raw.size(); ++offset) {
        HttpRequest split(limits(raw.size(), 1000000));
        feed(split, {raw.left(offset), raw.mid(offset)});
        QVERIFY2(summary(split) == expected, qPrintable(QStringLiteral("split at %1").arg(offset)));
    }
    // One byte less room than the whole request needs must fail however it is cut.
    HttpRequest tight(limits(raw.size() - 1, 1000000));
    feed(tight, bytes);
    // The abort is asserted only for requests that are not multipart, whose body counts against
    // maxRequestSize as headLimits shows.
    if (!whole.header("content-type").startsWith("multipart"))
        QCOMPARE(tight.parseState(), HttpRequest::Aborted);
}

void TestHttpRequest::multipart_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("maxMultiPartSize");
    QTest::addColumn<HttpRequest::RequestStatus>("state");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<QByteArray>("uploads");

    // The test expects the CRLF before the next boundary to be left out of the upload, so the file
    // holds first, CRLF, second.
    const QByteArray filePart = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                                "Content-Type: text/plain\r\n\r\nfirst\r\nsecond\r\n";
    const QByteArray fieldPart = "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nMy title\r\n";
    const QByteArray closing = "--XyZ--\r\n";

    // A file part adds its field name with the file name as a parameter, alongside the plain
    // field's value.
    QTest::newRow("field and file") << multipartRequest(fieldPart + filePart + closing) << qint64(1000000)
                                    << HttpRequest::Complete << QByteArray("file=a.txt;title=My title;")
                                    << QByteArray("file:first\r\nsecond;");
    QTest::newRow("boundary in double quotes") << multipartRequest(filePart + closing, "\"XyZ\"") << qint64(1000000)
                                               << HttpRequest::Complete << QByteArray("file=a.txt;")
                                               << QByteArray("file:first\r\nsecond;");
    QTest::newRow("file part without any data line is an empty upload")
        << multipartRequest("--XyZ\r\nContent-Disposition: form-data; name=\"e\"; filename=\"e.bin\"\r\n\r\n" + closing)
        << qint64(1000000) << HttpRequest::Complete << QByteArray("e=e.bin;") << QByteArray("e:;");
    // Both file names become parameters, but only the second file is kept under the field.
    QTest::newRow("upload field sent twice keeps the second file")
        << multipartRequest(filePart + "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.txt\"\r\n"
                                       "\r\nagain\r\n" + closing)
        << qint64(1000000) << HttpRequest::Complete << QByteArray("file=a.txt;file=b.txt;")
        << QByteArray("file:again;");
    // Without a closing boundary the unfinished file part yields neither a parameter nor an
    // upload; only the earlier field counts.
    QTest::newRow("missing closing boundary ends at the end of the body")
        << multipartRequest(fieldPart + filePart) << qint64(1000000) << HttpRequest::Complete
        << QByteArray("title=My title;") << QByteArray();
    // A part whose disposition is not form-data adds nothing.
    QTest::newRow("unsupported content part is ignored")
        << multipartRequest("--XyZ\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nignored\r\n" + fieldPart
                            + closing)
        << qint64(1000000) << HttpRequest::Complete << QByteArray("title=My title;") << QByteArray();
    const QByteArray body = fieldPart + filePart + closing;
    // A multipart body must be smaller than maxMultiPartSize: equal size is refused, while one
    // byte more room is accepted.
    QTest::newRow("body of exactly maxMultiPartSize is refused")
        << multipartRequest(body) << qint64(body.size()) << HttpRequest::Aborted << QByteArray() << QByteArray();
    QTest::newRow("one byte less than maxMultiPartSize is accepted")
        << multipartRequest(body) << qint64(body.size() + 1) << HttpRequest::Complete
        << QByteArray("file=a.txt;title=My title;") << QByteArray("file:first\r\nsecond;");
    // With a smaller limit the announced Content-Length alone causes the refusal, before any body
    // is read.
    QTest::newRow("announced body above maxMultiPartSize is refused at the head")
        << multipartRequest(body) << qint64(body.size() - 1) << HttpRequest::Aborted << QByteArray() << QByteArray();
}

void TestHttpRequest::multipart()
{
    QFETCH(QByteArray, raw);
    QFETCH(qint64, maxMultiPartSize);
    QFETCH(HttpRequest::RequestStatus, state);
    QFETCH(QByteArray, parameters);
    QFETCH(QByteArray, uploads);
    LogCapture log;
    {
        // The inner block destroys the request before the temporary folder is checked.
        HttpRequest request(limits(16000, maxMultiPartSize));
        // Small pieces make the body arrive over many reads.
        QList<QByteArray> pieces;
        // Pieces of 7 bytes cut boundaries and part headers at many places.
        for (int i = 0; i < raw.size(); i += 7)
            pieces.append(raw.mid(i, 7));
        feed(request, pieces);
        QCOMPARE(request.parseState(), state);
        if (state == HttpRequest::Complete) {
            QByteArray params;
            for (auto it = request.parameters().cbegin(); it != request.parameters().cend(); ++it)
                params += it.key() + '=' + it.value() + ';';
            // Repeated keys come newest first from QMultiMap; compare as sets.
            QList<QByteArray> got = params.split(';'), want = parameters.split(';');
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            QCOMPARE(got, want);
            QByteArray files;
            // Each listed name must have a file whose readAll gives the whole upload, so files are
            // expected positioned at their start.
            for (const QByteArray &name : request.uploadedFieldNames()) {
                QFile *file = request.uploadedFile(name);
                QVERIFY(file);
                files += name + ':' + file->readAll() + ';';
            }
            QCOMPARE(files, uploads);
        }
    }
    // Every temporary file (body and uploads) is gone with the request.
    QCOMPARE(QDir(tempDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Counts entries under /proc/self/fd, which on Linux lists the process's open file descriptors.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

void TestHttpRequest::multipartParts_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<int>("parts");
    QTest::addColumn<HttpRequest::RequestStatus>("state");

    // %1 is replaced by the part index, giving distinct names such as f0 and f1.
    const QByteArray filePart = "--XyZ\r\nContent-Disposition: form-data; name=\"f%1\"; filename=\"x\"\r\n\r\nx\r\n";
    const QByteArray fieldPart = "--XyZ\r\nContent-Disposition: form-data; name=\"t%1\"\r\n\r\nv\r\n";
    // cap + 1 parts must be refused whether they are file parts or plain fields.
    constexpr int cap = HttpRequest::MaxMultipartParts;
    QTest::newRow("as many file parts as allowed") << filePart << cap << HttpRequest::Complete;
    QTest::newRow("one file part more") << filePart << cap + 1 << HttpRequest::Aborted;
    QTest::newRow("fields count as parts too") << fieldPart << cap + 1 << HttpRequest::Aborted;
}

// Parts are bounded in number, and none of them holds a descriptor once written.
void TestHttpRequest::multipartParts()
{
    QFETCH(QByteArray, part);
    QFETCH(int, parts);
    QFETCH(HttpRequest::RequestStatus, state);

    QByteArray body;
    for (int i = 0; i < parts; ++i)
        body += QString::fromLatin1(part).arg(i).toLatin1();
    body += "--XyZ--\r\n";
    LogCapture log;
    const int before = openDescriptors();
    {
        HttpRequest request(limits());
        feed(request, {multipartRequest(body)});
        QCOMPARE(request.parseState(), state);
        // Counted before uploadedFile is called: written parts must hold no descriptor even while
        // the request lives.
        QCOMPARE(openDescriptors(), before);
        if (state == HttpRequest::Complete) {
            QCOMPARE(request.uploadedFieldNames().size(), parts);
            // Asking for an upload gives an open file.
            QFile *file = request.uploadedFile("f7");
            QVERIFY(file && file->isOpen());
            QCOMPARE(file->readAll(), QByteArray("x"));
        } else {
            QVERIFY(log.contains(QStringLiteral("HttpRequest: too many multipart parts")));
        }
    }
    // Once the request is gone, the descriptor count and the temporary folder are back to where
    // they started.
    QCOMPARE(openDescriptors(), before);
    QCOMPARE(QDir(tempDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestHttpRequest::cookies_data()
{
    QTest::addColumn<QByteArray>("cookieLines");
    QTest::addColumn<QByteArray>("expected");
    // The quoted value keeps its semicolon and loses its quotes; a bare name gets an empty value.
    QTest::newRow("plain, quoted with a semicolon, bare name")
        << QByteArray("Cookie: a=1; b=\"x;y\"; c\r\n") << QByteArray("a=1;b=x;y;c=;");
    // Blanks around names and values are trimmed, and empty pieces between semicolons are skipped.
    QTest::newRow("blanks and empty pieces") << QByteArray("Cookie:  a = 1 ;; ;b=2\r\n") << QByteArray("a=1;b=2;");
    QTest::newRow("two cookie headers") << QByteArray("Cookie: a=1\r\nCookie: b=2\r\n") << QByteArray("a=1;b=2;");
    // A name repeated across Cookie headers keeps the first value.
    QTest::newRow("the older header wins a repeated name") << QByteArray("Cookie: a=old\r\nCookie: a=new\r\n")
                                                           << QByteArray("a=old;");
}

void TestHttpRequest::cookies()
{
    QFETCH(QByteArray, cookieLines);
    QFETCH(QByteArray, expected);
    HttpRequest request(limits());
    feed(request, {"GET / HTTP/1.1\r\n" + cookieLines + "\r\n"});
    QCOMPARE(request.parseState(), HttpRequest::Complete);
    QByteArray text;
    for (auto it = request.cookies().cbegin(); it != request.cookies().cend(); ++it)
        text += it.key() + '=' + it.value() + ';';
    QCOMPARE(text, expected);
    // Cookie headers are taken out of the header map once they are parsed.
    QVERIFY(!request.headers().contains("cookie"));
}

QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
