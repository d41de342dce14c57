/*
 * Builds the shell lines that the MCU panel's buttons send. A table maps special captions to a
 * fixed echoed word or a ready-made line. Other captions echo themselves, and "Send" echoes the
 * typed word. Each echo that mcuButtonShellLine builds must first pass isEchoSafeWord.
 */
#include "mcushell.h"

#include "devicecommands.h"

namespace {
// Captions whose line is not the echo of the caption itself.
struct ButtonRow
{
    QLatin1StringView caption;
    QLatin1StringView word;         // echoed; null: the typed word
    QLatin1StringView shellLine;    // run as it stands instead of an echo
};
// A row with a shellLine is returned as it stands, without the echo-safety check. A row with a
// null word and null line, such as "Send", echoes the typed word.
constexpr ButtonRow ButtonRows[] = {
    {QLatin1StringView("Power off"), {}, DeviceCommand::McuPowerOffShellLine},
    {QLatin1StringView("Mute"), DeviceCommand::McuMute, {}},
    {QLatin1StringView("UnMute"), DeviceCommand::McuUnmute, {}},
    {QLatin1StringView("Send"), {}, {}},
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
        // Any of these would let the shell end the quoted word or substitute into it inside the
        // backquotes.
        if (u == '"' || u == '`' || u == '$' || u == '\\')
            return false;
    }
    return true;
}

std::optional<QString> mcuButtonShellLine(const QString &caption, const QString &typedWord)
{
    // A caption not in the table falls through and echoes the caption itself.
    QString word = caption;
    for (const ButtonRow &row : ButtonRows) {
        if (caption != row.caption)
            continue;
        if (!row.shellLine.isNull())
            return QString(row.shellLine);
        word = row.word.isNull() ? typedWord : QString(row.word);
        break;
    }
    if (!isEchoSafeWord(word))
        return std::nullopt;
    return mcuEchoLine(word);
}
