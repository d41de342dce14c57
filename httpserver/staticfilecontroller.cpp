#include "staticfilecontroller.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "httplog.h"
#include "httprequest.h"
#include "httpresponsewriter.h"

namespace kelvrast {

namespace {

struct ContentTypeRule
{
    const char *ending;
    const char *type;
    bool withCharset;
};

constexpr ContentTypeRule ContentTypes[] = {
    {".png", "image/png", false},
    {".jpg", "image/jpeg", false},
    {".gif", "image/gif", false},
    {".pdf", "application/pdf", false},
    {".txt", "text/plain", true},
    {".html", "text/html", true},
    {".htm", "text/html", true},
    {".css", "text/css", false},
    {".js", "text/javascript", false},
    {".svg", "image/svg+xml", false},
    {".woff", "font/woff", false},
    {".woff2", "font/woff2", false},
    {".ttf", "application/x-font-ttf", false},
    {".eot", "application/vnd.ms-fontobject", false},
    {".otf", "application/font-otf", false},
};

const QByteArray CacheControlHeader = QByteArrayLiteral("Cache-Control");

} // namespace

// Paths that may never reach the file system: climbing out, Windows
// separators, and bytes that no served file name contains.
bool StaticFileController::isForbiddenPath(const QByteArray &path)
{
    if (!path.startsWith('/') || path.contains("/..") || path.contains('\\'))
        return true;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

StaticFileController::StaticFileController(QSettings *settings, QObject *parent)
    : StaticFileController(settings ? HttpServerSettings::fromSettings(*settings) : HttpServerSettings(), parent)
{
}

StaticFileController::StaticFileController(const HttpServerSettings &settings, QObject *parent)
    : HttpRequestHandler(parent)
    , encoding(settings.encoding)
    , docrootPath(settings.path)
    , maxAge(settings.maxAge)
    , cacheControl("max-age=" + QByteArray::number(settings.maxAge / 1000))
    , cacheTimeout(settings.cacheTime)
    , maxCachedFileSize(settings.maxCachedFileSize)
    , cache(settings.cacheSize)
{
    canonicalDocroot = QFileInfo(docrootPath).canonicalFilePath();
    qCDebug(lcHttpServer, "StaticFileController: docroot=%s, encoding=%s, maxAge=%i", qPrintable(docrootPath),
            qPrintable(encoding), maxAge);
    qCDebug(lcHttpServer, "StaticFileController: cache timeout=%i, size=%lli", cacheTimeout, qint64(cache.maxCost()));
}

StaticFileController::~StaticFileController() = default;

QByteArray StaticFileController::contentTypeFor(const QByteArray &fileName, const QString &encoding)
{
    for (const ContentTypeRule &rule : ContentTypes) {
        if (fileName.endsWith(rule.ending)) {
            QByteArray type = rule.type;
            if (rule.withCharset)
                type += "; charset=" + encoding.toLatin1();
            return type;
        }
    }
    return QByteArray();
}

void StaticFileController::applyContentType(const QByteArray &fileName, const QByteArray &type,
                                            HttpResponseWriter &response) const
{
    if (type.isEmpty())
        qCDebug(lcHttpServer, "StaticFileController: unknown MIME type for filename '%s'", fileName.constData());
    else
        response.setHeader(HttpResponseWriter::ContentTypeHeader, type);
}

void StaticFileController::refuse(HttpResponseWriter &response, int code)
{
    if (code == 403) {
        response.setStatus(403, "forbidden");
        response.write("403 forbidden", true);
    } else {
        response.setStatus(404, "not found");
        response.write("404 not found", true);
    }
}

void StaticFileController::service(HttpRequest &request, HttpResponseWriter &response)
{
    const QByteArray path = request.path();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    if (isForbiddenPath(path)) {
        qCWarning(lcHttpServer, "StaticFileController: detected forbidden characters in path %s", path.constData());
        refuse(response, 403);
        return;
    }
    // A hit costs one stat: its bytes passed the docroot check when they were
    // read, and a file that was replaced since (by another file, a link, a
    // folder or a pipe) no longer matches the stamp taken then.
    if (serveFromCache(path, now, response))
        return;
    qCDebug(lcHttpServer, "StaticFileController: Cache miss for %s", path.constData());

    QByteArray servedPath = path;
    QString fullName = docrootPath + QString::fromUtf8(path);
    QFileInfo info(fullName);
    if (info.isDir()) {
        const char *const index = path.endsWith('/') ? "index.html" : "/index.html";
        servedPath += index;
        fullName += QLatin1String(index);
        info.setFile(fullName);
    }
    // Taken before the check, so that what is read later can be matched to what was checked.
    const FileStamp checked = FileStamp::ofPath(QFile::encodeName(fullName));
    if (!checked.exists) {
        refuse(response, 404);
        return;
    }
    const QString canonical = info.canonicalFilePath();
    if (canonicalDocroot.isEmpty() || !canonical.startsWith(canonicalDocroot + QLatin1Char('/'))) {
        qCWarning(lcHttpServer, "StaticFileController: path %s leads out of the docroot", path.constData());
        refuse(response, 403);
        return;
    }
    if (!checked.regular) {
        qCWarning(lcHttpServer, "StaticFileController: Cannot open existing file %s for reading", qPrintable(fullName));
        refuse(response, 403);
        return;
    }
    // Only the file's own name is cached: every other spelling ("/./a", "//a",
    // a link, a link to a folder above, without end) would be an entry of its own.
    const bool ownName = canonical == canonicalDocroot + QString::fromUtf8(servedPath);
    sendFile(servedPath, fullName, checked, ownName, now, request, response);
}

bool StaticFileController::serveFromCache(const QByteArray &path, qint64 now, HttpResponseWriter &response)
{
    const std::shared_ptr<const CachedFile> hit = cache.find(path);
    if (!hit || (cacheTimeout != 0 && hit->created <= now - cacheTimeout))
        return false;
    // The play list is rewritten and fetched at once: a changed file is a miss.
    if (!FileStamp::ofPath(hit->nativeName).unchangedSince(hit->stamp))
        return false;

    qCDebug(lcHttpServer, "StaticFileController: Cache hit for %s", path.constData());
    applyContentType(hit->fileName, hit->contentType, response);
    response.setHeader(CacheControlHeader, cacheControl);
    response.write(hit->document, true);
    return true;
}

void StaticFileController::sendFile(const QByteArray &path, const QString &fullName, const FileStamp &checked,
                                    bool mayCache, qint64 now, HttpRequest &request, HttpResponseWriter &response)
{
    QFile file(fullName);
    qCDebug(lcHttpServer, "StaticFileController: Open file %s", qPrintable(fullName));
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists()) {
            qCWarning(lcHttpServer, "StaticFileController: Cannot open existing file %s for reading",
                      qPrintable(fullName));
            refuse(response, 403);
        } else {
            refuse(response, 404);
        }
        return;
    }
    // Replaced between the check and the open (by a link leading out, say):
    // what was opened is not what was checked.
    const FileStamp opened = FileStamp::ofOpenFile(file);
    if (!opened.regular || opened.device != checked.device || opened.inode != checked.inode) {
        qCWarning(lcHttpServer, "StaticFileController: file %s changed while it was checked", qPrintable(fullName));
        refuse(response, 403);
        return;
    }
    const qint64 size = opened.size;

    const QByteArray type = contentTypeFor(path, encoding);
    applyContentType(path, type, response);
    // A known length: one "Content-Length" and a plain body, on any connection.
    response.setHeader(HttpResponseWriter::ContentLengthHeader, QByteArray::number(size));
    if (request.method() == "HEAD") {
        response.write(QByteArray());
        return;
    }

    bool cacheable = mayCache && size <= maxCachedFileSize;
    QByteArray document;
    qint64 sent = 0;
    while (sent < size) {
        const QByteArray block = file.read(qMin(BlockBytes, size - sent));
        if (block.isEmpty()) {
            // Shorter than announced: the reply cannot be finished honestly.
            qCWarning(lcHttpServer, "StaticFileController: Cannot read file %s: %s", qPrintable(fullName),
                      qPrintable(file.errorString()));
            response.abort();
            return;
        }
        if (!response.write(block)) {
            response.abort();
            return;
        }
        if (cacheable)
            document += block;
        sent += block.size();
    }
    // Written to while it was read: the document may be torn, so the next request reads again.
    if (cacheable && !FileStamp::ofOpenFile(file).unchangedSince(opened))
        cacheable = false;
    file.close();

    if (cacheable) {
        const qint64 cost = document.size();
        cache.insert(request.path(),
                     std::make_shared<const CachedFile>(
                             CachedFile{document, now, path, QFile::encodeName(fullName), opened, type}),
                     cost);
    }
}

} // namespace kelvrast
