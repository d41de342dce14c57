#ifndef HTTPCONNECTIONHANDLER_H
#define HTTPCONNECTIONHANDLER_H

#include <QAbstractSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "httpserversettings.h"

class QSslConfiguration;
class QTcpSocket;

namespace kelvrast {

class HttpRequest;
class HttpRequestHandler;

// The socket descriptor type carried by the queued hand-over of a connection.
typedef qintptr tSocketDescriptor;

// Serves one connection after another in a thread of its own.
class HttpConnectionHandler : public QThread
{
    Q_OBJECT
public:
    HttpConnectionHandler(const HttpServerSettings &settings, HttpRequestHandler *requestHandler,
                          const QSslConfiguration *sslConfiguration);
    ~HttpConnectionHandler() override;

    // Pool
    bool isBusy() const { return busy.load(); }
    void markBusy() { busy.store(true); }

public slots:
    void handleConnection(tSocketDescriptor socketDescriptor);

private slots:
    void readTimeout();
    void read();
    void disconnected();
    void error(QAbstractSocket::SocketError socketError);

protected:
    void run() override;

private:
    void makeSocket();
    void closeConnection();
    void serveRequest();

    // Shared, read only
    HttpServerSettings settings;
    HttpRequestHandler *requestHandler;
    const QSslConfiguration *sslConfiguration;

    // Connection, used in the handler's thread only
    QTcpSocket *socket = nullptr;
    QTimer readTimer;
    std::unique_ptr<HttpRequest> currentRequest;
    bool closing = false;
    bool reading = false;

    // Shared with the pool
    std::atomic<bool> busy{false};
    std::atomic<bool> stopping{false};
};

} // namespace kelvrast

#endif // HTTPCONNECTIONHANDLER_H
