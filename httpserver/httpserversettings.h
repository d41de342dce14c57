#ifndef HTTPSERVERSETTINGS_H
#define HTTPSERVERSETTINGS_H

#include <QString>

class QSettings;

namespace kelvrast {

// The server's settings of group "docroot", read once when the server starts
// so that handler threads never touch a QSettings object.
struct HttpServerSettings
{
    // Listener and pool
    QString host;
    int minThreads = 1;
    int maxThreads = 100;
    int cleanupInterval = 1000;
    QString sslKeyFile;
    QString sslCertFile;

    // Connections and requests
    int readTimeout = 10000;
    qint64 maxRequestSize = 16000;
    qint64 maxMultiPartSize = 1000000;

    // File controller
    QString path = QStringLiteral(".");
    QString encoding = QStringLiteral("UTF-8");
    int maxAge = 60000;
    qint64 maxCachedFileSize = 65536;
    qint64 cacheSize = 1000000;
    int cacheTime = 60000;

    // Reads every key of the (already entered) group, resolving relative file
    // names against the folder of the settings file.
    static HttpServerSettings fromSettings(const QSettings &settings);
    static QString resolveFileName(const QSettings &settings, const QString &name);
};

} // namespace kelvrast

#endif // HTTPSERVERSETTINGS_H
