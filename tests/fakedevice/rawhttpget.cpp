/*
 * Fetches one HTTP response from a loopback address without an HTTP library. loopbackHttpTarget()
 * checks and splits the URL. RawHttpGet connects, writes a GET that carries the target unchanged
 * and asks the server to close, then gathers bytes into m_received. After each read and on
 * disconnect, parseResponse() decides whether the response is complete: by chunked framing, by
 * Content-Length, or by the connection's end. Whichever comes first (a complete parse, a socket
 * error, the size cap or the timer) goes through finish(), which reports only once.
 */
#include "rawhttpget.h"

#include <QTcpSocket>
#include <QTimer>

namespace fake {

namespace {
const QByteArray HttpScheme("http://");
const QByteArray HeadEnd("\r\n\r\n");

// The value of a header in a response head, case-insensitive; empty if none.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    // Lines are split on '\n' only; trimmed() removes the '\r', and requiring colon > 0 skips
    // lines with no name.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// A chunked body once its last chunk has arrived; nullopt while incomplete,
// an error text in `error` when the framing is broken.
std::optional<QByteArray> dechunk(const QByteArray &data, QString *error)
{
    QByteArray body;
    qsizetype at = 0;
    for (;;) {
        // For "5\r\nhello\r\n0\r\n\r\n" the first size line gives 5 and the body "hello", and the
        // zero-size line then returns at once without waiting for trailers.
        const qsizetype lineEnd = data.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        // Chunk extensions after ';' are ignored, and the size is read as hexadecimal.
        const qint64 size = data.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            *error = QStringLiteral("broken chunk size line");
            // A broken size line returns an empty body rather than nullopt, so the caller treats
            // the response as finished with the error.
            return QByteArray();
        }
        at = lineEnd + 2;
        if (size == 0)
            return body;
        // Waits until the chunk data and the two bytes after it are present; those two bytes are
        // skipped, not checked.
        if (data.size() < at + size + 2)
            return std::nullopt;
        body += data.mid(at, size);
        at += size + 2;
    }
}
}

std::optional<FetchTarget> loopbackHttpTarget(const QByteArray &url, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<FetchTarget> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!url.startsWith(HttpScheme))
        return refuse(QStringLiteral("not an http:// URL"));
    // Every byte of the URL is checked, so a space or CR/LF cannot reach the request line written
    // later.
    for (const char c : url) {
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7F)
            return refuse(QStringLiteral("a blank, control or non-ASCII byte in the URL"));
    }
    const QByteArray rest = url.mid(HttpScheme.size());
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return refuse(QStringLiteral("no path"));
    const QByteArray authority = rest.left(slash);
    FetchTarget target;
    target.target = rest.mid(slash);
    QByteArray host = authority;
    const qsizetype colon = authority.indexOf(':');
    if (colon >= 0) {
        host = authority.left(colon);
        bool ok = false;
        const uint port = authority.mid(colon + 1).toUInt(&ok);
        // toUInt rejects signs and non-digits; 0 and anything above 65535 are refused as well.
        if (!ok || port == 0 || port > 65535)
            return refuse(QStringLiteral("bad port"));
        target.port = quint16(port);
    }
    const QHostAddress address(QString::fromLatin1(host));
    // Requiring the text to read back identical refuses names and any spelling of an IPv4 address
    // other than its canonical dotted form.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || address.toString() != QString::fromLatin1(host)
        || !address.isLoopback())
        return refuse(QStringLiteral("host %1 is no loopback IPv4 address").arg(QString::fromLatin1(host)));
    target.host = address;
    return target;
}

std::optional<FetchResult> parseResponse(const QByteArray &raw, bool closed)
{
    FetchResult result;
    const qsizetype headEnd = raw.indexOf(HeadEnd);
    // Without the blank line after the head, the result waits unless the peer has already closed.
    if (headEnd < 0) {
        if (!closed)
            return std::nullopt;
        result.error = QStringLiteral("connection closed before a response head");
        return result;
    }
    const QByteArray head = raw.left(headEnd);
    const QByteArray data = raw.mid(headEnd + HeadEnd.size());
    const qsizetype statusEnd = head.indexOf("\r\n");
    // "HTTP/1.1 200 OK" splits into three fields, and the second gives status 200; a non-numeric
    // status reads as 0.
    const QList<QByteArray> statusLine = (statusEnd < 0 ? head : head.left(statusEnd)).split(' ');
    if (statusLine.size() < 2 || !statusLine.at(0).startsWith("HTTP/1.")) {
        result.error = QStringLiteral("broken status line");
        return result;
    }
    result.status = statusLine.at(1).toInt();

    // Chunked framing is checked first, so it wins over any Content-Length in the same head.
    if (headerValue(head, "Transfer-Encoding").toLower().contains("chunked")) {
        QString error;
        const std::optional<QByteArray> body = dechunk(data, &error);
        if (!body && !closed)
            return std::nullopt;
        result.body = body.value_or(QByteArray());
        // A complete chunked body carries dechunk's error, which is empty unless the framing
        // broke; a close inside the chunks leaves the body empty.
        result.error = body ? error : QStringLiteral("connection closed inside the chunked body");
        return result;
    }
    const QByteArray length = headerValue(head, "Content-Length");
    if (!length.isEmpty()) {
        // A value that is not a number reads as 0, which makes the body empty.
        const qint64 size = length.toLongLong();
        if (data.size() < size) {
            if (!closed)
                return std::nullopt;
            result.error = QStringLiteral("connection closed after %1 of %2 bytes").arg(data.size()).arg(size);
        }
        // Bytes past the announced length are dropped.
        result.body = data.left(size);
        return result;
    }
    // With neither framing, the body runs to the end of the connection.
    if (!closed)
        return std::nullopt;
    result.body = data;
    return result;
}

RawHttpGet::RawHttpGet(const FetchTarget &target, std::function<void(const FetchResult &)> done, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_done(std::move(done))
    , m_socket(new QTcpSocket(this))
    , m_timer(new QTimer(this))
{
    connect(m_socket, &QTcpSocket::connected, this, &RawHttpGet::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &RawHttpGet::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &RawHttpGet::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is left to onDisconnected(), which still parses what arrived.
        if (error != QAbstractSocket::RemoteHostClosedError)
            fail(m_socket->errorString());
    });
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { fail(QStringLiteral("timed out")); });
    // The timeout covers the whole exchange, from the connection attempt to the last byte.
    m_timer->start(TimeoutMs);
    m_socket->connectToHost(target.host, target.port);
}

void RawHttpGet::onConnected()
{
    const QByteArray host = m_target.host.toString().toLatin1() + ':' + QByteArray::number(m_target.port);
    m_socket->write("GET " + m_target.target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
}

void RawHttpGet::onReadyRead()
{
    m_received += m_socket->readAll();
    // The cap is checked before parsing, so an endless body ends here instead of growing without
    // bound.
    if (m_received.size() > MaxResponseBytes) {
        fail(QStringLiteral("response larger than %1 bytes").arg(MaxResponseBytes));
        return;
    }
    if (const std::optional<FetchResult> result = parseResponse(m_received, false))
        finish(*result);
}

void RawHttpGet::onDisconnected()
{
    if (m_finished)
        return;
    // Takes any bytes still buffered when the disconnect arrives before the last readyRead.
    if (m_socket->bytesAvailable() > 0)
        m_received += m_socket->readAll();
    // With closed set, parseResponse() always returns a result, so a disconnect always finishes
    // the fetch.
    if (const std::optional<FetchResult> result = parseResponse(m_received, true))
        finish(*result);
}

void RawHttpGet::fail(const QString &error)
{
    FetchResult result;
    result.error = error;
    finish(result);
}

void RawHttpGet::finish(const FetchResult &result)
{
    if (m_finished)
        return;
    // The flag is set before abort(), so any disconnected or error signal it triggers finds the
    // fetch already finished.
    m_finished = true;
    m_timer->stop();
    m_socket->abort();
    // The callback may delete this object; nothing is touched after it.
    const auto done = std::move(m_done);
    done(result);
}

} // namespace fake
