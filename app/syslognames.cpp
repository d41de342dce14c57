#include "syslognames.h"

#include "recordpaths.h"

namespace {
// The download's suffix and the decode's differ; both are the tool's own.
const char DownloadSuffix[] = "_unsecret.log";
const char DecodeSuffix[] = "_unsceret.log";

// A device field adds no folder, no unprintable byte and no mark a file
// system or a markup guess would take for its own: the recording folders'
// rule.
QString nameField(const QString &field)
{
    return pathSafeField(field);
}
}

QString downloadedLogName(const QString &dir, const QString &project, const QString &firmware, QTime time)
{
    return dir + QLatin1Char('/') + nameField(project) + QLatin1Char('_') + nameField(firmware) + QLatin1Char('_')
        + time.toString(QStringLiteral("HHmmss")) + QLatin1String(DownloadSuffix);
}

QString decodedLogName(const QString &sourcePath)
{
    const QString ownName = sourcePath.mid(sourcePath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = ownName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? ownName : ownName.left(dot);
    return logFolder(sourcePath) + QLatin1Char('/') + stem + QLatin1String(DecodeSuffix);
}

QString logFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : path.left(slash);
}
