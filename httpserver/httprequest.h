#ifndef HTTPREQUEST_H
#define HTTPREQUEST_H

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMultiMap>
#include <map>
#include <memory>
#include <optional>

#include "httpserversettings.h"

class QFile;
class QIODevice;
class QSettings;
class QTemporaryFile;

namespace kelvrast {

// One HTTP request, read incrementally from a socket (or any QIODevice).
class HttpRequest
{
public:
    enum RequestStatus {
        ReadingRequestLine = 0,
        ReadingHeaders = 1,
        ReadingBody = 2,
        Complete = 3,
        Aborted = 4
    };

    static constexpr qint64 MultipartBlockBytes = 65536;
    static constexpr qint64 MultipartLineBytes = 65535;
    // A form carries a handful of fields and files; beyond this many parts
    // a request is refused (413) so that it cannot pile up temporary files.
    static constexpr int MaxMultipartParts = 100;
    static constexpr qint64 HeadLineBiteBytes = 256;

    explicit HttpRequest(const HttpServerSettings &settings);
    explicit HttpRequest(const QSettings *settings);
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    // Parsing
    void readFrom(QIODevice *device);
    RequestStatus parseState() const { return status; }

    // Request line and headers
    QByteArray method() const { return requestMethod; }
    QByteArray path() const;
    QByteArray rawPath() const { return requestPath; }
    QByteArray version() const { return requestVersion; }
    QByteArray header(const QByteArray &name) const;
    const QMultiMap<QByteArray, QByteArray> &headers() const { return headerMap; }
    QHostAddress peerAddress() const { return peer.value_or(QHostAddress()); }

    // Content
    QByteArray body() const { return bodyData; }
    QByteArray parameter(const QByteArray &name) const;
    const QMultiMap<QByteArray, QByteArray> &parameters() const { return parameterMap; }
    const QMap<QByteArray, QByteArray> &cookies() const { return cookieMap; }
    QByteArray cookie(const QByteArray &name) const { return cookieMap.value(name); }
    // The upload under a field name, owned by the request and removed from
    // the disk with it; opened for reading (at its start) on the first call.
    QFile *uploadedFile(const QByteArray &fieldName) const;
    QList<QByteArray> uploadedFieldNames() const;

    // Wire helpers
    // "+" and %XX escapes decoded; the result is UTF-8: each run of non-ASCII
    // bytes stays as it is when it is valid UTF-8 and is read as Latin-1
    // otherwise, so names in either form reach the same file.
    static QByteArray percentDecode(const QByteArray &source);
    static QList<QByteArray> splitCookieText(const QByteArray &source);

private:
    void readRequestLine(QIODevice *device);
    void readHeader(QIODevice *device);
    void readBody(QIODevice *device);
    // A whole line (up to LF) once it has arrived; valid until the line
    // buffer is emptied or the next line is read.
    std::optional<QByteArrayView> readHeadLine(QIODevice *device);
    void endOfHead();
    void decodeParameters();
    void parseCookies();
    bool parseMultipart();      // false: too many parts
    bool bodyWithinLimit() const;

    // Limits
    qint64 maxSize;
    qint64 maxMultiPartSize;
    qint64 countedSize = 0;
    qint64 expectedBodySize = 0;

    // Parsed request
    RequestStatus status = ReadingRequestLine;
    QByteArray requestMethod;
    QByteArray requestPath;
    QByteArray requestVersion;
    // Empty until known: a default QHostAddress allocates, for every request.
    std::optional<QHostAddress> peer;
    QMultiMap<QByteArray, QByteArray> headerMap;
    QMultiMap<QByteArray, QByteArray> parameterMap;
    QMap<QByteArray, QByteArray> cookieMap;
    // Uploads are kept by name and closed, so that no part holds a
    // descriptor once written; the deleter removes the file.
    struct RemoveFile
    {
        void operator()(QFile *file) const;
    };
    std::map<QByteArray, std::unique_ptr<QFile, RemoveFile>> uploads;
    QByteArray bodyData;

    // Parser state
    // Where each bite of a head line is read.
    char headBite[HeadLineBiteBytes + 1];
    QByteArray lineBuffer;
    QByteArray currentHeader;
    QByteArray boundary;
    std::unique_ptr<QTemporaryFile> multipartFile;
    qint64 multipartFileSize = 0;
};

} // namespace kelvrast

#endif // HTTPREQUEST_H
