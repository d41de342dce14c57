/*
 * Turns the keys of an already entered QSettings group into an HttpServerSettings value, with the
 * struct's own member defaults as fallbacks. Every number passes through numberValue, which bounds
 * it and falls back with a warning, while strings are taken as read. Relative file names are
 * resolved against the folder of the settings file by resolveFileName.
 */
#include "httpserversettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <limits>

#include "httplog.h"

namespace kelvrast {

namespace {

// A value out of range would wrap or misbehave silently (a read time-out of
// 0 closes every connection, a cleanup interval of 0 spins a core), so it is
// warned about and the default is used instead.
qint64 numberValue(const QSettings &settings, const char *key, qint64 fallback, qint64 minimum, qint64 maximum)
{
    // A key that is absent gives the fallback silently; only a present but unusable value is
    // warned about.
    const QVariant raw = settings.value(QLatin1String(key));
    if (!raw.isValid())
        return fallback;
    bool ok = false;
    const qint64 value = raw.toLongLong(&ok);
    // For example, maxThreads=0 with minimum 1 fails this test and yields the default 100, while
    // text such as "ten" fails through ok.
    if (ok && value >= minimum && value <= maximum)
        return value;
    qCWarning(lcHttpServer, "HttpServerSettings: %s=%s is not a number from %lld to %lld; using %lld", key,
              qPrintable(raw.toString()), minimum, maximum, fallback);
    return fallback;
}

int intValue(const QSettings &settings, const char *key, int fallback, int minimum)
{
    // The upper bound of int keeps the narrowing cast exact.
    return int(numberValue(settings, key, fallback, minimum, std::numeric_limits<int>::max()));
}

qint64 sizeValue(const QSettings &settings, const char *key, qint64 fallback)
{
    return numberValue(settings, key, fallback, 0, std::numeric_limits<qint64>::max());
}

} // namespace

QString HttpServerSettings::resolveFileName(const QSettings &settings, const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || settings.format() == QSettings::NativeFormat)
        return name;
    // For settings read from /srv/app/web.ini, the name ssl/key.pem becomes /srv/app/ssl/key.pem.
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
    return QFileInfo(QDir(folder), name).absoluteFilePath();
}

HttpServerSettings HttpServerSettings::fromSettings(const QSettings &settings)
{
    HttpServerSettings s;
    s.host = settings.value(QStringLiteral("host")).toString();
    s.minThreads = intValue(settings, "minThreads", s.minThreads, 0);
    s.maxThreads = intValue(settings, "maxThreads", s.maxThreads, 1);
    s.cleanupInterval = intValue(settings, "cleanupInterval", s.cleanupInterval, 1);
    s.sslKeyFile = settings.value(QStringLiteral("sslKeyFile"), QString()).toString();
    s.sslCertFile = settings.value(QStringLiteral("sslCertFile"), QString()).toString();
    // Resolved only when both are set; a single one stays as read.
    if (!s.sslKeyFile.isEmpty() && !s.sslCertFile.isEmpty()) {
        s.sslKeyFile = resolveFileName(settings, s.sslKeyFile);
        s.sslCertFile = resolveFileName(settings, s.sslCertFile);
    }
    s.readTimeout = intValue(settings, "readTimeout", s.readTimeout, 1);
    s.maxRequestSize = sizeValue(settings, "maxRequestSize", s.maxRequestSize);
    s.maxMultiPartSize = sizeValue(settings, "maxMultiPartSize", s.maxMultiPartSize);
    s.path = settings.value(QStringLiteral("path"), s.path).toString();
    // Qt resource paths are not on disk, so they keep their form.
    if (!s.path.startsWith(QLatin1String(":/")) && !s.path.startsWith(QLatin1String("qrc://")))
        s.path = resolveFileName(settings, s.path);
    s.encoding = settings.value(QStringLiteral("encoding"), s.encoding).toString();
    s.maxAge = intValue(settings, "maxAge", s.maxAge, 0);
    s.maxCachedFileSize = sizeValue(settings, "maxCachedFileSize", s.maxCachedFileSize);
    s.cacheSize = sizeValue(settings, "cacheSize", s.cacheSize);
    s.cacheTime = intValue(settings, "cacheTime", s.cacheTime, 0);
    return s;
}

int HttpServerSettings::portFromSettings(const QSettings &settings)
{
    // A port of 0 or 70000 is warned about and gives 80.
    return int(numberValue(settings, "port", DefaultPort, 1, std::numeric_limits<quint16>::max()));
}

} // namespace kelvrast
