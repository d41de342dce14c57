/*
 * A cost-bounded cache of shared documents behind a read-write lock: find takes the shared lock
 * and stamps the slot from an atomic counter, while insert takes the exclusive lock and evicts the
 * entries with the oldest stamps until the new cost fits.
 */
#include "filecache.h"

namespace kelvrast {

FileCache::FileCache(qint64 maxCost)
    : limit(qMax<qint64>(0, maxCost))
{
}

std::shared_ptr<const CachedFile> FileCache::find(const QByteArray &key) const
{
    QReadLocker locker(&lock);
    const auto it = entries.find(key);
    if (it == entries.end())
        return nullptr;
    // Stamping under the shared lock is why lastUse and useCount are atomics; each use gets a
    // stamp larger than any before.
    it->second.lastUse.store(useCount.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return it->second.entry;
}

void FileCache::insert(const QByteArray &key, std::shared_ptr<const CachedFile> entry, qint64 cost)
{
    QWriteLocker locker(&lock);
    if (const auto it = entries.find(key); it != entries.end()) {
        total -= it->second.cost;
        entries.erase(it);
    }
    // The old entry is already gone, so an oversized entry leaves the key empty.
    if (cost > limit)
        return;
    while (total + cost > limit && !entries.empty())
        evictLeastRecentlyUsed();
    Slot &slot = entries[key];
    slot.entry = std::move(entry);
    slot.cost = cost;
    slot.lastUse.store(useCount.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    total += cost;
}

// A walk over all entries, but only when an insertion needs room; look-ups
// stay free of any ordering work.
void FileCache::evictLeastRecentlyUsed()
{
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.lastUse.load(std::memory_order_relaxed) < oldest->second.lastUse.load(std::memory_order_relaxed))
            oldest = it;
    }
    total -= oldest->second.cost;
    entries.erase(oldest);
}

} // namespace kelvrast
