#include "httpconnectionhandlerpool.h"

#include <QFile>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include "httpconnectionhandler.h"
#include "httplog.h"

namespace kelvrast {

HttpConnectionHandlerPool::HttpConnectionHandlerPool(const HttpServerSettings &settings,
                                                     HttpRequestHandler *requestHandler)
    : settings(settings),
      requestHandler(requestHandler)
{
    loadSslSettings();
    cleanupTimer.start(settings.cleanupInterval);
    connect(&cleanupTimer, &QTimer::timeout, this, &HttpConnectionHandlerPool::cleanup);
}

HttpConnectionHandlerPool::~HttpConnectionHandlerPool()
{
    cleanupTimer.stop();
    // Each deletion ends the handler's thread and waits for it.
    qDeleteAll(pool);
    pool.clear();
    sslConfiguration.reset();
    qCDebug(lcHttpServer, "HttpConnectionHandlerPool (%p): destroyed", static_cast<void *>(this));
}

int HttpConnectionHandlerPool::size() const
{
    QMutexLocker locker(&mutex);
    return int(pool.size());
}

HttpConnectionHandler *HttpConnectionHandlerPool::takeFreeHandler()
{
    QMutexLocker locker(&mutex);
    for (HttpConnectionHandler *handler : std::as_const(pool)) {
        if (!handler->isBusy()) {
            handler->markBusy();
            return handler;
        }
    }
    if (pool.size() < settings.maxThreads) {
        auto *handler = new HttpConnectionHandler(settings, requestHandler, sslConfiguration.get());
        handler->markBusy();
        pool.append(handler);
        return handler;
    }
    return nullptr;
}

void HttpConnectionHandlerPool::cleanup()
{
    const int maxIdleHandlers = settings.minThreads;
    QMutexLocker locker(&mutex);
    int idleCounter = 0;
    for (qsizetype i = 0; i < pool.size(); ++i) {
        HttpConnectionHandler *handler = pool.at(i);
        if (handler->isBusy())
            continue;
        if (++idleCounter > maxIdleHandlers) {
            delete handler;
            pool.removeAt(i);
            qCDebug(lcHttpServer, "HttpConnectionHandlerPool: Removed connection handler (%p), pool size is now %i",
                    static_cast<void *>(handler), int(pool.size()));
            break;
        }
    }
}

void HttpConnectionHandlerPool::loadSslSettings()
{
    if (settings.sslKeyFile.isEmpty() || settings.sslCertFile.isEmpty())
        return;

    QFile certFile(settings.sslCertFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        qCCritical(lcHttpServer, "HttpConnectionHandlerPool: cannot open sslCertFile %s", qPrintable(settings.sslCertFile));
        return;
    }
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    certFile.close();

    QFile keyFile(settings.sslKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        qCCritical(lcHttpServer, "HttpConnectionHandlerPool: cannot open sslKeyFile %s", qPrintable(settings.sslKeyFile));
        return;
    }
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
    keyFile.close();

    // A server that claims TLS with an empty certificate would fail every handshake.
    if (certificate.isNull()) {
        qCCritical(lcHttpServer, "HttpConnectionHandlerPool: sslCertFile %s holds no PEM certificate",
                   qPrintable(settings.sslCertFile));
        return;
    }
    if (key.isNull()) {
        qCCritical(lcHttpServer, "HttpConnectionHandlerPool: sslKeyFile %s holds no unencrypted RSA private key",
                   qPrintable(settings.sslKeyFile));
        return;
    }

    sslConfiguration = std::make_unique<QSslConfiguration>();
    sslConfiguration->setLocalCertificate(certificate);
    sslConfiguration->setPrivateKey(key);
    sslConfiguration->setPeerVerifyMode(QSslSocket::VerifyNone);
    sslConfiguration->setProtocol(QSsl::SecureProtocols);
    qCDebug(lcHttpServer, "HttpConnectionHandlerPool: SSL settings loaded");
}

} // namespace kelvrast
