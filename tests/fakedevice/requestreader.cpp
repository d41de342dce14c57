/*
 * Reads an HTTP request incrementally for the fake device's server. feed() gathers bytes until the
 * blank line that ends the head. parseHead() then checks the request line and headers and takes
 * the body length from Content-Length, and feed() appends body bytes until that length is reached.
 * takeRequest() hands the request over. Any broken rule ends in Failed, with an HTTP status and a
 * reason. multipartBoundary() and findFormPart() then locate a named part inside a multipart body
 * by its offset and size.
 */
#include "requestreader.h"

#include <QList>

namespace fake {

namespace {
const QByteArray HeadEnd("\r\n\r\n");

// Splits a header value such as `form-data; name="a"; filename="b"` into
// lower-case keys and unquoted values.
QList<QPair<QByteArray, QByteArray>> headerParameters(const QByteArray &value)
{
    QList<QPair<QByteArray, QByteArray>> result;
    for (const QByteArray &piece : value.split(';')) {
        const QByteArray item = piece.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq < 0) {
            result.append({item.toLower(), QByteArray()});
            continue;
        }
        QByteArray v = item.mid(eq + 1).trimmed();
        // Quotes are stripped only when the value both starts and ends with one.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        result.append({item.left(eq).trimmed().toLower(), v});
    }
    return result;
}

QByteArray parameter(const QByteArray &value, const QByteArray &key)
{
    // The first match wins; key must be lower-case, because the parsed keys are lowered.
    for (const auto &p : headerParameters(value)) {
        if (p.first == key)
            return p.second;
    }
    return QByteArray();
}
}

RequestReader::State RequestReader::feed(const QByteArray &bytes)
{
    if (m_state == ReadingHead) {
        // The search restarts three bytes back, so a terminator split across feeds (say "\r\n"
        // then "\r\n") is still found without rescanning the whole head.
        const qsizetype searchFrom = qMax<qsizetype>(0, m_head.size() - 3);
        m_head.append(bytes);
        const qsizetype end = m_head.indexOf(HeadEnd, searchFrom);
        if (end < 0) {
            // The size limit applies only while no terminator has been found.
            if (m_head.size() > MaxHeadSize)
                return fail(431, QStringLiteral("request head too large"));
            return m_state;
        }
        // parseHead() has already set Failed through fail().
        if (!parseHead(m_head.left(end)))
            return m_state;
        const QByteArray rest = m_head.mid(end + HeadEnd.size());
        m_head.clear();
        m_request.body.reserve(qsizetype(m_bodyLength));
        m_state = ReadingBody;
        // Bytes after the head are fed again as body; a zero-length body completes at once, and
        // those bytes are dropped.
        return m_bodyLength == 0 ? (m_state = Complete) : feed(rest);
    }
    // In Complete or Failed, further bytes are ignored and the state is returned unchanged.
    if (m_state == ReadingBody) {
        // Bytes past the announced length (a pipelined request) are dropped:
        // the device closes after every answer.
        const qint64 wanted = m_bodyLength - m_request.body.size();
        m_request.body.append(bytes.constData(), qsizetype(qMin<qint64>(wanted, bytes.size())));
        if (m_request.body.size() == m_bodyLength)
            m_state = Complete;
    }
    return m_state;
}

Request RequestReader::takeRequest()
{
    // Only the request is reset; the state and body length stay as they were.
    Request r = std::move(m_request);
    m_request = Request();
    return r;
}

bool RequestReader::parseHead(const QByteArray &head)
{
    // Lines may end in "\r\n" or a bare "\n".
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Exactly three fields are required, so a double space, which yields an empty field, also
    // fails.
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    if (requestLine.size() != 3 || requestLine.at(0).isEmpty() || requestLine.at(1).isEmpty()
        || !requestLine.at(2).startsWith("HTTP/1.")) {
        fail(400, QStringLiteral("malformed request line"));
        return false;
    }
    m_request.method = requestLine.at(0);
    m_request.target = requestLine.at(1);
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // A line without a colon or with an empty name fails, and that includes folded
        // continuation lines.
        if (colon <= 0) {
            fail(400, QStringLiteral("malformed header line"));
            return false;
        }
        m_request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Any Transfer-Encoding header is refused, whatever its value.
    if (!m_request.header("Transfer-Encoding").isEmpty()) {
        fail(501, QStringLiteral("chunked request bodies are not supported"));
        return false;
    }
    const QByteArray length = m_request.header("Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        m_bodyLength = length.toLongLong(&ok);
        if (!ok || m_bodyLength < 0) {
            fail(400, QStringLiteral("bad Content-Length"));
            return false;
        }
        if (m_bodyLength > MaxBodySize) {
            fail(413, QStringLiteral("request body too large"));
            return false;
        }
    }
    return true;
}

RequestReader::State RequestReader::fail(int status, const QString &why)
{
    m_failureStatus = status;
    m_failure = why;
    return m_state = Failed;
}

QByteArray multipartBoundary(const QByteArray &contentType)
{
    // The media type is compared case-insensitively, and only multipart types yield a boundary.
    if (!contentType.trimmed().toLower().startsWith("multipart/"))
        return QByteArray();
    return parameter(contentType, "boundary");
}

std::optional<FormPart> findFormPart(const QByteArray &body, const QByteArray &boundary,
                                     const QByteArray &partName)
{
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray nextDelimiter = "\r\n" + delimiter;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // After a delimiter, "--" marks the end of the body, and anything but CRLF is treated as
        // malformed.
        if (body.mid(pos, 2) == "--")
            return std::nullopt;            // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headEnd = body.indexOf(HeadEnd, pos);
        if (headEnd < 0)
            return std::nullopt;
        FormPart part;
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            // The header name is compared in lower case; parameter() also matches "Name=" and
            // "name=".
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-disposition") {
                const QByteArray value = line.mid(colon + 1).trimmed();
                part.name = parameter(value, "name");
                part.fileName = parameter(value, "filename");
            }
        }
        // The part's content starts right after the blank line that ends its headers.
        part.offset = headEnd + HeadEnd.size();
        // A delimiter is the boundary line itself, not text that merely starts like it.
        qsizetype end = body.indexOf(nextDelimiter, part.offset);
        // With boundary "xyz", content holding "\r\n--xyzabc" is skipped; only a delimiter
        // followed by CRLF or "--" ends the part.
        while (end >= 0) {
            const QByteArray after = body.mid(end + nextDelimiter.size(), 2);
            if (after == "\r\n" || after == "--")
                break;
            end = body.indexOf(nextDelimiter, end + 1);
        }
        if (end < 0)
            return std::nullopt;
        // The size excludes the CRLF that belongs to the next delimiter.
        part.size = end - part.offset;
        if (part.name == partName)
            return part;
        // This points pos at the next "--boundary", which the loop's first step steps over.
        pos = end + 2;
    }
    return std::nullopt;
}

} // namespace fake
