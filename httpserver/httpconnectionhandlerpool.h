#ifndef HTTPCONNECTIONHANDLERPOOL_H
#define HTTPCONNECTIONHANDLERPOOL_H

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <memory>

#include "httpserversettings.h"

class QSslConfiguration;

namespace kelvrast {

class HttpConnectionHandler;
class HttpRequestHandler;

// Handler threads, created on demand up to "maxThreads" and retired when idle.
class HttpConnectionHandlerPool : public QObject
{
    Q_OBJECT
public:
    // A certificate or key file is a few KiB; larger ones are not read.
    static constexpr qint64 MaxSslFileBytes = 1024 * 1024;

    HttpConnectionHandlerPool(const HttpServerSettings &settings, HttpRequestHandler *requestHandler);
    ~HttpConnectionHandlerPool() override;

    // Hand-over
    HttpConnectionHandler *takeFreeHandler();

    // Inspection
    int size() const;
    bool isSslEnabled() const { return sslConfiguration != nullptr; }

public slots:
    void cleanup();

private:
    void loadSslSettings();

    HttpServerSettings settings;
    HttpRequestHandler *requestHandler;
    QList<HttpConnectionHandler *> pool;
    QTimer cleanupTimer;
    mutable QMutex mutex;
    std::unique_ptr<QSslConfiguration> sslConfiguration;
};

} // namespace kelvrast

#endif // HTTPCONNECTIONHANDLERPOOL_H
