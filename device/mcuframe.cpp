#include "mcuframe.h"

#include <QtEndian>

#include <cstring>

namespace mcuframe {

namespace {

quint32 wordAt(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

void putWord(char *p, quint32 value)
{
    qToLittleEndian<quint32>(value, p);
}

} // namespace

quint32 checksum(QByteArrayView payload)
{
    quint32 sum = 0;
    for (char c : payload)
        sum += static_cast<unsigned char>(c);
    return sum;
}

std::optional<QByteArray> encode(QByteArrayView payload)
{
    if (payload.size() > MaxPayloadSize)
        return std::nullopt;
    QByteArray frame(HeaderSize + payload.size(), '\0');
    char *p = frame.data();
    putWord(p, Magic);
    putWord(p + LengthOffset, quint32(payload.size()));
    putWord(p + ChecksumOffset, checksum(payload));
    if (!payload.isEmpty())
        std::memcpy(p + HeaderSize, payload.data(), size_t(payload.size()));
    return frame;
}

int Decoder::freeSpace() const
{
    return ReceiveBufferSize - int(pendingBytes);
}

int Decoder::feed(QByteArrayView bytes)
{
    const int count = int(qMin<qsizetype>(bytes.size(), freeSpace()));
    if (count <= 0)
        return 0;
    // Move the pending bytes to the front when the tail cannot take the new ones.
    if (writePos + quint32(count) > quint32(ReceiveBufferSize)) {
        std::memmove(buffer.data(), buffer.data() + readPos, pendingBytes);
        readPos = 0;
        writePos = pendingBytes;
    }
    std::memcpy(buffer.data() + writePos, bytes.data(), size_t(count));
    writePos += quint32(count);
    pendingBytes += quint32(count);
    return count;
}

std::optional<Event> Decoder::next()
{
    while (pendingBytes >= quint32(HeaderSize)) {
        const char *p = buffer.data() + readPos;
        if (wordAt(p) != Magic) {
            skip(1);
            continue;
        }
        // Unsigned compare: a length that reads as negative is oversized too.
        const quint32 length = wordAt(p + LengthOffset);
        if (length > quint32(MaxPayloadSize)) {
            skip(1);
            return Event { Event::BadLength, {} };
        }
        if (pendingBytes < quint32(HeaderSize) + length)
            return std::nullopt;
        const QByteArrayView payload(p + HeaderSize, qsizetype(length));
        if (checksum(payload) != wordAt(p + ChecksumOffset)) {
            skip(1);
            return Event { Event::BadChecksum, {} };
        }
        Event frame { Event::Frame, payload.toByteArray() };
        skip(quint32(HeaderSize) + length);
        return frame;
    }
    return std::nullopt;
}

void Decoder::reset()
{
    pendingBytes = 0;
    writePos = 0;
    readPos = 0;
}

void Decoder::skip(quint32 count)
{
    readPos += count;
    pendingBytes -= count;
    if (pendingBytes == 0) {
        readPos = 0;
        writePos = 0;
    }
}

} // namespace mcuframe
