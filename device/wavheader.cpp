/*
 * Builds a PCM WAV header by writing the RIFF, fmt and data chunk heads at fixed offsets into a
 * zeroed 44-byte buffer, each number little-endian.
 */
#include "wavheader.h"

#include <QtEndian>

namespace {
void put32(QByteArray &out, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, out.data() + offset);
}
void put16(QByteArray &out, int offset, quint32 value)
{
    qToLittleEndian<quint16>(static_cast<quint16>(value & 0xFFFFu), out.data() + offset);
}
}

QByteArray makeWavHeader(quint32 sampleRate, quint32 bitsPerSample, quint32 channels, quint32 dataSize)
{
    QByteArray out(WavHeaderSize, '\0');
    out.replace(0, 4, "RIFF");
    // The RIFF size counts what follows its own field: 36 more header bytes plus the data, so 1000
    // data bytes give 1036.
    put32(out, 4, dataSize + 36);
    out.replace(8, 4, "WAVE");
    out.replace(12, 4, "fmt ");
    put32(out, 16, 16);
    put16(out, 20, 1);
    put16(out, 22, channels);
    put32(out, 24, sampleRate);
    // Unsigned, so that any words a device reports wrap instead of overflowing.
    const quint64 bytesPerSecond = quint64(sampleRate) * bitsPerSample * channels / 8;
    put32(out, 28, quint32(bytesPerSecond));
    // The block align: 16-bit stereo gives 4 bytes.
    put16(out, 32, quint32(quint64(bitsPerSample) * channels / 8));
    put16(out, 34, bitsPerSample);
    out.replace(36, 4, "data");
    put32(out, 40, dataSize);
    return out;
}
