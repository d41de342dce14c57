/*
 * Builds and parses the record stream's frames. Encoding writes the five header words and then the
 * payload, with a checksum that is a plain wrapping sum of payload words. Decoding keeps the
 * received bytes in one FrameBuffer: feed() copies bytes in and extends a table of running word
 * sums, and next() reads events off the head, taking each candidate's checksum from that table.
 * Every removal goes through skip(), which keeps the stream offset consumed in step with the
 * buffer, so the table's offsets stay valid.
 */
#include "recordframe.h"

#include <cstring>

namespace recordframe {

namespace {

// The magic's low byte comes first on the wire because words are little-endian, so only this byte
// is searched for when resynchronising.
constexpr char MagicFirstByte = char(Magic & 0xFF);

} // namespace

quint32 checksum(QByteArrayView payload)
{
    const char *p = payload.data();
    // Example: a 6-byte payload sums one whole word, then bytes 4 and 5 as a word padded with two
    // zero bytes; the sum wraps modulo 2^32.
    const qsizetype whole = payload.size() / 4 * 4;
    quint32 sum = 0;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += frameWord(p + i);
    if (const qsizetype tail = payload.size() - whole) {
        char last[4] = {0, 0, 0, 0};
        std::memcpy(last, p + whole, size_t(tail));
        sum += frameWord(last);
    }
    return sum;
}

std::optional<QByteArray> encode(quint32 type, quint32 value, QByteArrayView payload)
{
    // Checked before allocating, so an oversized payload yields nothing rather than a frame whose
    // length the decoder would reject.
    if (quint64(payload.size()) > MaxPayloadSize)
        return std::nullopt;
    QByteArray frame(HeaderSize + payload.size(), Qt::Uninitialized);
    char *p = frame.data();
    putFrameWord(p, Magic);
    putFrameWord(p + LengthOffset, quint32(payload.size()));
    putFrameWord(p + TypeOffset, type);
    putFrameWord(p + ValueOffset, value);
    putFrameWord(p + ChecksumOffset, checksum(payload));
    if (!payload.isEmpty())
        std::memcpy(p + HeaderSize, payload.data(), size_t(payload.size()));
    return frame;
}

QByteArray encodeWords(quint32 type, quint32 value, std::initializer_list<quint32> words)
{
    QByteArray payload(qsizetype(words.size()) * 4, Qt::Uninitialized);
    char *p = payload.data();
    for (quint32 word : words) {
        putFrameWord(p, word);
        p += 4;
    }
    // The dereference holds only while words.size() * 4 stays within MaxPayloadSize.
    return *encode(type, value, payload);
}

quint32 wordAt(QByteArrayView payload, int index)
{
    // No bounds check: index 5 reads bytes 20 to 23, so the payload must hold (index + 1) * 4
    // bytes.
    return frameWord(payload.data() + qsizetype(index) * 4);
}

qsizetype Decoder::freeSpace() const
{
    return buffer.freeSpace();
}

qsizetype Decoder::feed(QByteArrayView bytes)
{
    const qsizetype taken = buffer.feed(bytes);
    // Sums are extended at once so that next() can check any frame lying wholly in the buffer.
    extendWordSums();
    return taken;
}

std::optional<Event> Decoder::next()
{
    while (buffer.pending() >= HeaderSize) {
        const char *p = buffer.data();
        if (frameWord(p) != Magic) {
            skipToNextMagic();
            continue;
        }
        // Unsigned compare: a length that reads as negative is oversized too.
        const quint32 length = frameWord(p + LengthOffset);
        if (length > MaxPayloadSize) {
            skip(1);
            return Event { Event::BadLength, 0, 0, {} };
        }
        // A valid header whose payload is incomplete consumes nothing here; waiting() then
        // describes it.
        if (buffer.pending() < HeaderSize + qsizetype(length))
            return std::nullopt;
        // One byte is skipped, not the whole frame, because a bad checksum may mean a false magic
        // with a real frame starting inside it.
        if (headPayloadChecksum(length) != frameWord(p + ChecksumOffset)) {
            skip(1);
            return Event { Event::BadChecksum, 0, 0, {} };
        }
        const QByteArrayView payload(p + HeaderSize, qsizetype(length));
        // The payload is copied out before skip() releases those bytes.
        Event frame { Event::Frame, frameWord(p + TypeOffset), frameWord(p + ValueOffset), payload.toByteArray() };
        skip(HeaderSize + qsizetype(length));
        return frame;
    }
    return std::nullopt;
}

std::optional<Wait> Decoder::waiting() const
{
    const qsizetype pendingBytes = buffer.pending();
    if (pendingBytes < HeaderSize)
        return std::nullopt;
    const char *p = buffer.data();
    if (frameWord(p) != Magic)
        return std::nullopt;
    const quint32 length = frameWord(p + LengthOffset);
    // A head that next() would skip or reject reports nothing, so a Wait always describes a frame
    // that next() is waiting on.
    if (length > MaxPayloadSize || pendingBytes >= HeaderSize + qsizetype(length))
        return std::nullopt;
    return Wait { length, pendingBytes };
}

void Decoder::reset()
{
    buffer.clear();
    // All three offsets restart at 0 with the empty buffer, so the sums table is rebuilt from
    // scratch.
    consumed = summedTo = sumsOrigin = 0;
}

void Decoder::skip(qsizetype count)
{
    buffer.skip(count);
    consumed += quint64(count);
}

void Decoder::skipToNextMagic()
{
    // No magic can start before the next byte that could be its first one.
    const char *p = buffer.data();
    // Example: with 30 bytes pending and the next candidate first byte at offset 7, 7 bytes are
    // skipped; if none is found, all 30 go.
    const void *found = std::memchr(p + 1, MagicFirstByte, size_t(buffer.pending() - 1));
    skip(found ? static_cast<const char *>(found) - p : buffer.pending());
}

void Decoder::extendWordSums()
{
    // Bytes skipped before they were summed break the chains; no checksum
    // ever reaches back before the first pending byte, so they start anew.
    if (summedTo < consumed)
        summedTo = sumsOrigin = consumed;
    const quint64 end = consumed + quint64(buffer.pending());
    const char *head = buffer.data();
    constexpr quint64 Slots = ReceiveBufferSize;
    // An entry is overwritten only by the one ReceiveBufferSize bytes on,
    // and the pending bytes never span more than that.
    for (; summedTo + 4 <= end; ++summedTo) {
        // Each entry chains to the one 4 bytes back, so the four residues modulo 4 form four
        // separate running sums, each starting at sumsOrigin.
        const quint32 before = summedTo >= sumsOrigin + 4 ? wordSums[(summedTo - 4) % Slots] : 0;
        wordSums[summedTo % Slots] = before + frameWord(head + (summedTo - consumed));
    }
}

quint32 Decoder::headPayloadChecksum(quint32 length) const
{
    constexpr quint64 Slots = ReceiveBufferSize;
    const quint64 start = consumed + HeaderSize;
    const quint32 whole = length / 4;
    quint32 sum = 0;
    if (whole > 0)
        sum = wordSums[(start + 4 * quint64(whole - 1)) % Slots] - wordSums[(start - 4) % Slots];
    if (const quint32 tail = length % 4) {
        char last[4] = {0, 0, 0, 0};
        std::memcpy(last, buffer.data() + HeaderSize + 4 * qsizetype(whole), tail);
        sum += frameWord(last);
    }
    return sum;
}

} // namespace recordframe
