#include "manufacturecommands.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QByteArray Utf8Bom("\xEF\xBB\xBF");
constexpr qsizetype SkippedLineBytes = 3;   // this long or shorter, line end included

// A valid file that still starts with a mark (a second one) reads as
// Latin-1, so that the decoder does not drop that mark unseen.
bool isUtf8(const QByteArray &bytes)
{
    return !bytes.startsWith(Utf8Bom) && bytes.isValidUtf8();
}

// A field ends at its first line-end or zero byte, even mid-line.
QByteArray fieldText(const QByteArray &field)
{
    qsizetype end = 0;
    while (end < field.size() && field.at(end) != '\r' && field.at(end) != '\n' && field.at(end) != '\0')
        ++end;
    return field.left(end);
}
}

ManufactureCommands parseManufactureCommands(const QByteArray &file)
{
    const QByteArray bytes = file.startsWith(Utf8Bom) ? file.mid(Utf8Bom.size()) : file;
    const bool utf8 = isUtf8(bytes);
    const auto text = [utf8](const QByteArray &field) {
        const QByteArray cut = fieldText(field);
        return utf8 ? QString::fromUtf8(cut) : QString::fromLatin1(cut);
    };

    ManufactureCommands rows;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        const qsizetype end = newline < 0 ? bytes.size() : newline + 1;
        const QByteArray line = bytes.mid(start, end - start);
        start = end;
        if (line.size() <= SkippedLineBytes)
            continue;
        const qsizetype comma = line.indexOf(',');
        if (comma <= 0) {
            rows.commands << text(line);
            rows.descriptions << QString();
        } else {
            rows.commands << text(line.left(comma));
            rows.descriptions << text(line.mid(comma + 1));
        }
    }
    return rows;
}

ManufactureCommands readManufactureCommands(const QString &path)
{
    ManufactureCommands none;
    // Checked before the open: opening a FIFO blocks until a writer comes.
    const QFileInfo info(path);
    if (!info.exists())
        return none;
    if (!info.isFile()) {
        none.refused = QStringLiteral("%1 is not a regular file").arg(path);
        return none;
    }
    if (info.size() > CommandFileMaxBytes) {
        none.refused = QStringLiteral("%1 holds %2 bytes, more than %3").arg(path).arg(info.size()).arg(CommandFileMaxBytes);
        return none;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return none;
    // Bounded even when the file grew since the check.
    const QByteArray bytes = file.read(CommandFileMaxBytes + 1);
    if (bytes.size() > CommandFileMaxBytes) {
        none.refused = QStringLiteral("%1 holds more than %2 bytes").arg(path).arg(CommandFileMaxBytes);
        return none;
    }
    return parseManufactureCommands(bytes);
}
