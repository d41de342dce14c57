// Drives the record stream decoder with arbitrary bytes cut into arbitrary
// reads. Input: one byte of chunking seed, then the stream. Checks that the
// decoder never stops taking bytes, delivers only frames that stand whole in
// the input (their header's checksum field included), in stream order, and
// after a reset finds a frame of the input's own bytes behind a stray byte.
#include "recordframe.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// `searchFrom`: where in the input the next delivered frame may start.
void drain(recordframe::Decoder &decoder, QByteArrayView input, qsizetype &searchFrom)
{
    while (std::optional<recordframe::Event> event = decoder.next()) {
        if (event->kind == recordframe::Event::Frame) {
            require(quint64(event->payload.size()) <= recordframe::MaxPayloadSize);
            // Re-encoded, the frame carries the checksum its payload has; it
            // must stand so in the input, or the decoder took a frame whose
            // checksum field does not match.
            const std::optional<QByteArray> frame = recordframe::encode(event->type, event->value, event->payload);
            require(frame.has_value());
            const qsizetype at = input.indexOf(*frame, searchFrom);
            require(at >= 0);
            searchFrom = at + frame->size();
        } else {
            require(event->payload.isEmpty());
        }
    }
    require(decoder.freeSpace() > 0);
    if (const std::optional<recordframe::Wait> wait = decoder.waiting()) {
        require(wait->length <= recordframe::MaxPayloadSize);
        require(wait->buffered == decoder.pending());
        require(wait->buffered < recordframe::HeaderSize + qsizetype(wait->length));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint32_t seed = data[0] | 1u;
    const QByteArrayView input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArrayView stream = input;

    recordframe::Decoder decoder;
    qsizetype searchFrom = 0;
    while (!stream.isEmpty()) {
        // Read sizes from 1 to a little over one largest frame.
        seed = seed * 1103515245u + 12345u;
        const qsizetype want = qsizetype(1 + (seed >> 8) % (recordframe::MaxFrameSize + 64));
        const qsizetype taken = decoder.feed(stream.first(qMin(want, stream.size())));
        require(taken > 0);
        require(decoder.pending() <= recordframe::ReceiveBufferSize);
        stream = stream.sliced(taken);
        drain(decoder, input, searchFrom);
    }

    // One stray byte, then a frame of the input's own bytes: the decoder must
    // step over the byte and deliver the frame whole.
    const QByteArrayView tail = input.first(qMin<qsizetype>(input.size(), 4096));
    const std::optional<QByteArray> frame = recordframe::encode(3, 0x5A5A5A5A, tail);
    require(frame.has_value());
    decoder.reset();
    const QByteArray probe = QByteArray(1, 'x') + *frame;
    require(decoder.feed(probe) == probe.size());
    std::optional<recordframe::Event> event = decoder.next();
    while (event && event->kind != recordframe::Event::Frame)
        event = decoder.next();
    require(event && event->type == 3 && event->value == 0x5A5A5A5A && event->payload == tail);
    require(!decoder.next() && decoder.pending() == 0);
    return 0;
}
