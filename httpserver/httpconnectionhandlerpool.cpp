/*
 * Keeps a list of connection handlers that grows on demand up to settings.maxThreads and shrinks
 * on a timer toward settings.minThreads idle ones. takeFreeHandler, size and cleanup all work on
 * the list under one mutex, so the listener's thread and the timer's slot cannot change it at the
 * same time. When both a key file and a certificate file are named, a TLS configuration is built
 * once in the constructor and passed to each handler created afterwards. If loading fails, no
 * configuration is built and handlers receive a null pointer.
 */
#include "httpconnectionhandlerpool.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include "httpconnectionhandler.h"
#include "httplog.h"

namespace kelvrast {

namespace {

// A device never ends and a FIFO blocks the open (in the thread that starts
// the server), so only regular files of a bounded size are read.
QByteArray readSslFile(const QString &fileName, QString *reason)
{
    reason->clear();
    const QFileInfo info(fileName);
    // A missing file passes this check and then fails at open, whose error text becomes the
    // reason.
    if (info.exists() && !info.isFile()) {
        *reason = QStringLiteral("not a regular file");
        return QByteArray();
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return QByteArray();
    }
    // Asking for one byte over the limit tells an oversized file from one of exactly the limit:
    // with 1048576 allowed, getting 1048577 bytes means the file is too large.
    QByteArray content = file.read(HttpConnectionHandlerPool::MaxSslFileBytes + 1);
    if (content.size() > HttpConnectionHandlerPool::MaxSslFileBytes) {
        // The bytes already read are overwritten before being dropped, as the key text is below.
        content.fill('\0');
        *reason = QStringLiteral("larger than %1 bytes").arg(HttpConnectionHandlerPool::MaxSslFileBytes);
        return QByteArray();
    }
    return content;
}

} // namespace

HttpConnectionHandlerPool::HttpConnectionHandlerPool(const HttpServerSettings &settings,
                                                     HttpRequestHandler *requestHandler)
    : settings(settings)
    , requestHandler(requestHandler)
{
    // SSL is loaded before any handler can exist, since each handler takes the configuration
    // pointer when it is created.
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
    // An idle handler is marked busy before the mutex is released, so two concurrent callers
    // cannot both receive it.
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
    // Null means every handler is busy and the pool already holds maxThreads; the caller must
    // refuse the connection.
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
        // The first minThreads idle handlers are kept; the next idle one is deleted and the loop
        // stops, so one tick removes at most one handler. With minThreads 1 and three idle
        // handlers, it takes two ticks to remove the two extra ones.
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

    QString reason;
    const QByteArray certPem = readSslFile(settings.sslCertFile, &reason);
    if (!reason.isEmpty()) {
        qCCritical(lcHttpServer, "HttpConnectionHandlerPool: cannot open sslCertFile %s (%s)",
                   qPrintable(settings.sslCertFile), qPrintable(reason));
        return;
    }
    const QSslCertificate certificate(certPem, QSsl::Pem);

    QByteArray keyPem = readSslFile(settings.sslKeyFile, &reason);
    if (!reason.isEmpty()) {
        qCCritical(lcHttpServer, "HttpConnectionHandlerPool: cannot open sslKeyFile %s (%s)",
                   qPrintable(settings.sslKeyFile), qPrintable(reason));
        return;
    }
    // With the RSA type and an empty pass phrase, only an unencrypted RSA key in PEM loads; the
    // raw text is then overwritten so this buffer keeps no copy of the key.
    const QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
    keyPem.fill('\0');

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
    // Clients are not asked for certificates.
    sslConfiguration->setPeerVerifyMode(QSslSocket::VerifyNone);
    sslConfiguration->setProtocol(QSsl::SecureProtocols);
    qCDebug(lcHttpServer, "HttpConnectionHandlerPool: SSL settings loaded");
}

} // namespace kelvrast
