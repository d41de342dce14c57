/*
 * Serves exactly one HTTP request on a plain or TLS socket and then closes. For TLS, it waits for
 * the handshake and lets the device accept or refuse the peer certificate. The RequestReader
 * collects the request across reads, and the completed request goes to the device's receive(). The
 * device's Reply picks how the answer goes out: written at once, cut off, chunked, streamed from a
 * file, or paced piece by piece, possibly without end. Streaming is driven by pump() on every
 * bytesWritten, and finish() closes the connection, whose disconnected signal then deletes the
 * object.
 */
#include "fakedeviceconnection.h"

#include <QFile>
#include <QSslSocket>
#include <QTimer>

namespace fake {

namespace {
const QByteArray CrLf("\r\n");

// Unlisted codes get the generic word "Status", so the status line always has a reason phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Builds one HTTP/1.1 chunk: hex size, CRLF, data, CRLF; a 26-byte piece starts with "1a\r\n".
QByteArray chunk(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + CrLf + bytes + CrLf;
}
}

FakeDeviceConnection::FakeDeviceConnection(FakeDevice *device, QTcpSocket *socket, bool tls)
    : QObject(device)
    , m_device(device)
    , m_socket(socket)
    , m_tls(tls)
    , m_ready(!tls)
{
    // Reparenting ties the socket's lifetime to this connection.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &FakeDeviceConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &FakeDeviceConnection::onDisconnected);
    connect(socket, &QTcpSocket::bytesWritten, this, &FakeDeviceConnection::pump);
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        connect(ssl, &QSslSocket::encrypted, this, &FakeDeviceConnection::onEncrypted);
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &FakeDeviceConnection::pump);
        // The handshake may have finished before these connects, in which case encrypted() would
        // never reach this object.
        if (ssl->isEncrypted())
            onEncrypted();
    }
    // Bytes buffered before the connects would otherwise wait for a later readyRead, so they are
    // read from the event loop once construction is done.
    if (m_ready && socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &FakeDeviceConnection::onReadyRead);
}

void FakeDeviceConnection::onEncrypted()
{
    auto *ssl = static_cast<QSslSocket *>(m_socket);
    // The certificate set found here is attached to the request later, so the device can tell
    // which client spoke.
    m_certSet = m_device->certificateSet(ssl->peerCertificate());
    if (!m_device->accepts(m_certSet)) {
        // A refused peer learns nothing: no answer, just the end.
        m_handled = true;
        m_socket->disconnectFromHost();
        return;
    }
    m_ready = true;
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

void FakeDeviceConnection::onReadyRead()
{
    if (!m_ready || m_handled) {
        if (m_handled && m_socket->bytesAvailable() > 0)
            m_socket->readAll();    // nothing more is read once the request is in
        return;
    }
    // All buffered bytes go to the reader each time; it keeps state between calls until the
    // request is complete or has failed.
    const RequestReader::State state = m_reader.feed(m_socket->readAll());
    if (state == RequestReader::Failed) {
        m_handled = true;
        send(Reply::withStatus(m_reader.failureStatus(), m_reader.failure().toUtf8()));
        return;
    }
    // 100 Continue is sent at most once, and only while the body is still awaited and the client
    // asked for it.
    if (state == RequestReader::ReadingBody && !m_continued
        && m_reader.request().header("Expect").toLower() == "100-continue") {
        m_continued = true;
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (state != RequestReader::Complete)
        return;
    // Set before receive(), so any bytes arriving after the request are discarded unread.
    m_handled = true;
    Request request = m_reader.takeRequest();
    request.tls = m_tls;
    request.clientCertSet = m_certSet;
    const Reply reply = m_device->receive(request);
    if (reply.delayMs > 0) {
        // While the delayed answer waits, onDisconnected must not delete this object, because the
        // timer lambda uses it; the reply is captured by value.
        m_answerPending = true;
        QTimer::singleShot(reply.delayMs, this, [this, reply] {
            m_answerPending = false;
            send(reply);
        });
        return;
    }
    send(reply);
}

void FakeDeviceConnection::onDisconnected()
{
    // If the peer left during a delay, the later send() sees an unconnected socket and finish()
    // deletes the object then.
    if (!m_answerPending)
        deleteLater();
}

void FakeDeviceConnection::send(const Reply &reply)
{
    // The peer is already gone, so nothing is written and only cleanup remains.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    switch (reply.mode) {
    case Reply::NoAnswer:
        // Nothing is written and nothing is closed; the connection stays open until the peer hangs
        // up.
        return;
    case Reply::CloseAtOnce:
        finish();
        return;
    case Reply::Normal:
    case Reply::CloseMidBody:
    case Reply::Chunked:
    case Reply::Paced:
    case Reply::Endless:
        break;
    }

    qint64 size = reply.body.size();
    // A file body replaces reply.body for the length. If the file cannot be opened, a plain 404 is
    // sent instead; that reply has no file path, so this branch is not entered again.
    if (!reply.filePath.isEmpty()) {
        m_stream = new QFile(reply.filePath, this);
        if (!m_stream->open(QIODevice::ReadOnly)) {
            delete m_stream;
            m_stream = nullptr;
            send(Reply::withStatus(404, "not found"));
            return;
        }
        size = m_stream->size();
    }
    QList<QPair<QByteArray, QByteArray>> defaults{{"Content-Type", "text/plain"}, {"Connection", "close"}};
    // Endless bodies get neither Content-Length nor chunking, so their end is only the close.
    // CloseMidBody still announces the full length.
    m_chunked = reply.mode == Reply::Chunked;
    if (m_chunked)
        defaults.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    else if (reply.mode != Reply::Endless)
        defaults.append({"Content-Length", QByteArray::number(size)});
    writeHead(reply.status, defaults, reply.headers);

    if (reply.mode == Reply::Paced || reply.mode == Reply::Endless) {
        startPaced(reply);
        return;
    }

    if (reply.mode == Reply::CloseMidBody) {
        if (m_stream) {
            // Half is sent and then the connection closes, so a 10-byte body announces 10 bytes
            // but delivers 5.
            m_streamLeft = size / 2;
            pump();
            return;
        }
        m_socket->write(reply.body.left(reply.body.size() / 2));
        finish();
        return;
    }
    if (m_stream) {
        m_streamLeft = size;
        pump();
        return;
    }
    if (m_chunked) {
        // Two chunks, so that a reader really has to join them.
        const qsizetype half = reply.body.size() / 2;
        if (half > 0)
            m_socket->write(chunk(reply.body.left(half)));
        if (reply.body.size() - half > 0)
            m_socket->write(chunk(reply.body.mid(half)));
        m_socket->write("0\r\n\r\n");
    } else {
        m_socket->write(reply.body);
    }
    finish();
}

// Scripted headers replace defaults of the same name, compared case-insensitively. A scripted
// header with an empty value is dropped, so {"content-type", ""} removes the default Content-Type.
// Connection headers are ignored in both roles.
void FakeDeviceConnection::writeHead(int status, const QList<QPair<QByteArray, QByteArray>> &defaults,
                                     const QList<QPair<QByteArray, QByteArray>> &extra)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + CrLf;
    // "Connection: close" stays whatever a script says: one request per connection.
    auto scripted = [](const QByteArray &name) { return name.compare("Connection", Qt::CaseInsensitive) != 0; };
    auto overridden = [&extra, &scripted](const QByteArray &name) {
        for (const auto &h : extra) {
            if (scripted(h.first) && h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    for (const auto &h : defaults) {
        if (!overridden(h.first))
            head += h.first + ": " + h.second + CrLf;
    }
    for (const auto &h : extra) {
        if (!h.second.isEmpty() && scripted(h.first))
            head += h.first + ": " + h.second + CrLf;
    }
    m_socket->write(head + CrLf);
}

qint64 FakeDeviceConnection::unsent() const
{
    // Counts the plain write buffer plus, for TLS, the encrypted bytes still queued, so flow
    // control also holds over TLS.
    qint64 n = m_socket->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
        n += ssl->encryptedBytesToWrite();
    return n;
}

void FakeDeviceConnection::startPaced(const Reply &reply)
{
    m_paced = reply.body;
    m_pacedPos = 0;
    // -1 marks an endless body that wraps around forever; otherwise the count is the body size.
    m_pacedLeft = reply.mode == Reply::Endless ? -1 : reply.body.size();
    m_pieceBytes = qMax(1, reply.pieceBytes);
    // An empty body has nothing to repeat, so the connection ends instead of looping on empty
    // pieces.
    if (m_paced.isEmpty()) {
        m_pacedLeft = 0;
        finish();
        return;
    }
    // With an interval, each timer tick writes one piece; without one, pump() writes as fast as
    // the peer drains the socket.
    if (reply.pieceIntervalMs > 0) {
        m_pace = new QTimer(this);
        connect(m_pace, &QTimer::timeout, this, &FakeDeviceConnection::onPaceTick);
        m_pace->start(reply.pieceIntervalMs);
        return;
    }
    pump();
}

// One piece of the paced body; false once nothing is left to send.
bool FakeDeviceConnection::writePiece()
{
    QByteArray piece;
    // Fills one piece, wrapping round the body. With body "abc", 5-byte pieces and an endless
    // reply, the first piece is "abcab" and the position ends at 2. For a finite reply, the last
    // piece is shorter.
    while (piece.size() < m_pieceBytes && m_pacedLeft != 0) {
        qint64 n = qMin<qint64>(m_pieceBytes - piece.size(), m_paced.size() - m_pacedPos);
        if (m_pacedLeft > 0)
            n = qMin(n, m_pacedLeft);
        piece += m_paced.mid(m_pacedPos, n);
        m_pacedPos = (m_pacedPos + n) % m_paced.size();
        if (m_pacedLeft > 0)
            m_pacedLeft -= n;
    }
    m_socket->write(piece);
    return m_pacedLeft != 0;
}

void FakeDeviceConnection::onPaceTick()
{
    // The timer stops once the peer is gone or the last piece is written.
    if (m_socket->state() != QAbstractSocket::ConnectedState || !writePiece()) {
        m_pace->stop();
        finish();
    }
}

void FakeDeviceConnection::pump()
{
    // Covers paced bodies without a timer. The m_pacedLeft and m_paced checks make this branch a
    // no-op once that body is done.
    if (!m_stream && m_pacedLeft != 0 && !m_pace && !m_paced.isEmpty()) {
        // Unpaced: as fast as the peer reads, never more than a chunk ahead.
        while (m_socket->state() == QAbstractSocket::ConnectedState && unsent() < StreamChunk) {
            if (!writePiece()) {
                finish();
                return;
            }
        }
        return;
    }
    if (!m_stream)
        return;
    // Reads at most StreamChunk per step and stops while that much is still unsent; the next
    // bytesWritten resumes it.
    while (m_streamLeft > 0 && unsent() < StreamChunk) {
        const QByteArray piece = m_stream->read(qMin(StreamChunk, m_streamLeft));
        if (piece.isEmpty()) {
            m_streamLeft = 0;   // the file shrank: the peer sees a short body
            break;
        }
        m_streamLeft -= piece.size();
        m_socket->write(m_chunked ? chunk(piece) : piece);
    }
    // More of the file remains; a later bytesWritten signal continues from here.
    if (m_streamLeft > 0)
        return;
    if (m_chunked)
        m_socket->write("0\r\n\r\n");
    delete m_stream;
    m_stream = nullptr;
    finish();
}

void FakeDeviceConnection::finish()
{
    // An unconnected socket emits no further disconnected signal, so the object must delete itself
    // directly.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    // Flushes what is queued, then closes; disconnected() ends this object.
    m_socket->disconnectFromHost();
}

} // namespace fake
