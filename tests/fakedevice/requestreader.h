#ifndef REQUESTREADER_H
#define REQUESTREADER_H

#include <QByteArray>
#include <QString>

#include <optional>

#include "fakedevice.h"

namespace fake {

// Incremental reader of one HTTP/1.x request: request line, headers and a
// Content-Length body. The target is kept exactly as it arrived.
class RequestReader
{
public:
    enum State { ReadingHead, ReadingBody, Complete, Failed };

    static constexpr qsizetype MaxHeadSize = 64 * 1024;
    static constexpr qint64 MaxBodySize = qint64(1536) * 1024 * 1024;

    // Parsing
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }
    bool headComplete() const { return m_state == ReadingBody || m_state == Complete; }
    // The status the device answers a request it cannot read with, and why.
    int failureStatus() const { return m_failureStatus; }
    QString failure() const { return m_failure; }

    // Result
    const Request &request() const { return m_request; }
    Request takeRequest();

private:
    bool parseHead(const QByteArray &head);
    State fail(int status, const QString &why);

    State m_state = ReadingHead;
    QByteArray m_head;
    qint64 m_bodyLength = 0;
    Request m_request;
    int m_failureStatus = 0;
    QString m_failure;
};

// One part of a multipart/form-data body, located by offset so that a large
// upload is not copied to be found.
struct FormPart
{
    QByteArray name;
    QByteArray fileName;
    qsizetype offset = 0;
    qsizetype size = 0;
};

// The boundary parameter of a multipart Content-Type value, quotes removed.
QByteArray multipartBoundary(const QByteArray &contentType);
// The part whose form name is partName, if the body holds it whole.
std::optional<FormPart> findFormPart(const QByteArray &body, const QByteArray &boundary,
                                     const QByteArray &partName);

} // namespace fake

#endif // REQUESTREADER_H
