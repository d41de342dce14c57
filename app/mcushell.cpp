#include "mcushell.h"

namespace {
// Captions whose line is not the echo of the caption itself.
struct ButtonRow
{
    const char *caption;
    const char *word;           // echoed; null: the typed word
    const char *shellLine;      // run as it stands instead of an echo
};
const ButtonRow ButtonRows[] = {
    {"Power off", nullptr, "killall xo_ioguard"},
    {"Mute", "AXX+MUT+001", nullptr},
    {"UnMute", "AXX+MUT+000", nullptr},
    {"Send", nullptr, nullptr},
};
}

QString mcuEchoLine(const QString &word)
{
    return QLatin1String("`echo \"") + word + QLatin1String("\" > /dev/ttyS0`");
}

bool isEchoSafeWord(const QString &word)
{
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u > 0x7E)
            return false;
        if (u == '"' || u == '`' || u == '$' || u == '\\')
            return false;
    }
    return true;
}

std::optional<QString> mcuButtonShellLine(const QString &caption, const QString &typedWord)
{
    QString word = caption;
    for (const ButtonRow &row : ButtonRows) {
        if (caption != QLatin1String(row.caption))
            continue;
        if (row.shellLine)
            return QString::fromLatin1(row.shellLine);
        word = row.word ? QString::fromLatin1(row.word) : typedWord;
        break;
    }
    if (!isEchoSafeWord(word))
        return std::nullopt;
    return mcuEchoLine(word);
}
