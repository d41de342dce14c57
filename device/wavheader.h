#ifndef WAVHEADER_H
#define WAVHEADER_H

#include <QByteArray>

constexpr int WavHeaderSize = 44;

// The 44-byte PCM RIFF header, all numbers little-endian. Fields that do
// not fit keep their low bits; callers refuse such formats beforehand.
QByteArray makeWavHeader(quint32 sampleRate, quint32 bitsPerSample, quint32 channels, quint32 dataSize);

#endif // WAVHEADER_H
