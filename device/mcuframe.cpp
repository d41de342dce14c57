/*
 * Encodes payloads into headed frames and decodes a byte stream back into frame events, with a
 * FrameBuffer holding the bytes between feed() and next(). encode writes magic, length and
 * checksum and leaves the reserved bytes zero, because the frame starts zero-filled.
 */
#include "mcuframe.h"

#include <cstring>

namespace mcuframe {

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
    putFrameWord(p, Magic);
    putFrameWord(p + LengthOffset, quint32(payload.size()));
    putFrameWord(p + ChecksumOffset, checksum(payload));
    if (!payload.isEmpty())
        std::memcpy(p + HeaderSize, payload.data(), size_t(payload.size()));
    return frame;
}

int Decoder::freeSpace() const
{
    return int(buffer.freeSpace());
}

int Decoder::feed(QByteArrayView bytes)
{
    return int(buffer.feed(bytes));
}

std::optional<Event> Decoder::next()
{
    while (buffer.pending() >= HeaderSize) {
        const char *p = buffer.data();
        // No magic at the head: drop one byte and look again, so a frame that begins mid-stream is
        // still found.
        if (frameWord(p) != Magic) {
            buffer.skip(1);
            continue;
        }
        // Unsigned compare: a length that reads as negative is oversized too.
        const quint32 length = frameWord(p + LengthOffset);
        if (length > quint32(MaxPayloadSize)) {
            buffer.skip(1);
            return Event { Event::BadLength, {} };
        }
        // An incomplete frame stays pending. The buffer can hold one maximal frame, so the rest of
        // the frame can still arrive.
        if (buffer.pending() < HeaderSize + qsizetype(length))
            return std::nullopt;
        const QByteArrayView payload(p + HeaderSize, qsizetype(length));
        if (checksum(payload) != frameWord(p + ChecksumOffset)) {
            buffer.skip(1);
            return Event { Event::BadChecksum, {} };
        }
        // The payload is copied before skip because the view points into the buffer.
        Event frame { Event::Frame, payload.toByteArray() };
        buffer.skip(HeaderSize + qsizetype(length));
        return frame;
    }
    return std::nullopt;
}

void Decoder::reset()
{
    buffer.clear();
}

} // namespace mcuframe
