#ifndef MCUFRAME_H
#define MCUFRAME_H

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

#include "framebuffer.h"

// Framing of the device's MCU simulation port. Every number on the wire is a
// little-endian 32-bit unsigned value:
//   magic | payload length | checksum (byte sum of the payload) | 8 reserved | payload
namespace mcuframe {

constexpr quint32 Magic = 0x20189618;
constexpr int HeaderSize = 20;
constexpr int LengthOffset = 4;
constexpr int ChecksumOffset = 8;
constexpr int ReservedOffset = 12;
constexpr int ReservedSize = 8;
constexpr int MaxPayloadSize = 1004;
constexpr int MaxFrameSize = HeaderSize + MaxPayloadSize;
// The receiver holds at most one whole frame.
constexpr int ReceiveBufferSize = 1024;
static_assert(MaxFrameSize == ReceiveBufferSize);

// Sum of the bytes, each taken as 0 to 255.
quint32 checksum(QByteArrayView payload);

// One whole frame, or nothing when the payload exceeds MaxPayloadSize.
std::optional<QByteArray> encode(QByteArrayView payload);

struct Event
{
    enum Kind {
        Frame,          // a valid frame; payload holds its copy
        BadLength,      // a magic followed by a length over MaxPayloadSize
        BadChecksum     // a whole frame whose checksum field does not match
    };
    Kind kind = Frame;
    QByteArray payload;
};

// Incremental decoder over a fixed receive buffer. Bytes that do not start a
// frame are skipped one at a time; after a bad length or bad checksum the
// search for the next magic resumes one byte after the rejected one.
// Once next() returns nothing, freeSpace() is never 0, so a reader that feeds
// and drains in turn never stalls.
class Decoder
{
public:
    // Receiving
    int freeSpace() const;
    // Copies as many bytes as fit; returns how many were taken.
    int feed(QByteArrayView bytes);
    // The next event in stream order, or nothing until more bytes arrive.
    std::optional<Event> next();

    // State
    // Drops every pending byte, e.g. when a new connection starts a new stream.
    void reset();
    int pending() const { return int(buffer.pending()); }

private:
    FrameBuffer buffer {ReceiveBufferSize};
};

} // namespace mcuframe

#endif // MCUFRAME_H
