/*
 * Builds recording paths. Each device field is made into one safe path component and joined under
 * the typed folder. A file name gets a timestamp, plus a counter while the caller's taken test
 * reports a clash.
 */
#include "recordpaths.h"

#include "pathtext.h"

namespace {
const QString Unsafe = QStringLiteral("/\\:*?\"<>|");
}

QString pathSafeField(const QString &field)
{
    QString safe = field;
    for (QChar &c : safe) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control || Unsafe.contains(c))
            c = QLatin1Char('_');
    }
    return safe;
}

QString recordFolder(const QString &typedFolder, const QString &project, const QString &mcuVersion)
{
    const QString folder = slashPath(typedFolder);
    return folder + QLatin1Char('/') + pathSafeField(project) + QLatin1Char('_') + pathSafeField(mcuVersion)
        + QLatin1Char('/');
}

QString timestampedName(const QString &prefix, const QString &extension, const QDateTime &time,
                        const std::function<bool(const QString &)> &taken)
{
    const QString stem = prefix + time.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    const QString dotExtension = QLatin1Char('.') + extension;
    QString name = stem + dotExtension;
    // The plain name is tried first; when it and the _1 name are both taken, the _2 name is
    // returned.
    for (int n = 1; taken(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + dotExtension;
    return name;
}
