#include "audiosource.h"

namespace {
constexpr int SourceCount = 7;

// The two boxes list the sources in different orders. The words are the
// device tool's own spelling; which of them carry "0x" is its convention.
const char *const LeftWords[SourceCount] = {
    "0x000000c0",   // Processed
    "0x000001c0",   // MIC1
    "0x000002c0",   // Left Reference
    "0x000001c2",   // MIC3
    "0x000001c1",   // MIC2
    "0x000001c3",   // MIC4
    "0x000002c1",   // Right Reference
};
const char *const RightWords[SourceCount] = {
    "000000c0",     // Processed
    "000001c1",     // MIC2
    "000002c1",     // Right Reference
    "0x000001c3",   // MIC4
    "000001c0",     // MIC1
    "0x000001c2",   // MIC3
    "000002c0",     // Left Reference
};

const char SelectionLine[] =
    "0xD308632C 0x00000040 %1 %2 00000000 00000000 00000000 00000000 00000000 00000000";
const char ValueLine[] =
    "0xD3086331 0x00000040 0x%1 0x%1 00000000 00000000 00000000 00000000 00000000 00000000";
}

std::optional<QString> channelSelectionLine(int leftIndex, int rightIndex)
{
    if (leftIndex < 0 || leftIndex >= SourceCount || rightIndex < 0 || rightIndex >= SourceCount)
        return std::nullopt;
    return QString::fromLatin1(SelectionLine)
        .arg(QLatin1String(LeftWords[leftIndex]), QLatin1String(RightWords[rightIndex]));
}

QString cxdishValueLine(int value)
{
    const quint32 word = quint32(value / 2) << 24;
    return QString::fromLatin1(ValueLine).arg(word, 8, 16, QLatin1Char('0'));
}
