#ifndef MANUFACTURECOMMANDS_H
#define MANUFACTURECOMMANDS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The rows of the manufacture test table, in file order; descriptions[i]
// belongs to commands[i] and may be empty.
struct ManufactureCommands
{
    QStringList commands;
    QStringList descriptions;
    QString refused;        // why a file that is there was not read; empty otherwise
};

// Far more than any command table; a larger file is not one.
constexpr qint64 CommandFileMaxBytes = 1024 * 1024;

// Reads "manufactureCmd.ini" bytes: one row per line (CR LF or LF); a line
// of 3 bytes or less, line end included, is skipped; the first comma, unless
// it is the line's first byte, separates command and description; a field
// ends at its first CR, LF or zero byte; nothing is trimmed. A UTF-8
// byte-order mark at the start is dropped. Text is UTF-8 when the whole file
// is, else Latin-1.
ManufactureCommands parseManufactureCommands(const QByteArray &file);

// The same from a file; a missing or unreadable one gives no rows. Only a
// regular file of at most CommandFileMaxBytes is read: anything else (a
// FIFO would block, a device never ends) gives no rows and says why.
ManufactureCommands readManufactureCommands(const QString &path);

#endif // MANUFACTURECOMMANDS_H
