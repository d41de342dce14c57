#ifndef HTTPLISTENER_H
#define HTTPLISTENER_H

#include <QTcpServer>

#include "httpconnectionhandler.h"
#include "httpserversettings.h"

class QSettings;

namespace kelvrast {

class HttpConnectionHandlerPool;
class HttpRequestHandler;

// Accepts connections and hands each to an idle handler thread of its pool.
class HttpListener : public QTcpServer
{
    Q_OBJECT
public:
    // How long a refused connection may take to send its request before the
    // 503 reply is closed; reading it first keeps the reply readable.
    static constexpr int RejectLingerMs = 2000;

    // Reads the settings (group "docroot" entered) once and starts listening;
    // check isListening() afterwards.
    HttpListener(QSettings *settings, HttpRequestHandler *requestHandler, int port, QObject *parent = nullptr);
    HttpListener(const HttpServerSettings &settings, HttpRequestHandler *requestHandler, int port,
                 QObject *parent = nullptr);
    ~HttpListener() override;

    // Lifecycle
    void listen();
    // Stops listening and ends every handler thread; afterwards neither the
    // settings nor the request handler are used any more.
    void close();

    HttpConnectionHandlerPool *connectionPool() const { return pool; }

signals:
    void handleConnection(tSocketDescriptor socketDescriptor);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void rejectConnection(qintptr socketDescriptor);

    HttpServerSettings settings;
    HttpRequestHandler *requestHandler;
    HttpConnectionHandlerPool *pool = nullptr;
    int port;
};

} // namespace kelvrast

#endif // HTTPLISTENER_H
