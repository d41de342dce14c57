#include "httpserversettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kelvrast {

namespace {

int intValue(const QSettings &settings, const char *key, int fallback)
{
    bool ok = false;
    const int value = settings.value(QLatin1String(key), fallback).toInt(&ok);
    return ok ? value : fallback;
}

qint64 sizeValue(const QSettings &settings, const char *key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = settings.value(QLatin1String(key), fallback).toLongLong(&ok);
    return ok ? value : fallback;
}

} // namespace

QString HttpServerSettings::resolveFileName(const QSettings &settings, const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || settings.format() == QSettings::NativeFormat)
        return name;
    const QString folder = QFileInfo(settings.fileName()).absolutePath();
    return QFileInfo(QDir(folder), name).absoluteFilePath();
}

HttpServerSettings HttpServerSettings::fromSettings(const QSettings &settings)
{
    HttpServerSettings s;
    s.host = settings.value(QStringLiteral("host")).toString();
    s.minThreads = intValue(settings, "minThreads", s.minThreads);
    s.maxThreads = intValue(settings, "maxThreads", s.maxThreads);
    s.cleanupInterval = intValue(settings, "cleanupInterval", s.cleanupInterval);
    s.sslKeyFile = settings.value(QStringLiteral("sslKeyFile"), QString()).toString();
    s.sslCertFile = settings.value(QStringLiteral("sslCertFile"), QString()).toString();
    if (!s.sslKeyFile.isEmpty() && !s.sslCertFile.isEmpty()) {
        s.sslKeyFile = resolveFileName(settings, s.sslKeyFile);
        s.sslCertFile = resolveFileName(settings, s.sslCertFile);
    }
    s.readTimeout = intValue(settings, "readTimeout", s.readTimeout);
    s.maxRequestSize = sizeValue(settings, "maxRequestSize", s.maxRequestSize);
    s.maxMultiPartSize = sizeValue(settings, "maxMultiPartSize", s.maxMultiPartSize);
    s.path = settings.value(QStringLiteral("path"), s.path).toString();
    if (!s.path.startsWith(QLatin1String(":/")) && !s.path.startsWith(QLatin1String("qrc://")))
        s.path = resolveFileName(settings, s.path);
    s.encoding = settings.value(QStringLiteral("encoding"), s.encoding).toString();
    s.maxAge = intValue(settings, "maxAge", s.maxAge);
    s.maxCachedFileSize = sizeValue(settings, "maxCachedFileSize", s.maxCachedFileSize);
    s.cacheSize = sizeValue(settings, "cacheSize", s.cacheSize);
    s.cacheTime = intValue(settings, "cacheTime", s.cacheTime);
    return s;
}

} // namespace kelvrast
