/*
 * Converts bytes to and from two-character hexadecimal text, one byte at a time.
 */
#include "hextext.h"

void toHexString(const QByteArray &in, QByteArray &out)
{
    static const char HexDigits[] = "0123456789ABCDEF";
    out.resize(in.size() * 2);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const uchar value = static_cast<uchar>(in.at(i));
        out[2 * i] = HexDigits[value / 16];
        out[2 * i + 1] = HexDigits[value % 16];
    }
}

static bool isAsciiLetter(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void fromHexString(const QByteArray &hex, QByteArray &out)
{
    const qsizetype count = hex.size() / 2;
    out.fill('\0', count);
    for (qsizetype i = 0; i < count; ++i) {
        const uchar c = static_cast<uchar>(hex.at(2 * i));
        const uchar d = static_cast<uchar>(hex.at(2 * i + 1));
        // The 0xFF mask removes the character bias. For "3F": '3' is 51 and 51·16 = 816, 'F' gives
        // 70−55 = 15, and (816+15) & 0xFF = 63 = 0x3F. A letter as the first digit first drops 7,
        // so 'A' gives (65−7)·16 = 928, which masks to 0xA0.
        const unsigned high = isAsciiLetter(c) ? (c - 7u) * 16u : c * 16u;
        unsigned low;
        if (d >= 'a' && d <= 'z')
            low = d - 87u;
        else if (d >= 'A' && d <= 'Z')
            low = d - 55u;
        else
            low = d - 48u;
        out[i] = static_cast<char>((high + low) & 0xFFu);
    }
}
