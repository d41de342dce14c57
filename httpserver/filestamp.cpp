/*
 * Captures a file's identity, kind, size and modification time for checking cached documents, on
 * Unix through stat or fstat and elsewhere through QFileInfo, and compares two such captures.
 */
#include "filestamp.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace kelvrast {

namespace {

#ifdef Q_OS_UNIX
FileStamp fromStat(const struct stat &st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.regular = S_ISREG(st.st_mode);
    stamp.size = qint64(st.st_size);
#ifdef Q_OS_DARWIN
    // Seconds and nanoseconds combine into one count; macOS names the timespec field differently.
    stamp.modifiedNs = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    return stamp;
}
#else
FileStamp fromInfo(const QFileInfo &info)
{
    FileStamp stamp;
    // No device or inode is taken here, so both stay 0 and the comparison rests on kind, size and
    // time.
    stamp.exists = info.exists();
    stamp.regular = info.isFile();
    stamp.size = info.size();
    // Only milliseconds and through local time here; Unix systems take the fast path.
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return stamp;
}
#endif

} // namespace

FileStamp FileStamp::ofPath(const QByteArray &nativeName)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(nativeName.constData(), &st) != 0)
        return FileStamp();
    return fromStat(st);
#else
    return fromInfo(QFileInfo(QFile::decodeName(nativeName)));
#endif
}

FileStamp FileStamp::ofOpenFile(const QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat st;
    // A file that is not open has no handle and gets the default stamp.
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return FileStamp();
    return fromStat(st);
#else
    return fromInfo(QFileInfo(file.fileName()));
#endif
}

bool FileStamp::unchangedSince(const FileStamp &earlier) const
{
    // Both stamps must be of existing regular files, so a default stamp never matches, not even
    // another default one.
    return exists && regular && earlier.exists && earlier.regular && size == earlier.size
           && modifiedNs == earlier.modifiedNs && device == earlier.device && inode == earlier.inode;
}

} // namespace kelvrast
