#ifndef RECORDFORMAT_H
#define RECORDFORMAT_H

#include <QString>
#include <QtGlobal>

#include <optional>

// The audio format of a stream recording and what follows from it.
struct RecordFormat
{
    quint32 sampleRate = 16000;
    quint32 bits = 16;
    quint32 channels = 2;

    // (bits / 8) x channels x rate, in 64 bits; 0 when any part is.
    quint64 bytesPerSecond() const;
    // Bytes of one sample frame, at least 1.
    quint32 frameBytes() const;
};

// Why a WAV header cannot carry the format (no channels, rate 0, bits other
// than 8, 16, 24 or 32, a sample frame over 16 bits or a byte rate over 32
// bits), or nothing when it can.
std::optional<QString> wavFormatProblem(const RecordFormat &format);

// Elapsed time of `bytes` as hh:mm:ss (hours may take more digits);
// 00:00:00 while bytesPerSecond() is 0.
QString elapsedText(quint64 bytes, const RecordFormat &format);

#endif // RECORDFORMAT_H
