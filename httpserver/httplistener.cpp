/*
 * Listens on the configured host and port and passes each accepted socket to a handler taken from
 * its pool; when none is free, the connection gets a 503 reply instead. The pool is created by
 * listen() and deleted by close(), so after close() incoming connections are refused until
 * listen() runs again.
 */
#include "httplistener.h"

#include <QSettings>
#include <QTcpSocket>
#include <QTimer>
#include <limits>
#include <memory>

#include "httpconnectionhandlerpool.h"
#include "httplog.h"

namespace kelvrast {

namespace {
constexpr char TooManyConnectionsReply[] =
    "HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n";
}

// A null QSettings gives the default settings.
HttpListener::HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, int port, QObject *parent)
    : HttpListener(settings ? HttpServerSettings::fromSettings(*settings) : HttpServerSettings(), requestHandler, port,
          parent)
{
}

HttpListener::HttpListener(const HttpServerSettings &settings, HttpRequestHandler *requestHandler, int port,
                           QObject *parent)
    : QTcpServer(parent)
    , settings(settings)
    , requestHandler(requestHandler)
    , port(port)
{
    // 0 lets the system choose (programs and tests); anything else outside a
    // port number would wrap silently in the conversion to quint16.
    if (port < 0 || port > std::numeric_limits<quint16>::max()) {
        qCWarning(lcHttpServer, "HttpListener: port %i is outside 1-65535; using %i", port,
                  HttpServerSettings::DefaultPort);
        this->port = HttpServerSettings::DefaultPort;
    }
    // The descriptor type must be registered to travel through queued signal connections between
    // threads.
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
    listen();
}

HttpListener::~HttpListener()
{
    close();
    qCDebug(lcHttpServer, "HttpListener: destroyed");
}

void HttpListener::listen()
{
    if (!pool)
        pool = new HttpConnectionHandlerPool(settings, requestHandler);
    // An empty host binds all interfaces.
    const QHostAddress address = settings.host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(settings.host);
    // Port 0 asks the system for a free port, and serverPort() then reports the one bound.
    QTcpServer::listen(address, quint16(port));
    if (isListening())
        qCDebug(lcHttpServer, "HttpListener: Listening on port %i", int(serverPort()));
    else
        qCCritical(lcHttpServer, "HttpListener: Cannot bind on port %i: %s", port, qPrintable(errorString()));
}

void HttpListener::close()
{
    QTcpServer::close();
    qCDebug(lcHttpServer, "HttpListener: closed");
    delete pool;
    pool = nullptr;
}

void HttpListener::incomingConnection(qintptr socketDescriptor)
{
    HttpConnectionHandler *handler = pool ? pool->takeFreeHandler() : nullptr;
    if (handler) {
        handler->handOver(socketDescriptor);
        return;
    }
    qCDebug(lcHttpServer, "HttpListener: Too many incoming connections");
    rejectConnection(socketDescriptor);
}

// Closing a socket whose request is still unread makes the peer's stack reset
// the connection and drop the reply, so the request is read and discarded first.
void HttpListener::rejectConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        // A failed set-up leaves the descriptor open and still ours.
        delete socket;
        HttpConnectionHandler::closeDescriptor(socketDescriptor);
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto seen = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [socket, seen] {
        *seen += socket->readAll();
        if (seen->contains("\r\n\r\n"))
            socket->disconnectFromHost();
        else
            *seen = seen->right(3);
    });
    socket->write(TooManyConnectionsReply);
    // Whichever comes first, the blank line or this timer, starts the disconnect; the disconnected
    // signal then deletes the socket.
    QTimer::singleShot(RejectLingerMs, socket, [socket] { socket->disconnectFromHost(); });
}

} // namespace kelvrast
