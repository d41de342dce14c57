#ifndef FAKESHELL_H
#define FAKESHELL_H

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

#include "fakedevice.h"

namespace fake {

// The device's shell behind its command interface: a command of the word
// "437573746F6D5368656C6C:" (CustomShell: in hex) and the shell line in hex.
// Records every line and answers as scripted.
class FakeShell : public QObject
{
    Q_OBJECT

public:
    static constexpr char CommandWord[] = "437573746F6D5368656C6C:";

    enum Answer {
        AnswerOk,               // 200 "OK"
        AnswerUnknownCommand,   // 200 "unknown command"
        AnswerServerError,      // 500
        AnswerNothing           // never answers
    };
    struct Line
    {
        QByteArray hex;         // as it arrived after the command word
        QByteArray text;        // decoded; empty when the hex is not well formed
        bool wellFormed = false;
    };

    explicit FakeShell(FakeDevice *device, QObject *parent = nullptr);

    void setAnswer(Answer answer) { m_answer = answer; }
    // Chooses the answer line by line, from the decoded text; replaces setAnswer().
    void setAnswerRule(std::function<Answer(const Line &line)> rule) { m_rule = std::move(rule); }
    QList<Line> lines() const { return m_lines; }
    QList<QByteArray> texts() const;

    // Strict: an even number of hex digits of either case, nothing else.
    static std::optional<QByteArray> decodeHex(const QByteArray &hex);

signals:
    void lineReceived();

private:
    Reply run(const Request &request);

    Answer m_answer = AnswerOk;
    std::function<Answer(const Line &line)> m_rule;
    QList<Line> m_lines;
};

} // namespace fake

#endif // FAKESHELL_H
