#ifndef HTTPCONNECTIONHANDLER_H
#define HTTPCONNECTIONHANDLER_H

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <optional>

#include "httprequest.h"
#include "httpserversettings.h"

class QSslConfiguration;
class QTcpSocket;

namespace kelvrast {

class HttpRequestHandler;

// The socket descriptor type carried by the queued hand-over of a connection.
typedef qintptr tSocketDescriptor;

// Serves one connection after another in a thread of its own.
class HttpConnectionHandler : public QThread
{
    Q_OBJECT
public:
    static constexpr tSocketDescriptor NoDescriptor = -1;
    // A request body may restart the read time-out, but the whole request
    // gets at most this many read time-outs.
    static constexpr int RequestTimeouts = 6;

    HttpConnectionHandler(const HttpServerSettings &settings, HttpRequestHandler *requestHandler,
                          const QSslConfiguration *sslConfiguration);
    ~HttpConnectionHandler() override;

    // Pool
    bool isBusy() const { return busy.load(); }
    void markBusy() { busy.store(true); }
    // Queues the connection for handleConnection; a descriptor still queued
    // when the handler ends is closed by the destructor.
    void handOver(tSocketDescriptor socketDescriptor);
    // For a descriptor that no socket took over; it would stay open for good.
    static void closeDescriptor(tSocketDescriptor descriptor);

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
    void refuseRequest();
    void awaitRequest();
    void armReadTimer(QDeadlineTimer deadline);
    void disarmReadTimer();
    void armBodyReadTimer();
    void serveRequest();

    // Shared, read only
    HttpServerSettings settings;
    HttpRequestHandler *requestHandler;
    const QSslConfiguration *sslConfiguration;

    // Connection, used in the handler's thread only
    QTcpSocket *socket = nullptr;
    QTimer readTimer;
    // When the connection times out (forever while a request is served), and
    // when readTimer fires; it may fire before the time-out and then waits on.
    QDeadlineTimer readDeadline{QDeadlineTimer::Forever};
    QDeadlineTimer readTimerDue;
    // A request, however it trickles in, must be complete by then.
    QDeadlineTimer requestDeadline;
    // Held in place: one request after another needs no allocation.
    std::optional<HttpRequest> currentRequest;
    bool closing = false;
    bool reading = false;

    // Shared with the pool
    std::atomic<bool> busy{false};
    std::atomic<bool> stopping{false};
    std::atomic<tSocketDescriptor> pendingDescriptor{NoDescriptor};
};

} // namespace kelvrast

#endif // HTTPCONNECTIONHANDLER_H
