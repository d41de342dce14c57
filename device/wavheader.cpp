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

QByteArray makeWavHeader(int sampleRate, int bitsPerSample, int channels, quint32 dataSize)
{
    QByteArray out(WavHeaderSize, '\0');
    out.replace(0, 4, "RIFF");
    put32(out, 4, dataSize + 36);
    out.replace(8, 4, "WAVE");
    out.replace(12, 4, "fmt ");
    put32(out, 16, 16);
    put16(out, 20, 1);
    put16(out, 22, static_cast<quint32>(channels));
    put32(out, 24, static_cast<quint32>(sampleRate));
    const qint64 bytesPerSecond = qint64(sampleRate) * bitsPerSample * channels / 8;
    put32(out, 28, static_cast<quint32>(bytesPerSecond));
    put16(out, 32, static_cast<quint32>(qint64(bitsPerSample) * channels / 8));
    put16(out, 34, static_cast<quint32>(bitsPerSample));
    out.replace(36, 4, "data");
    put32(out, 40, dataSize);
    return out;
}
