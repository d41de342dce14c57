#ifndef SYSLOGNAMES_H
#define SYSLOGNAMES_H

#include <QString>
#include <QTime>

// Proposed name of a downloaded log:
// <dir>/<project>_<firmware>_<HHmmss>_unsecret.log. In the device's two
// fields "/", "\", control characters and :*?"<>| become "_"; dots and
// empty fields stay.
QString downloadedLogName(const QString &dir, const QString &project, const QString &firmware, QTime time);

// Proposed target of a decode: the source's folder, its own name before
// the last "." (all of it without one) and "_unsceret.log".
QString decodedLogName(const QString &sourcePath);

// The folder part of a chosen path: the text before its last "/"
// ("." when it has none).
QString logFolder(const QString &path);

#endif // SYSLOGNAMES_H
