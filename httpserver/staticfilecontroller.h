#ifndef STATICFILECONTROLLER_H
#define STATICFILECONTROLLER_H

#include "filecache.h"
#include "filestamp.h"
#include "httprequesthandler.h"
#include "httpserversettings.h"

class QSettings;

namespace kelvrast {

// Serves the files of one folder (the docroot), with a small in-memory cache.
class StaticFileController : public HttpRequestHandler
{
    Q_OBJECT
public:
    static constexpr qint64 BlockBytes = 65536;

    explicit StaticFileController(QSettings *settings, QObject *parent = nullptr);
    explicit StaticFileController(const HttpServerSettings &settings, QObject *parent = nullptr);
    ~StaticFileController() override;

    void service(HttpRequest &request, HttpResponseWriter &response) override;

    QString docroot() const { return docrootPath; }

    // The Content-Type for a file name, empty when the ending is unknown.
    static QByteArray contentTypeFor(const QByteArray &fileName, const QString &encoding);

    // A decoded request path refused with 403 before the file system is
    // asked: not starting with "/", climbing out ("/.."), Windows separators,
    // control bytes. Public so the play list leaves out what would be refused.
    static bool isForbiddenPath(const QByteArray &path);

private:
    void applyContentType(const QByteArray &fileName, const QByteArray &type, HttpResponseWriter &response) const;
    bool serveFromCache(const QByteArray &path, qint64 now, HttpResponseWriter &response);
    void sendFile(const QByteArray &path, const QString &fullName, const FileStamp &checked, bool mayCache,
                  qint64 now, HttpRequest &request, HttpResponseWriter &response);
    static void refuse(HttpResponseWriter &response, int code);

    // Settings
    QString encoding;
    QString docrootPath;
    QString canonicalDocroot;
    int maxAge;
    QByteArray cacheControl;
    int cacheTimeout;
    qint64 maxCachedFileSize;

    // Keyed by the decoded request path; its bytes read as Latin-1 would be the same key as text.
    FileCache cache;
};

} // namespace kelvrast

#endif // STATICFILECONTROLLER_H
