#ifndef RECORDPATHS_H
#define RECORDPATHS_H

#include <QDateTime>
#include <QString>

#include <functional>

// Where recordings land: <folder>/<project>_<mcu_ver>/<yyyyMMdd_hhmmss>.<ext>.

// A device field made safe as one path component: "/", "\", control
// characters and :*?"<>| become "_".
QString pathSafeField(const QString &field);

// The folder as the user typed it ("\" becomes "/"), then "/", the project,
// "_", the MCU version and "/".
QString recordFolder(const QString &typedFolder, const QString &project, const QString &mcuVersion);

// prefix + time as yyyyMMdd_hhmmss + "." + extension; when that name is
// taken, "_1", "_2", ... go before the extension.
QString timestampedName(const QString &prefix, const QString &extension, const QDateTime &time,
                        const std::function<bool(const QString &)> &taken);

#endif // RECORDPATHS_H
