#include "recordformat.h"

quint64 RecordFormat::bytesPerSecond() const
{
    return quint64(bits / 8) * quint64(channels) * quint64(sampleRate);
}

quint32 RecordFormat::frameBytes() const
{
    const quint64 bytes = quint64(bits / 8) * quint64(channels);
    return bytes > 0 && bytes <= 0xFFFFFFFFu ? quint32(bytes) : 1;
}

QString elapsedText(quint64 bytes, const RecordFormat &format)
{
    const quint64 rate = format.bytesPerSecond();
    const quint64 seconds = rate ? bytes / rate : 0;
    const auto two = [](quint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    return QStringLiteral("%1:%2:%3").arg(two(seconds / 3600), two(seconds % 3600 / 60), two(seconds % 60));
}
