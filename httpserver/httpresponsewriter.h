#ifndef HTTPRESPONSEWRITER_H
#define HTTPRESPONSEWRITER_H

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QVarLengthArray>
#include <atomic>
#include <initializer_list>

#include "httpcookierecord.h"

class QTcpSocket;

namespace kelvrast {

// Writes one HTTP/1.1 reply: with a length, chunked, or until the connection closes.
class HttpResponseWriter
{
public:
    // The writer stops queueing while more than this is waiting in the socket.
    static constexpr qint64 MaxQueuedBytes = 16384;
    static constexpr int DefaultStallTimeoutMs = 30000;
    static constexpr int WaitSliceMs = 100;
    // A chunk is handed over as size line, data and line break in one go.
    static constexpr int MaxParts = 3;

    // Header names the server itself sets or reads, built once: a key made
    // from a literal would cost an allocation on every request.
    static const QByteArray ConnectionHeader;
    static const QByteArray ContentLengthHeader;
    static const QByteArray ContentTypeHeader;
    static const QByteArray TransferEncodingHeader;

    explicit HttpResponseWriter(QTcpSocket *socket);
    HttpResponseWriter(const HttpResponseWriter &) = delete;
    HttpResponseWriter &operator=(const HttpResponseWriter &) = delete;

    // Head
    void setStatus(int code, const QByteArray &text);
    int statusCode() const { return code; }
    // Replaces a header of exactly this name; headers go out in byte order of their names.
    void setHeader(const QByteArray &name, const QByteArray &value);
    // The value set under exactly this name, empty when there is none.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return indexOfHeader(name, Qt::CaseSensitive) >= 0; }
    void setCookie(const HttpCookieRecord &cookie);
    const QMap<QByteArray, HttpCookieRecord> &cookies() const { return cookieMap; }

    // Body; false once the peer is gone, stalled or the server is stopping.
    bool write(const QByteArray &data, bool lastPart = false);
    bool lastPartSent() const { return lastSent; }
    bool headersSent() const { return headSent; }

    // A reply that cannot be finished as announced (for example a file that
    // fails mid-way behind a "Content-Length"); the connection must be dropped.
    void abort();
    bool isAborted() const { return aborted; }
    // Aborted, or a write failed: the connection cannot carry another reply.
    bool isBroken() const { return aborted || failed; }

    // Connection behaviour, set by the connection handler
    void setHeadOnly(bool headOnly) { this->headOnly = headOnly; }
    void setStallTimeout(int milliseconds) { stallTimeout = milliseconds; }
    void setCancelFlag(const std::atomic<bool> *flag) { cancel = flag; }

    // Waits until at most `limit` bytes are still queued in the socket; gives
    // up when the peer has taken nothing for `stallTimeout` ms, the socket is
    // gone or `cancel` is set.
    static bool waitUntilQueuedAtMost(QTcpSocket *socket, qint64 limit, int stallTimeout,
                                      const std::atomic<bool> *cancel);

private:
    struct Header
    {
        QByteArray name;
        QByteArray value;
    };

    qsizetype indexOfHeader(QByteArrayView name, Qt::CaseSensitivity cs) const;
    QByteArray headerBlock() const;
    bool sendBytes(std::initializer_list<QByteArrayView> parts);
    bool finishPart(bool lastPart);

    QTcpSocket *socket;
    bool direct;
    // A reply has a handful of headers: kept in place, they cost no
    // allocation each as the nodes of a map would.
    QVarLengthArray<Header, 8> headerList;
    QMap<QByteArray, HttpCookieRecord> cookieMap;
    int code = 200;
    QByteArray text = QByteArrayLiteral("OK");
    bool headSent = false;
    bool lastSent = false;
    bool chunked = false;
    bool headOnly = false;
    bool failed = false;
    bool aborted = false;
    int stallTimeout = DefaultStallTimeoutMs;
    const std::atomic<bool> *cancel = nullptr;
};

} // namespace kelvrast

#endif // HTTPRESPONSEWRITER_H
