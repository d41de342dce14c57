// Drives the MCU frame decoder with arbitrary bytes cut into arbitrary reads.
// Input: one byte of chunking seed, then the stream. Checks that the decoder
// never stops taking bytes, only delivers frames it could have been sent, and
// still finds a well-formed frame after any stream once reset.
#include "mcuframe.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void drain(mcuframe::Decoder &decoder)
{
    while (std::optional<mcuframe::Event> event = decoder.next()) {
        if (event->kind == mcuframe::Event::Frame)
            require(event->payload.size() <= mcuframe::MaxPayloadSize);
        else
            require(event->payload.isEmpty());
    }
    require(decoder.freeSpace() > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint32_t seed = data[0] | 1u;
    QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    mcuframe::Decoder decoder;
    while (!stream.isEmpty()) {
        // Read sizes from 1 to a little over one buffer, as a socket might hand them.
        seed = seed * 1103515245u + 12345u;
        const qsizetype want = qsizetype(1 + (seed >> 8) % (mcuframe::ReceiveBufferSize + 64));
        const QByteArrayView chunk = stream.first(qMin(want, stream.size()));
        const int taken = decoder.feed(chunk);
        require(taken > 0);
        require(decoder.pending() <= mcuframe::ReceiveBufferSize);
        stream = stream.sliced(taken);
        drain(decoder);
    }

    // The stream's own bytes, framed, must come back whole after a reset.
    const QByteArrayView tail(reinterpret_cast<const char *>(data + 1),
                              qMin<qsizetype>(qsizetype(size - 1), mcuframe::MaxPayloadSize));
    const std::optional<QByteArray> frame = mcuframe::encode(tail);
    require(frame.has_value());
    decoder.reset();
    require(decoder.feed(*frame) == frame->size());
    const std::optional<mcuframe::Event> event = decoder.next();
    require(event && event->kind == mcuframe::Event::Frame && event->payload == tail);
    require(!decoder.next() && decoder.pending() == 0);
    return 0;
}
