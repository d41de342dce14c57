#ifndef SYSLOGCIPHER_H
#define SYSLOGCIPHER_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The device keeps its system log scrambled with RC4, keyed afresh at the
// start of every block, so each block can be read without the ones before it.
inline constexpr qsizetype LogBlockBytes = 10240;
// The log key is this many ASCII letters followed by two zero bytes.
inline constexpr qsizetype LogKeyLetters = 14;

// RC4 under `key` over `data`, restarted at every LogBlockBytes block.
// RC4 is its own inverse, so this both scrambles and unscrambles.
// nullopt for an empty key (RC4 cannot be keyed with nothing).
std::optional<QByteArray> rc4Blocks(QByteArrayView data, QByteArrayView key);

// The 16-byte log key from its setting text, or nullopt unless the text is
// exactly LogKeyLetters ASCII letters.
std::optional<QByteArray> logKeyFromLetters(const QString &letters);

#endif // SYSLOGCIPHER_H
