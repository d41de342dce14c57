#ifndef FRAMEBUFFER_H
#define FRAMEBUFFER_H

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

// Every number in the headers of the device's framed streams is a
// little-endian 32-bit unsigned word.
inline quint32 frameWord(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

inline void putFrameWord(char *p, quint32 value)
{
    qToLittleEndian<quint32>(value, p);
}

// The receive buffer of a frame decoder: a fixed capacity, bytes fed at the
// tail and consumed from the head. The pending bytes stay contiguous; they
// move to the front only when the tail cannot take a feed.
class FrameBuffer
{
public:
    explicit FrameBuffer(qsizetype capacity);

    // Receiving
    qsizetype freeSpace() const { return capacity - pendingBytes; }
    // Copies as many bytes as fit; returns how many were taken.
    qsizetype feed(QByteArrayView bytes);

    // Consuming
    const char *data() const { return storage.constData() + readPos; }     // the first pending byte
    qsizetype pending() const { return pendingBytes; }
    void skip(qsizetype count)
    {
        readPos += count;
        pendingBytes -= count;
        if (pendingBytes == 0)
            readPos = 0;
    }
    void clear();

private:
    QByteArray storage;
    qsizetype capacity;
    qsizetype pendingBytes = 0;
    qsizetype readPos = 0;
};

#endif // FRAMEBUFFER_H
