/*
 * Builds the Set-Cookie value as name=value, then each attribute only when it is set, and a
 * Version every time: name a, value b and path / give "a=b; Path=/; Version=1".
 */
#include "httpcookierecord.h"

namespace kelvrast {

QByteArray HttpCookieRecord::text() const
{
    QByteArray result = name + '=' + value;
    if (!comment.isEmpty())
        result += "; Comment=" + comment;
    if (!domain.isEmpty())
        result += "; Domain=" + domain;
    if (maxAge != 0)
        result += "; Max-Age=" + QByteArray::number(maxAge);
    if (!path.isEmpty())
        result += "; Path=" + path;
    if (secure)
        result += "; Secure";
    if (httpOnly)
        result += "; HttpOnly";
    result += "; Version=" + QByteArray::number(version);
    return result;
}

} // namespace kelvrast
