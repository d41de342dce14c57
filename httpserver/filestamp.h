#ifndef FILESTAMP_H
#define FILESTAMP_H

#include <QByteArray>

class QFile;

namespace kelvrast {

// What a file looked like at one moment, as far as a cache must know: which
// file it is, its kind, size and modification time. Taken straight from the
// file system in UTC, so that no time-zone code runs (Qt's lastModified()
// converts to local time under a process-wide lock).
struct FileStamp
{
    bool exists = false;
    bool regular = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;      // since 1970-01-01 UTC
    quint64 device = 0;         // identity where the system has one, else 0
    quint64 inode = 0;

    // Follows symbolic links, as opening the file does; nativeName as QFile::encodeName gives it.
    static FileStamp ofPath(const QByteArray &nativeName);
    static FileStamp ofOpenFile(const QFile &file);

    // The same regular file with the same size and modification time.
    bool unchangedSince(const FileStamp &earlier) const;
};

} // namespace kelvrast

#endif // FILESTAMP_H
