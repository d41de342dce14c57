#ifndef MCUSHELL_H
#define MCUSHELL_H

#include <QString>

#include <optional>

// Shell lines of the MCU command panel's buttons.

// `echo "<word>" > /dev/ttyS0`, backquotes included: the device's shell runs
// it and the word reaches the MCU's serial port.
QString mcuEchoLine(const QString &word);

// A word is echoed unchanged only when the shell cannot read anything into
// it: printable ASCII without '"', '`', '$' and '\'.
bool isEchoSafeWord(const QString &word);

// The shell line of the button with this caption ("Send" takes the typed
// word); nothing when the word is not echo-safe.
std::optional<QString> mcuButtonShellLine(const QString &caption, const QString &typedWord);

#endif // MCUSHELL_H
