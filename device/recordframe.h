#ifndef RECORDFRAME_H
#define RECORDFRAME_H

#include <QByteArray>
#include <QByteArrayView>

#include <initializer_list>
#include <optional>
#include <vector>

#include "framebuffer.h"

// Framing of the device's record stream, both directions. Every number on
// the wire is a little-endian 32-bit unsigned value:
//   magic | payload length | type | value | checksum | payload
// The checksum is the sum of the payload's words; a tail of one to three
// bytes counts as one more word whose missing high bytes are 0.
namespace recordframe {

constexpr quint32 Magic = 0x12345678;
constexpr int HeaderSize = 20;
constexpr int LengthOffset = 4;
constexpr int TypeOffset = 8;
constexpr int ValueOffset = 12;
constexpr int ChecksumOffset = 16;
constexpr quint32 MaxPayloadSize = 204800;
constexpr int MaxFrameSize = HeaderSize + int(MaxPayloadSize);
// Holds one largest frame and room for the next read.
constexpr int ReceiveBufferSize = 256 * 1024;
static_assert(MaxFrameSize < ReceiveBufferSize);

enum Type : quint32 {
    TypeAcknowledge = 2,    // to the device: value of the audio packet, payload [3]
    TypeAudio = 3,          // from the device: PCM bytes
    TypeParameters = 4,     // to the device: the request; from it: six words of format
    TypeNoticeAnswer = 5,   // to the device: answer to a type 8
    TypeClose = 7,          // from the device: the stream ends
    TypeSelect = 8          // to the device: the parameter choice; from it: a notice
};
constexpr int ParameterWords = 6;           // rate, bits, channels, pre rate, pre bits, pre channels
constexpr quint32 AcknowledgeWord = 3;

quint32 checksum(QByteArrayView payload);

// One whole frame, or nothing when the payload exceeds MaxPayloadSize.
std::optional<QByteArray> encode(quint32 type, quint32 value, QByteArrayView payload);
// A frame whose payload is the given words.
QByteArray encodeWords(quint32 type, quint32 value, std::initializer_list<quint32> words);
// Word `index` of a payload; the caller checks the size.
quint32 wordAt(QByteArrayView payload, int index);

struct Event
{
    enum Kind {
        Frame,          // a valid frame: type, value and a copy of its payload
        BadLength,      // a magic followed by a length over MaxPayloadSize
        BadChecksum     // a whole frame whose checksum field does not match
    };
    Kind kind = Frame;
    quint32 type = 0;
    quint32 value = 0;
    QByteArray payload;
};

// A frame whose header has arrived but not all of its payload.
struct Wait
{
    quint32 length;         // announced payload length
    qsizetype buffered;     // bytes held, header included
};

// Incremental decoder over a fixed receive buffer. Bytes that do not start a
// frame are skipped one at a time (a stray byte costs no later frame); after
// a bad length or bad checksum the search for the next magic resumes one
// byte after the rejected one. The work per byte received is bounded: a
// candidate's checksum comes from running word sums, whatever its length,
// so a stream of magics announcing large payloads costs no more than audio.
// Once next() returns nothing, freeSpace() is never 0, so a reader that
// feeds and drains in turn never stalls.
class Decoder
{
public:
    // Receiving
    qsizetype freeSpace() const;
    // Copies as many bytes as fit; returns how many were taken.
    qsizetype feed(QByteArrayView bytes);
    // The next event in stream order, or nothing until more bytes arrive.
    std::optional<Event> next();
    // After next() returned nothing: the frame still being received, if any.
    std::optional<Wait> waiting() const;

    // State
    void reset();
    qsizetype pending() const { return buffer.pending(); }

private:
    void skip(qsizetype count);
    void skipToNextMagic();
    void extendWordSums();
    quint32 headPayloadChecksum(quint32 length) const;

    FrameBuffer buffer {ReceiveBufferSize};
    // wordSums[x % ReceiveBufferSize]: the word at stream offset x plus every
    // word 4, 8, ... bytes before it down to sumsOrigin, so the sum of a run
    // of words is the difference of two entries. Offsets are counted from
    // the last reset; entries exist below summedTo.
    std::vector<quint32> wordSums = std::vector<quint32>(ReceiveBufferSize);
    quint64 consumed = 0;       // stream offset of the first pending byte
    quint64 summedTo = 0;
    quint64 sumsOrigin = 0;
};

} // namespace recordframe

#endif // RECORDFRAME_H
