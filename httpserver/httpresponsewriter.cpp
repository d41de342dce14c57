#include "httpresponsewriter.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>

namespace kelvrast {

namespace {

// The value of a header whose name matches in any case, and its exact name.
QMap<QByteArray, QByteArray>::const_iterator findHeader(const QMap<QByteArray, QByteArray> &headers,
                                                        const QByteArray &name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it;
    }
    return headers.cend();
}

qint64 queuedBytes(QTcpSocket *socket)
{
    qint64 queued = socket->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        queued += ssl->encryptedBytesToWrite();
    return queued;
}

} // namespace

HttpResponseWriter::HttpResponseWriter(QTcpSocket *socket)
    : socket(socket)
{
}

void HttpResponseWriter::setStatus(int code, const QByteArray &text)
{
    this->code = code;
    this->text = text;
}

void HttpResponseWriter::setHeader(const QByteArray &name, const QByteArray &value)
{
    headerMap.insert(name, value);
}

void HttpResponseWriter::setCookie(const HttpCookieRecord &cookie)
{
    if (!cookie.name.isEmpty())
        cookieMap.insert(cookie.name, cookie);
}

QByteArray HttpResponseWriter::headerBlock(int code, const QByteArray &text, const QMap<QByteArray, QByteArray> &headers,
                                           const QMap<QByteArray, HttpCookieRecord> &cookies)
{
    QByteArray block = "HTTP/1.1 " + QByteArray::number(code) + ' ' + text + "\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        block += it.key() + ": " + it.value() + "\r\n";
    for (const HttpCookieRecord &cookie : cookies)
        block += "Set-Cookie: " + cookie.text() + "\r\n";
    block += "\r\n";
    return block;
}

bool HttpResponseWriter::write(const QByteArray &data, bool lastPart)
{
    if (lastSent || failed)
        return false;
    if (!headSent) {
        const auto length = findHeader(headerMap, "Content-Length");
        if (lastPart) {
            // One length header only, whatever case the handler used.
            if (length != headerMap.cend())
                headerMap.remove(length.key());
            headerMap.insert("Content-Length", QByteArray::number(data.size()));
        } else if (length == headerMap.cend()) {
            QByteArray connection = headerMap.value("Connection");
            if (!headerMap.contains("Connection"))
                connection = headerMap.value("connection");
            if (connection.compare("close", Qt::CaseInsensitive) != 0) {
                headerMap.insert("Transfer-Encoding", "chunked");
                chunked = true;
            }
        }
        headSent = true;
        QByteArray block = headerBlock(code, text, headerMap, cookieMap);
        // A small unchunked body travels in the same segment as its head.
        if (!chunked && !headOnly && data.size() <= kMaxQueuedBytes) {
            block += data;
            sendBytes(block);
            return finishPart(lastPart);
        }
        sendBytes(block);
    }
    if (!data.isEmpty() && !headOnly) {
        if (chunked) {
            sendBytes(QByteArray::number(data.size(), 16) + "\r\n");
            sendBytes(data);
            sendBytes("\r\n");
        } else {
            sendBytes(data);
        }
    }
    return finishPart(lastPart);
}

bool HttpResponseWriter::finishPart(bool lastPart)
{
    if (lastPart) {
        if (chunked && !headOnly)
            sendBytes("0\r\n\r\n");
        socket->flush();
        lastSent = true;
    }
    return !failed;
}

void HttpResponseWriter::abort()
{
    aborted = true;
    lastSent = true;
}

bool HttpResponseWriter::sendBytes(const QByteArray &data)
{
    if (failed || socket->state() != QAbstractSocket::ConnectedState || (cancel && cancel->load())) {
        failed = true;
        return false;
    }
    if (socket->write(data) != data.size()) {
        failed = true;
        return false;
    }
    if (!waitUntilQueuedAtMost(socket, kMaxQueuedBytes, stallTimeout, cancel))
        failed = true;
    return !failed;
}

// Waits in short slices, so a stopping server is noticed at once, and gives
// up when the peer has taken nothing for the stall time-out.
bool HttpResponseWriter::waitUntilQueuedAtMost(QTcpSocket *socket, qint64 limit, int stallTimeout,
                                               const std::atomic<bool> *cancel)
{
    qint64 queued = queuedBytes(socket);
    QDeadlineTimer stall(stallTimeout);
    while (queued > limit) {
        if (socket->state() != QAbstractSocket::ConnectedState || (cancel && cancel->load()) || stall.hasExpired())
            return false;
        const int slice = int(qMin<qint64>(kWaitSlice, qMax<qint64>(1, stall.remainingTime())));
        if (!socket->waitForBytesWritten(slice) && socket->error() != QAbstractSocket::SocketTimeoutError
            && socket->state() != QAbstractSocket::ConnectedState)
            return false;
        const qint64 now = queuedBytes(socket);
        if (now < queued)
            stall.setRemainingTime(stallTimeout);
        queued = now;
    }
    return true;
}

} // namespace kelvrast
