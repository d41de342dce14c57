#ifndef HTTPCOOKIERECORD_H
#define HTTPCOOKIERECORD_H

#include <QByteArray>

namespace kelvrast {

// One cookie that a reply sets; text() is the value of its "Set-Cookie" line.
struct HttpCookieRecord
{
    QByteArray name;
    QByteArray value;
    QByteArray comment;
    QByteArray domain;
    int maxAge = 0;
    QByteArray path;
    bool secure = false;
    bool httpOnly = false;
    int version = 1;

    QByteArray text() const;
};

} // namespace kelvrast

#endif // HTTPCOOKIERECORD_H
