#include "syslognames.h"

#include "recordpaths.h"

namespace {
// The download's suffix and the decode's differ; both are the tool's own.
const char DownloadSuffix[] = "_unsecret.log";
const char DecodeSuffix[] = "_unsceret.log";

// A device field must not add folders, unprintable bytes or marks that a
// file system or a box's markup guess takes for its own to the name: the
// same rule as the recording folders.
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
