/*
 * Registers a handler for the shell command word on the device. run decodes and records each line,
 * then answers with the rule's choice, or with the fixed answer when no rule is set.
 */
#include "fakeshell.h"

#include <QPointer>

namespace fake {

FakeShell::FakeShell(FakeDevice *device, QObject *parent)
    : QObject(parent)
{
    // The device may outlive this object: a handler left behind answers 404.
    QPointer<FakeShell> self(this);
    device->setCommandHandler(CommandWord, [self](const Request &request) {
        return self ? self->run(request) : Reply::withStatus(404, "gone");
    });
}

QList<QByteArray> FakeShell::texts() const
{
    QList<QByteArray> out;
    for (const Line &line : m_lines)
        out << line.text;
    return out;
}

std::optional<QByteArray> FakeShell::decodeHex(const QByteArray &hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    for (const char c : hex) {
        // An odd length or any character outside 0-9, a-f and A-F rejects the whole argument; an
        // empty argument counts as well formed with empty text.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

Reply FakeShell::run(const Request &request)
{
    Line line;
    line.hex = QByteArray::fromPercentEncoding(request.command().mid(int(qstrlen(CommandWord))));
    const std::optional<QByteArray> text = decodeHex(line.hex);
    line.wellFormed = text.has_value();
    line.text = text.value_or(QByteArray());
    m_lines.append(line);
    // The line is stored and signalled before the answer is chosen, so it is recorded even when no
    // reply is ever sent.
    emit lineReceived();

    switch (m_rule ? m_rule(line) : m_answer) {
    case AnswerOk:
        return Reply::ok("OK");
    case AnswerUnknownCommand:
        return Reply::ok("unknown command");
    case AnswerServerError:
        return Reply::withStatus(500, "shell failed");
    case AnswerNothing:
        break;
    }
    return Reply::silent();
}

} // namespace fake
