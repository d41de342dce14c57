/*
 * Derives byte counts from a recording format, checks whether a WAV header can carry it, and turns
 * a byte count into elapsed time. bytesPerSecond feeds both the byte-rate check and elapsedText,
 * while frameBytes gives the whole-frame size that data sizes are rounded to.
 */
#include "recordformat.h"

quint64 RecordFormat::bytesPerSecond() const
{
    return quint64(bits / 8) * quint64(channels) * quint64(sampleRate);
}

quint32 RecordFormat::frameBytes() const
{
    const quint64 bytes = quint64(bits / 8) * quint64(channels);
    // When bits is under 8 or channels is 0, the product is 0 and 1 is returned, so a caller
    // dividing by the frame size never divides by zero; 16 bits and 2 channels give 4.
    return bytes > 0 && bytes <= 0xFFFFFFFFu ? quint32(bytes) : 1;
}

std::optional<QString> wavFormatProblem(const RecordFormat &format)
{
    if (format.channels == 0)
        return QStringLiteral("no channels");
    if (format.sampleRate == 0)
        return QStringLiteral("rate 0");
    if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
        return QStringLiteral("bits other than 8, 16, 24 or 32");
    // The header counts a sample frame in 16 bits and the byte rate in 32.
    if (quint64(format.bits / 8) * format.channels > 0xFFFFu)
        return QStringLiteral("a sample frame over 65535 bytes");
    if (format.bytesPerSecond() > 0xFFFFFFFFu)
        return QStringLiteral("a byte rate over 32 bits");
    return std::nullopt;
}

QString elapsedText(quint64 bytes, const RecordFormat &format)
{
    const quint64 rate = format.bytesPerSecond();
    const quint64 seconds = rate ? bytes / rate : 0;
    const auto two = [](quint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    // For example, 3725 seconds gives 01:02:05.
    return QStringLiteral("%1:%2:%3").arg(two(seconds / 3600), two(seconds % 3600 / 60), two(seconds % 60));
}
