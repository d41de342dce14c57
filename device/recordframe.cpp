#include "recordframe.h"

#include <QtEndian>

#include <cstring>

namespace recordframe {

namespace {

quint32 readWord(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

void putWord(char *p, quint32 value)
{
    qToLittleEndian<quint32>(value, p);
}

constexpr char MagicFirstByte = char(Magic & 0xFF);

} // namespace

quint32 checksum(QByteArrayView payload)
{
    const char *p = payload.data();
    const qsizetype whole = payload.size() / 4 * 4;
    quint32 sum = 0;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += readWord(p + i);
    if (const qsizetype tail = payload.size() - whole) {
        char last[4] = {0, 0, 0, 0};
        std::memcpy(last, p + whole, size_t(tail));
        sum += readWord(last);
    }
    return sum;
}

std::optional<QByteArray> encode(quint32 type, quint32 value, QByteArrayView payload)
{
    if (quint64(payload.size()) > MaxPayloadSize)
        return std::nullopt;
    QByteArray frame(HeaderSize + payload.size(), Qt::Uninitialized);
    char *p = frame.data();
    putWord(p, Magic);
    putWord(p + LengthOffset, quint32(payload.size()));
    putWord(p + TypeOffset, type);
    putWord(p + ValueOffset, value);
    putWord(p + ChecksumOffset, checksum(payload));
    if (!payload.isEmpty())
        std::memcpy(p + HeaderSize, payload.data(), size_t(payload.size()));
    return frame;
}

QByteArray encodeWords(quint32 type, quint32 value, std::initializer_list<quint32> words)
{
    QByteArray payload(qsizetype(words.size()) * 4, Qt::Uninitialized);
    char *p = payload.data();
    for (quint32 word : words) {
        putWord(p, word);
        p += 4;
    }
    return *encode(type, value, payload);
}

quint32 wordAt(QByteArrayView payload, int index)
{
    return readWord(payload.data() + qsizetype(index) * 4);
}

Decoder::Decoder()
    : buffer(ReceiveBufferSize, Qt::Uninitialized)
{
}

qsizetype Decoder::freeSpace() const
{
    return ReceiveBufferSize - pendingBytes;
}

qsizetype Decoder::feed(QByteArrayView bytes)
{
    const qsizetype count = qMin(bytes.size(), freeSpace());
    if (count <= 0)
        return 0;
    char *data = buffer.data();
    // Move the pending bytes to the front when the tail cannot take the new ones.
    if (readPos + pendingBytes + count > ReceiveBufferSize) {
        std::memmove(data, data + readPos, size_t(pendingBytes));
        readPos = 0;
    }
    std::memcpy(data + readPos + pendingBytes, bytes.data(), size_t(count));
    pendingBytes += count;
    return count;
}

std::optional<Event> Decoder::next()
{
    while (pendingBytes >= HeaderSize) {
        const char *p = buffer.constData() + readPos;
        if (readWord(p) != Magic) {
            skipToNextMagic();
            continue;
        }
        // Unsigned compare: a length that reads as negative is oversized too.
        const quint32 length = readWord(p + LengthOffset);
        if (length > MaxPayloadSize) {
            skip(1);
            return Event { Event::BadLength, 0, 0, {} };
        }
        if (pendingBytes < HeaderSize + qsizetype(length))
            return std::nullopt;
        const QByteArrayView payload(p + HeaderSize, qsizetype(length));
        if (checksum(payload) != readWord(p + ChecksumOffset)) {
            skip(1);
            return Event { Event::BadChecksum, 0, 0, {} };
        }
        Event frame { Event::Frame, readWord(p + TypeOffset), readWord(p + ValueOffset), payload.toByteArray() };
        skip(HeaderSize + qsizetype(length));
        return frame;
    }
    return std::nullopt;
}

std::optional<Wait> Decoder::waiting() const
{
    if (pendingBytes < HeaderSize)
        return std::nullopt;
    const char *p = buffer.constData() + readPos;
    if (readWord(p) != Magic)
        return std::nullopt;
    const quint32 length = readWord(p + LengthOffset);
    if (length > MaxPayloadSize || pendingBytes >= HeaderSize + qsizetype(length))
        return std::nullopt;
    return Wait { length, pendingBytes };
}

void Decoder::reset()
{
    pendingBytes = 0;
    readPos = 0;
}

void Decoder::skip(qsizetype count)
{
    readPos += count;
    pendingBytes -= count;
    if (pendingBytes == 0)
        readPos = 0;
}

void Decoder::skipToNextMagic()
{
    // No magic can start before the next byte that could be its first one.
    const char *p = buffer.constData() + readPos;
    const void *found = std::memchr(p + 1, MagicFirstByte, size_t(pendingBytes - 1));
    skip(found ? static_cast<const char *>(found) - p : pendingBytes);
}

} // namespace recordframe
