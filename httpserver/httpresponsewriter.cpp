#include "httpresponsewriter.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#endif

namespace kelvrast {

const QByteArray HttpResponseWriter::ConnectionHeader = QByteArrayLiteral("Connection");
const QByteArray HttpResponseWriter::ContentLengthHeader = QByteArrayLiteral("Content-Length");
const QByteArray HttpResponseWriter::ContentTypeHeader = QByteArrayLiteral("Content-Type");
const QByteArray HttpResponseWriter::TransferEncodingHeader = QByteArrayLiteral("Transfer-Encoding");

namespace {

const QByteArray LowerConnectionHeader = QByteArrayLiteral("connection");

// Room for the decimal digits of any qint64 and a sign.
typedef char tDecimalBuffer[21];

// The decimal digits of a number, without the cost of a formatted print.
QByteArrayView formatDecimal(qint64 value, tDecimalBuffer &buffer)
{
    char *const end = buffer + sizeof(buffer);
    char *at = end;
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--at = '-';
    return QByteArrayView(at, end - at);
}

qint64 queuedBytes(QTcpSocket *socket)
{
    qint64 queued = socket->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(socket))
        queued += ssl->encryptedBytesToWrite();
    return queued;
}

// Hands the parts to the system in one call, without waiting: the number of
// bytes taken (0 when the system buffer is full), or -1 when the connection failed.
qint64 sendDirect(qintptr descriptor, const QByteArrayView *parts, int count)
{
#ifdef Q_OS_UNIX
    struct iovec vectors[HttpResponseWriter::MaxParts];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (!parts[i].isEmpty())
            vectors[used++] = {const_cast<char *>(parts[i].data()), size_t(parts[i].size())};
    }
    struct msghdr message = {};
    message.msg_iov = vectors;
    message.msg_iovlen = used;
    while (true) {
        // No SIGPIPE for a peer that is gone; that is an error like any other.
        const ssize_t sent = ::sendmsg(int(descriptor), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return qint64(sent);
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(parts);
    Q_UNUSED(count);
    return 0;
#endif
}

} // namespace

HttpResponseWriter::HttpResponseWriter(QTcpSocket *socket)
    : socket(socket)
    , // TLS must encrypt every byte, so only a plain socket may be bypassed.
          direct(qobject_cast<QSslSocket *>(socket) == nullptr)
{
}

void HttpResponseWriter::setStatus(int code, const QByteArray &text)
{
    this->code = code;
    this->text = text;
}

void HttpResponseWriter::setHeader(const QByteArray &name, const QByteArray &value)
{
    const auto before = [](const Header &header, const QByteArray &name) { return header.name < name; };
    const auto at = std::lower_bound(headerList.begin(), headerList.end(), name, before);
    if (at != headerList.end() && at->name == name)
        at->value = value;
    else
        headerList.insert(at, Header{name, value});
}

QByteArray HttpResponseWriter::header(QByteArrayView name) const
{
    const qsizetype at = indexOfHeader(name, Qt::CaseSensitive);
    return at < 0 ? QByteArray() : headerList.at(at).value;
}

qsizetype HttpResponseWriter::indexOfHeader(QByteArrayView name, Qt::CaseSensitivity cs) const
{
    for (qsizetype i = 0; i < headerList.size(); ++i) {
        const QByteArray &candidate = headerList.at(i).name;
        if (cs == Qt::CaseSensitive ? candidate == name : candidate.compare(name, cs) == 0)
            return i;
    }
    return -1;
}

void HttpResponseWriter::setCookie(const HttpCookieRecord &cookie)
{
    if (!cookie.name.isEmpty())
        cookieMap.insert(cookie.name, cookie);
}

QByteArray HttpResponseWriter::headerBlock() const
{
    // Sized first and filled by copies: QByteArray::append goes through its
    // general insertion for every piece, and the block is built for every reply.
    tDecimalBuffer buffer;
    const QByteArrayView number = formatDecimal(code, buffer);
    QByteArrayList cookieLines;
    for (const HttpCookieRecord &cookie : cookieMap)
        cookieLines.append(cookie.text());
    qsizetype size = 9 + number.size() + 1 + text.size() + 2 + 2;
    for (const Header &header : headerList)
        size += header.name.size() + 2 + header.value.size() + 2;
    for (const QByteArray &line : std::as_const(cookieLines))
        size += 12 + line.size() + 2;

    QByteArray block(size, Qt::Uninitialized);
    char *out = block.data();
    const auto put = [&out](QByteArrayView piece) { out = std::copy(piece.begin(), piece.end(), out); };
    put("HTTP/1.1 ");
    put(number);
    put(" ");
    put(text);
    put("\r\n");
    for (const Header &header : headerList) {
        put(header.name);
        put(": ");
        put(header.value);
        put("\r\n");
    }
    for (const QByteArray &line : std::as_const(cookieLines)) {
        put("Set-Cookie: ");
        put(line);
        put("\r\n");
    }
    put("\r\n");
    Q_ASSERT(out == block.constData() + block.size());
    return block;
}

bool HttpResponseWriter::write(const QByteArray &data, bool lastPart)
{
    if (lastSent || failed)
        return false;
    if (!headSent) {
        const qsizetype length = indexOfHeader(ContentLengthHeader, Qt::CaseInsensitive);
        if (lastPart) {
            // One length header only, whatever case the handler used.
            if (length >= 0)
                headerList.remove(length);
            tDecimalBuffer buffer;
            setHeader(ContentLengthHeader, formatDecimal(data.size(), buffer).toByteArray());
        } else if (length < 0) {
            qsizetype connection = indexOfHeader(ConnectionHeader, Qt::CaseSensitive);
            if (connection < 0)
                connection = indexOfHeader(LowerConnectionHeader, Qt::CaseSensitive);
            if (connection < 0 || headerList.at(connection).value.compare("close", Qt::CaseInsensitive) != 0) {
                setHeader(TransferEncodingHeader, QByteArrayLiteral("chunked"));
                chunked = true;
            }
        }
        headSent = true;
        const QByteArray block = headerBlock();
        // A small unchunked body travels in the same segment as its head.
        if (!chunked && !headOnly && data.size() <= MaxQueuedBytes) {
            sendBytes({block, data});
            return finishPart(lastPart);
        }
        sendBytes({block});
    }
    if (!data.isEmpty() && !headOnly) {
        if (chunked)
            sendBytes({QByteArray::number(data.size(), 16) + "\r\n", data, "\r\n"});
        else
            sendBytes({data});
    }
    return finishPart(lastPart);
}

bool HttpResponseWriter::finishPart(bool lastPart)
{
    if (lastPart) {
        if (chunked && !headOnly)
            sendBytes({"0\r\n\r\n"});
        if (!direct || socket->bytesToWrite() > 0)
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

bool HttpResponseWriter::sendBytes(std::initializer_list<QByteArrayView> parts)
{
    Q_ASSERT(parts.size() <= size_t(MaxParts));
    if (failed || socket->state() != QAbstractSocket::ConnectedState || (cancel && cancel->load())) {
        failed = true;
        return false;
    }
    // While Qt holds nothing back for a plain socket, the bytes go to the
    // system at once: no copy into the socket's buffer, no write notifier.
    qint64 skip = 0;
    if (direct && socket->bytesToWrite() == 0) {
        skip = sendDirect(socket->socketDescriptor(), parts.begin(), int(parts.size()));
        if (skip < 0) {
            failed = true;
            return false;
        }
    }
    // What the system did not take yet is queued in the socket, in order.
    bool queued = false;
    for (const QByteArrayView &part : parts) {
        if (skip >= part.size()) {
            skip -= part.size();
            continue;
        }
        const qint64 rest = part.size() - skip;
        if (socket->write(part.data() + skip, rest) != rest) {
            failed = true;
            return false;
        }
        skip = 0;
        queued = true;
    }
    if (queued && !waitUntilQueuedAtMost(socket, MaxQueuedBytes, stallTimeout, cancel))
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
        const int slice = int(qMin<qint64>(WaitSliceMs, qMax<qint64>(1, stall.remainingTime())));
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
