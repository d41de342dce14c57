/*
 * Keeps the pending bytes in one contiguous run starting at readPos inside fixed storage: feed
 * appends after the run and skip advances its start.
 */
#include "framebuffer.h"

#include <cstring>

FrameBuffer::FrameBuffer(qsizetype capacity)
    : storage(capacity, Qt::Uninitialized)
    , capacity(capacity)
{
}

qsizetype FrameBuffer::feed(QByteArrayView bytes)
{
    const qsizetype count = qMin(bytes.size(), freeSpace());
    if (count <= 0)
        return 0;
    char *base = storage.data();
    // Compacts only when the append would run past the end: with capacity 1024, readPos 1000, 20
    // pending and 10 fed, the 20 bytes move to offset 0 and the 10 new ones follow them.
    if (readPos + pendingBytes + count > capacity) {
        std::memmove(base, base + readPos, size_t(pendingBytes));
        readPos = 0;
    }
    std::memcpy(base + readPos + pendingBytes, bytes.data(), size_t(count));
    pendingBytes += count;
    return count;
}

void FrameBuffer::clear()
{
    pendingBytes = 0;
    readPos = 0;
}
