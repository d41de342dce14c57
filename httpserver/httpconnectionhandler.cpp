#include "httpconnectionhandler.h"

#include <QScopedValueRollback>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "httplog.h"
#include "httprequest.h"
#include "httprequesthandler.h"
#include "httpresponsewriter.h"

namespace kelvrast {

namespace {

// As the request stores it (lower case), so looking it up copies nothing.
const QByteArray RequestConnectionHeader = QByteArrayLiteral("connection");

constexpr char EntityTooLargeReply[] = "HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n";

void shutdownSending(tSocketDescriptor descriptor)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}

} // namespace

HttpConnectionHandler::HttpConnectionHandler(const HttpServerSettings &settings, HttpRequestHandler *requestHandler,
                                             const QSslConfiguration *sslConfiguration)
    : settings(settings)
    , requestHandler(requestHandler)
    , sslConfiguration(sslConfiguration)
{
    makeSocket();
    moveToThread(this);
    socket->moveToThread(this);
    readTimer.moveToThread(this);
    readTimer.setSingleShot(true);
    connect(&readTimer, &QTimer::timeout, this, &HttpConnectionHandler::readTimeout);

    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): constructed", static_cast<void *>(this));
    start();
}

HttpConnectionHandler::~HttpConnectionHandler()
{
    // Lets a reply that is waiting for a slow peer give up at once.
    stopping.store(true);
    quit();
    wait();
    const tSocketDescriptor left = pendingDescriptor.exchange(NoDescriptor);
    if (left != NoDescriptor)
        closeDescriptor(left);
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): destroyed", static_cast<void *>(this));
}

void HttpConnectionHandler::makeSocket()
{
    if (sslConfiguration) {
        auto *sslSocket = new QSslSocket;
        sslSocket->setSslConfiguration(*sslConfiguration);
        socket = sslSocket;
        qCDebug(lcHttpServer, "HttpConnectionHandler (%p): SSL is enabled", static_cast<void *>(this));
    } else {
        socket = new QTcpSocket;
    }
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnectionHandler::read);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnectionHandler::disconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpConnectionHandler::error);
}

void HttpConnectionHandler::run()
{
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): thread started", static_cast<void *>(this));
    try {
        exec();
    } catch (...) {
        qCCritical(lcHttpServer, "HttpConnectionHandler (%p): an uncatched exception occured in the thread",
                   static_cast<void *>(this));
    }
    socket->close();
    delete socket;
    socket = nullptr;
    readTimer.stop();
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): thread stopped", static_cast<void *>(this));
}

void HttpConnectionHandler::closeDescriptor(tSocketDescriptor descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}

void HttpConnectionHandler::handOver(tSocketDescriptor socketDescriptor)
{
    pendingDescriptor.store(socketDescriptor);
    QMetaObject::invokeMethod(this, "handleConnection", Qt::QueuedConnection,
                              Q_ARG(tSocketDescriptor, socketDescriptor));
}

void HttpConnectionHandler::handleConnection(tSocketDescriptor socketDescriptor)
{
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): handle new connection", static_cast<void *>(this));
    pendingDescriptor.store(NoDescriptor);
    busy.store(true);
    closing = false;
    currentRequest.reset();
    if (sslConfiguration) {
        // A QSslSocket stays in encrypted mode after its session; only a new one can start over.
        delete socket;
        makeSocket();
    } else {
        socket->abort();
    }

    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qCCritical(lcHttpServer, "HttpConnectionHandler (%p): cannot initialize socket: %s",
                   static_cast<void *>(this), qPrintable(socket->errorString()));
        closeDescriptor(socketDescriptor);
        busy.store(false);
        return;
    }
    // Replies go out in several writes (head, body); Nagle's algorithm would
    // hold each last segment back until the peer's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (sslConfiguration) {
        qCDebug(lcHttpServer, "HttpConnectionHandler (%p): Starting encryption", static_cast<void *>(this));
        static_cast<QSslSocket *>(socket)->startServerEncryption();
    }
    awaitRequest();
}

// The next request may begin: it must arrive within the read time-out and be
// complete by the request deadline. One clock reading serves both.
void HttpConnectionHandler::awaitRequest()
{
    const QDeadlineTimer now = QDeadlineTimer::current();
    requestDeadline = now + qint64(settings.readTimeout) * RequestTimeouts;
    armReadTimer(now + settings.readTimeout);
}

// The read time-out moves on with every request. Restarting a QTimer costs two
// trips through the event dispatcher, so the timer only moves when it would
// fire too late; firing early it waits for the rest (readTimeout()).
void HttpConnectionHandler::armReadTimer(QDeadlineTimer deadline)
{
    readDeadline = deadline;
    if (!readTimer.isActive() || readDeadline < readTimerDue) {
        readTimerDue = readDeadline;
        readTimer.start(int(qMax<qint64>(0, readDeadline.remainingTime())));
    }
}

void HttpConnectionHandler::disarmReadTimer()
{
    readDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
}

// Restarts the read time-out for a request whose body is arriving, but never
// past the request's deadline, so a peer trickling its body is still dropped.
void HttpConnectionHandler::armBodyReadTimer()
{
    armReadTimer(qMin(requestDeadline, QDeadlineTimer(settings.readTimeout)));
}

void HttpConnectionHandler::read()
{
    // Waiting for a slow peer inside a reply may deliver readyRead again; the
    // outer call picks those bytes up when the reply is done.
    if (reading)
        return;
    QScopedValueRollback<bool> guard(reading, true);

    while (socket->bytesAvailable() > 0) {
        if (closing || socket->state() != QAbstractSocket::ConnectedState) {
            socket->readAll();
            return;
        }
        if (!currentRequest)
            currentRequest.emplace(settings);
        while (socket->bytesAvailable() > 0 && currentRequest->parseState() != HttpRequest::Complete
               && currentRequest->parseState() != HttpRequest::Aborted) {
            currentRequest->readFrom(socket);
            if (currentRequest->parseState() == HttpRequest::ReadingBody)
                armBodyReadTimer();
        }
        if (currentRequest->parseState() == HttpRequest::Aborted) {
            currentRequest.reset();
            refuseRequest();
            return;
        }
        if (currentRequest->parseState() != HttpRequest::Complete)
            continue;
        serveRequest();
    }
}

void HttpConnectionHandler::serveRequest()
{
    disarmReadTimer();
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): received request", static_cast<void *>(this));
    HttpRequest &request = *currentRequest;
    HttpResponseWriter response(socket);
    response.setStallTimeout(settings.readTimeout);
    response.setCancelFlag(&stopping);
    response.setHeadOnly(request.method() == "HEAD");

    bool closeAfterReply = request.header(RequestConnectionHeader).compare("close", Qt::CaseInsensitive) == 0
                           || request.version().compare("HTTP/1.0", Qt::CaseInsensitive) == 0;
    if (closeAfterReply)
        response.setHeader(HttpResponseWriter::ConnectionHeader, QByteArrayLiteral("close"));

    try {
        requestHandler->service(request, response);
    } catch (...) {
        qCCritical(lcHttpServer, "HttpConnectionHandler (%p): An uncatched exception occured in the request handler",
                   static_cast<void *>(this));
    }
    if (!response.lastPartSent())
        response.write(QByteArray(), true);
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): finished request", static_cast<void *>(this));
    currentRequest.reset();

    if (response.isBroken()) {
        // The peer cannot tell where this reply ends; only dropping the connection is honest.
        closing = true;
        socket->abort();
        return;
    }
    if (!closeAfterReply) {
        const QByteArray connection = response.header(HttpResponseWriter::ConnectionHeader);
        const QByteArray transferEncoding = response.header(HttpResponseWriter::TransferEncodingHeader);
        closeAfterReply = connection.compare("close", Qt::CaseInsensitive) == 0
                          || (!response.hasHeader(HttpResponseWriter::ContentLengthHeader)
                              && transferEncoding.compare("chunked", Qt::CaseInsensitive) != 0);
    }
    if (closeAfterReply) {
        closeConnection();
    } else if (socket->state() == QAbstractSocket::ConnectedState) {
        awaitRequest();
    }
}

// Closing while the rejected request is still arriving would make the system
// reset the connection and the peer lose the reply. So only the sending side
// is shut; the rest is read and discarded until the peer closes or the read
// time-out ends it.
void HttpConnectionHandler::refuseRequest()
{
    closing = true;
    socket->write(EntityTooLargeReply);
    if (HttpResponseWriter::waitUntilQueuedAtMost(socket, 0, settings.readTimeout, &stopping))
        shutdownSending(socket->socketDescriptor());
    else
        socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        armReadTimer(QDeadlineTimer(settings.readTimeout));
}

// A reused socket that was aborted while unconnected drops whatever is still
// queued when it disconnects, so the reply is handed to the system first; the
// wait gives up on a peer that stops reading.
void HttpConnectionHandler::closeConnection()
{
    closing = true;
    HttpResponseWriter::waitUntilQueuedAtMost(socket, 0, settings.readTimeout, &stopping);
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        armReadTimer(QDeadlineTimer(settings.readTimeout));
}

void HttpConnectionHandler::readTimeout()
{
    if (readDeadline.isForever())
        return;
    if (!readDeadline.hasExpired()) {
        readTimerDue = readDeadline;
        readTimer.start(int(readDeadline.remainingTime()));
        return;
    }
    if (closing) {
        socket->abort();
        return;
    }
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): read timeout occured", static_cast<void *>(this));
    currentRequest.reset();
    closeConnection();
}

void HttpConnectionHandler::disconnected()
{
    qCDebug(lcHttpServer, "HttpConnectionHandler (%p): disconnected", static_cast<void *>(this));
    // An upload cut off by the peer leaves no temporary file behind. A reset
    // peer is reported inside a reply's wait to write too; the request then
    // stays until the handler is done with it, and is ended after its reply.
    if (!reading)
        currentRequest.reset();
    socket->close();
    readTimer.stop();
    disarmReadTimer();
    busy.store(false);
}

void HttpConnectionHandler::error(QAbstractSocket::SocketError socketError)
{
    qCDebug(lcHttpServer, "socket error %d", int(socketError));
}

} // namespace kelvrast
