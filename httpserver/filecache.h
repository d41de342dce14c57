#ifndef FILECACHE_H
#define FILECACHE_H

#include <QByteArray>
#include <QHashFunctions>
#include <QReadWriteLock>
#include <atomic>
#include <memory>
#include <unordered_map>

#include "filestamp.h"

namespace kelvrast {

// One cached file; never changed once it is in the cache.
struct CachedFile
{
    QByteArray document;
    qint64 created = 0;         // ms since 1970 UTC, when the request that read it began
    QByteArray fileName;        // the served path, for the content type
    // The file the document was read from, as it was when it passed the
    // docroot check; a hit is only used while the file still looks so.
    QByteArray nativeName;
    FileStamp stamp;
    QByteArray contentType;
};

// The file controller's cache, shared by every handler thread. Each entry
// costs its document size; the least recently used entries make room for
// new ones. Look-ups run side by side: they never wait for one another,
// only for an insertion, so handler threads do not put each other to sleep.
class FileCache
{
public:
    explicit FileCache(qint64 maxCost);
    FileCache(const FileCache &) = delete;
    FileCache &operator=(const FileCache &) = delete;

    qint64 maxCost() const { return limit; }

    // The entry under the key, or null; counts as a use.
    std::shared_ptr<const CachedFile> find(const QByteArray &key) const;
    // Replaces what the key held. An entry that costs more than the whole
    // cache is not kept (and the key then holds nothing).
    void insert(const QByteArray &key, std::shared_ptr<const CachedFile> entry, qint64 cost);

private:
    struct Slot
    {
        std::shared_ptr<const CachedFile> entry;
        qint64 cost = 0;
        mutable std::atomic<quint64> lastUse{0};
    };

    void evictLeastRecentlyUsed();

    qint64 limit;
    qint64 total = 0;
    mutable QReadWriteLock lock;
    std::unordered_map<QByteArray, Slot> entries;
    mutable std::atomic<quint64> useCount{0};
};

} // namespace kelvrast

#endif // FILECACHE_H
