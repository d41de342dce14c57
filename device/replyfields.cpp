/*
 * Turns a device's HTTP reply body into values for callers. Bodies are cut at their first zero
 * byte before they are parsed or shown. The single-field readers never fail: a missing key, an
 * unsuitable type or an out-of-range number yields 0 or an empty string. The prefix helpers
 * shorten text for logs without splitting a character and note the full size.
 */
#include "replyfields.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {
QString sizeNoted(const QString &prefix, qsizetype size, const char *unit)
{
    return QStringLiteral("%1... (%2 %3)").arg(prefix).arg(size).arg(QLatin1String(unit));
}
} // namespace

std::optional<QJsonObject> parseReplyObject(const QByteArray &body)
{
    // A device body may end in a zero byte; the JSON ends there.
    const qsizetype zero = body.indexOf('\0');
    QJsonParseError error;
    // Example: an object followed by a zero byte and stray bytes parses as that object alone.
    const QJsonDocument document = QJsonDocument::fromJson(zero >= 0 ? body.left(zero) : body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // Valid JSON that is not an object reads as an empty one.
    return document.isObject() ? document.object() : QJsonObject();
}

int replyInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Both bounds are excluded, so the int extremes also read as 0; values in range are
        // truncated toward zero, so 2.9 gives 2.
        if (!std::isfinite(number) || number >= double(std::numeric_limits<int>::max())
            || number <= double(std::numeric_limits<int>::min()))
            return 0;
        return int(number);
    }
    if (value.isString()) {
        bool ok = false;
        // Surrounding spaces are ignored, so " 42 " gives 42, while "4.5" or an empty string gives
        // 0.
        const int number = value.toString().trimmed().toInt(&ok);
        return ok ? number : 0;
    }
    return 0;
}

QString replyText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return value.toVariant().toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

QString replyBodyText(const QByteArray &body)
{
    const qsizetype zero = body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? body : body.left(zero));
}

QString replyBodyPrefix(const QByteArray &body, qsizetype maxBytes)
{
    const qsizetype zero = body.indexOf('\0');
    const QByteArray text = zero < 0 ? body : body.left(zero);
    if (text.size() <= maxBytes)
        return QString::fromUtf8(text);
    qsizetype cut = maxBytes;
    // Example: with maxBytes 5 and a two-byte character at bytes 4 and 5, byte 5 is a continuation
    // byte, so cut falls back to 4 and the character is dropped whole.
    while (cut > 0 && (uchar(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    // The size noted is the whole body's, counting any bytes after a zero byte.
    return sizeNoted(QString::fromUtf8(text.left(cut)), body.size(), "bytes");
}

QString boundedText(const QString &text, qsizetype maxChars, qsizetype size, const char *unit)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = maxChars;
    // Backing off a high surrogate keeps its pair whole, so the result may hold one character
    // fewer than maxChars.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return sizeNoted(text.left(cut), size, unit);
}
