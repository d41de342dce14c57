#ifndef REPLYFIELDS_H
#define REPLYFIELDS_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Reading the fields of a device's JSON reply the way the update workers
// need them. Devices send numbers either as JSON numbers or as text.
// Parses up to the first zero byte; nullopt when that does not parse, an
// empty object when it parses to something other than an object.
std::optional<QJsonObject> parseReplyObject(const QByteArray &body);
int replyInt(const QJsonObject &object, const QString &key);            // 0 when absent or not a number
QString replyText(const QJsonObject &object, const QString &key);       // "" when absent
QString replyBodyText(const QByteArray &body);                          // UTF-8 up to the first zero byte
// replyBodyText cut to at most `maxBytes` (never inside a character) and
// then naming the body's whole size; whole when it fits.
QString replyBodyPrefix(const QByteArray &body, qsizetype maxBytes);

// What is shown of a text too large to show whole: its first `maxChars`
// characters (never half a surrogate pair), then "... (<size> <unit>)"; the
// text whole when it fits. The caller says how its size is counted.
QString boundedText(const QString &text, qsizetype maxChars, qsizetype size, const char *unit);

#endif // REPLYFIELDS_H
