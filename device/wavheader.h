#ifndef WAVHEADER_H
#define WAVHEADER_H

#include <QByteArray>

constexpr int WavHeaderSize = 44;

// The 44-byte PCM RIFF header, all numbers little-endian.
QByteArray makeWavHeader(int sampleRate, int bitsPerSample, int channels, quint32 dataSize);

#endif // WAVHEADER_H
