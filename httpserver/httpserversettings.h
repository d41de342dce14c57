#ifndef HTTPSERVERSETTINGS_H
#define HTTPSERVERSETTINGS_H

#include <QString>

class QSettings;

namespace kelvrast {

// The server's settings of group "docroot", read once when the server starts
// so that handler threads never touch a QSettings object.
struct HttpServerSettings
{
    static constexpr int DefaultPort = 80;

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
    // names against the folder of the settings file. A number out of range
    // or not a number is warned about and replaced by its default.
    static HttpServerSettings fromSettings(const QSettings &settings);
    // "port" of the group, 1-65535; the window reads it before it creates
    // the listener. Anything else is warned about and gives DefaultPort.
    static int portFromSettings(const QSettings &settings);
    static QString resolveFileName(const QSettings &settings, const QString &name);
};

} // namespace kelvrast

#endif // HTTPSERVERSETTINGS_H
