#include "httprequest.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>

#include "httplog.h"

namespace kelvrast {

namespace {

// Header names as stored (lower case), built once: a key made from a
// literal on every request would be an allocation each time.
const QByteArray ContentTypeKey = QByteArrayLiteral("content-type");
const QByteArray ContentLengthKey = QByteArrayLiteral("content-length");
const QByteArray CookieKey = QByteArrayLiteral("cookie");

// Methods and versions are nearly always one of these; sharing them spares
// two allocations per request.
const QByteArray CommonWords[] = {QByteArrayLiteral("GET"), QByteArrayLiteral("HEAD"), QByteArrayLiteral("POST"),
                                   QByteArrayLiteral("HTTP/1.1"), QByteArrayLiteral("HTTP/1.0")};

QByteArray commonWord(QByteArrayView word)
{
    for (const QByteArray &known : CommonWords) {
        if (known == word)
            return known;
    }
    return word.toByteArray();
}

bool isUpperCaseAscii(char c)
{
    return c >= 'A' && c <= 'Z';
}

// A header name copied and folded to lower case (ASCII, as toLower()) in one pass.
QByteArray lowerCaseCopy(QByteArrayView name)
{
    QByteArray lower(name.size(), Qt::Uninitialized);
    std::transform(name.begin(), name.end(), lower.data(),
                   [](char c) { return isUpperCaseAscii(c) ? char(c - 'A' + 'a') : c; });
    return lower;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text between `mark` followed by a double quote and the next double quote.
QByteArray quotedAfter(const QByteArray &line, const QByteArray &mark)
{
    const QByteArray opener = mark + '"';
    const int start = line.indexOf(opener);
    if (start < 0)
        return QByteArray();
    const int valueStart = start + opener.size();
    const int end = line.indexOf('"', valueStart);
    if (end < 0)
        return QByteArray();
    return line.mid(valueStart, end - valueStart);
}

} // namespace

HttpRequest::HttpRequest(const HttpServerSettings &settings)
    : maxSize(settings.maxRequestSize)
    , maxMultiPartSize(settings.maxMultiPartSize)
{
}

HttpRequest::HttpRequest(const QSettings *settings)
    : HttpRequest(settings ? HttpServerSettings::fromSettings(*settings) : HttpServerSettings())
{
}

HttpRequest::~HttpRequest() = default;

void HttpRequest::RemoveFile::operator()(QFile *file) const
{
    file->close();
    file->remove();
    delete file;
}

void HttpRequest::readFrom(QIODevice *device)
{
    switch (status) {
    case ReadingRequestLine:
        readRequestLine(device);
        break;
    case ReadingHeaders:
        readHeader(device);
        break;
    case ReadingBody:
        readBody(device);
        break;
    case Complete:
    case Aborted:
        return;
    }

    if (status != Aborted && countedSize > (boundary.isEmpty() ? maxSize : maxMultiPartSize)) {
        qCWarning(lcHttpServer, "HttpRequest: received too many bytes");
        status = Aborted;
    }
    if (status == Complete) {
        decodeParameters();
        parseCookies();
    }
}

// Lines end at LF only, and only the bytes newly read are counted, so a head
// split anywhere (even between CR and LF) parses like one sent whole.
std::optional<QByteArrayView> HttpRequest::readHeadLine(QIODevice *device)
{
    // One byte more than the limit allows is enough to see the limit exceeded.
    qint64 room = qMax<qint64>(1, maxSize - countedSize + 1);
    // Read in small bites: QIODevice::readLine(n) would allocate the whole
    // room (the request limit) for every line. A line that arrives whole in
    // one bite is used where it was read; only the pieces of a longer or a
    // split line are gathered in the line buffer.
    while (room > 0) {
        const qint64 bite = qMin(room, HeadLineBiteBytes);
        // Reads at most `bite` bytes and a terminating zero.
        const qint64 got = device->readLine(headBite, bite + 1);
        if (got <= 0)
            break;
        countedSize += got;
        room -= got;
        const QByteArrayView piece(headBite, got);
        const bool complete = piece.endsWith('\n');
        if (complete && lineBuffer.isEmpty())
            return piece;
        lineBuffer.append(piece);
        if (complete)
            return QByteArrayView(lineBuffer);
        if (got < bite)
            break;
    }
    return std::nullopt;
}

// The words are copied out of the line before the line buffer is emptied.
void HttpRequest::readRequestLine(QIODevice *device)
{
    const std::optional<QByteArrayView> read = readHeadLine(device);
    if (!read)
        return;
    const QByteArrayView line = read->trimmed();
    if (line.isEmpty()) {
        lineBuffer.clear();
        return;
    }
    // Exactly three words separated by single blanks.
    const int first = line.indexOf(' ');
    const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0 || line.indexOf(' ', second + 1) >= 0 || line.indexOf("HTTP", second + 1) < 0) {
        qCWarning(lcHttpServer, "HttpRequest: received broken HTTP request, invalid first line");
        status = Aborted;
        return;
    }
    requestMethod = commonWord(line.first(first).trimmed());
    requestPath = line.sliced(first + 1, second - first - 1).toByteArray();
    requestVersion = commonWord(line.sliced(second + 1));
    lineBuffer.clear();
    if (auto *socket = qobject_cast<QAbstractSocket *>(device))
        peer = socket->peerAddress();
    status = ReadingHeaders;
}

void HttpRequest::readHeader(QIODevice *device)
{
    const std::optional<QByteArrayView> read = readHeadLine(device);
    if (!read)
        return;
    const QByteArrayView line = read->trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        currentHeader = lowerCaseCopy(line.first(colon));
        headerMap.insert(currentHeader, line.sliced(colon + 1).trimmed().toByteArray());
    } else if (!line.isEmpty()) {
        if (headerMap.contains(currentHeader)) {
            QByteArray joined = headerMap.value(currentHeader);
            joined.append(' ').append(line);
            headerMap.insert(currentHeader, joined);
        }
    } else {
        lineBuffer.clear();
        endOfHead();
        return;
    }
    lineBuffer.clear();
}

void HttpRequest::endOfHead()
{
    const QByteArray contentType = headerMap.value(ContentTypeKey);
    if (contentType.startsWith("multipart/form-data")) {
        const int pos = contentType.indexOf("boundary=");
        if (pos >= 0) {
            boundary = contentType.mid(pos + 9);
            if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
                boundary = boundary.mid(1, boundary.size() - 2);
        }
    }
    const QByteArray contentLength = headerMap.value(ContentLengthKey);
    if (!contentLength.isEmpty()) {
        bool ok = false;
        const qint64 length = contentLength.toLongLong(&ok);
        if (ok && length < 0) {
            // A negative length is no length at all; refusing beats guessing where the body ends.
            qCWarning(lcHttpServer, "HttpRequest: invalid content-length");
            status = Aborted;
            return;
        }
        expectedBodySize = ok ? length : 0;
    }

    // The limit is compared without a sum: a length near the largest number
    // would wrap the sum below it.
    if (expectedBodySize == 0) {
        status = Complete;
    } else if (boundary.isEmpty() && expectedBodySize > maxSize - countedSize) {
        qCWarning(lcHttpServer, "HttpRequest: expected body is too large");
        status = Aborted;
    } else if (!boundary.isEmpty() && expectedBodySize > maxMultiPartSize) {
        qCWarning(lcHttpServer, "HttpRequest: expected multipart body is too large");
        status = Aborted;
    } else {
        status = ReadingBody;
    }
}

void HttpRequest::readBody(QIODevice *device)
{
    if (boundary.isEmpty()) {
        // What has arrived, never more: read(n) sizes its buffer by n.
        const QByteArray piece = device->read(qMin(expectedBodySize - bodyData.size(), device->bytesAvailable()));
        countedSize += piece.size();
        bodyData += piece;
        if (bodyData.size() >= expectedBodySize)
            status = Complete;
        return;
    }

    if (!multipartFile) {
        multipartFile = std::make_unique<QTemporaryFile>();
        multipartFileSize = 0;
    }
    if (!multipartFile->isOpen() && !multipartFile->open()) {
        qCCritical(lcHttpServer, "HttpRequest: Error writing temp file for multipart body");
        status = Aborted;
        return;
    }
    const QByteArray piece = device->read(qMin(expectedBodySize - multipartFileSize, MultipartBlockBytes));
    const qint64 written = multipartFile->write(piece);
    if (written > 0)
        multipartFileSize += written;
    else if (!piece.isEmpty())
        multipartFileSize += piece.size(); // keep counting so a failing disk cannot stall the request

    if (multipartFileSize >= maxMultiPartSize) {
        qCWarning(lcHttpServer, "HttpRequest: received too many multipart bytes");
        status = Aborted;
    } else if (multipartFileSize >= expectedBodySize) {
        multipartFile->flush();
        if (multipartFile->error() != QFileDevice::NoError)
            qCCritical(lcHttpServer, "HttpRequest: Error writing temp file for multipart body");
        const bool parsed = parseMultipart();
        // Parsed, the body is not needed any more; its descriptor goes now.
        multipartFile.reset();
        status = parsed ? Complete : Aborted;
    }
}

bool HttpRequest::parseMultipart()
{
    qCDebug(lcHttpServer, "HttpRequest: parsing multipart temp file");
    QTemporaryFile &file = *multipartFile;
    file.seek(0);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray closing = boundary + "--";
    bool finished = false;
    int parts = 0;
    auto readable = [&file] { return !file.atEnd() && file.error() == QFileDevice::NoError; };

    while (readable() && !finished) {
        QByteArray fieldName;
        QByteArray fileName;
        while (readable()) {
            const QByteArray line = file.readLine(MultipartLineBytes).trimmed();
            if (line.isEmpty())
                break;
            if (line.startsWith(delimiter) && line.contains(closing)) {
                finished = true;
                break;
            }
            if (line.startsWith("Content-Disposition:")) {
                if (line.contains("form-data")) {
                    fieldName = quotedAfter(line, " name=");
                    fileName = quotedAfter(line, " filename=");
                } else {
                    qCDebug(lcHttpServer, "HttpRequest: ignoring unsupported content part %s", line.constData());
                }
            }
        }
        if (finished)
            break;
        if (++parts > MaxMultipartParts) {
            qCWarning(lcHttpServer, "HttpRequest: too many multipart parts");
            return false;
        }

        std::unique_ptr<QTemporaryFile> upload;
        QByteArray fieldValue;
        while (readable()) {
            const QByteArray line = file.readLine(MultipartLineBytes);
            if (line.startsWith(delimiter)) {
                if (!fieldName.isEmpty() && fileName.isEmpty()) {
                    fieldValue.chop(2);
                    parameterMap.insert(fieldName, fieldValue);
                    qCDebug(lcHttpServer, "HttpRequest: set parameter %s=%s", fieldName.constData(), fieldValue.constData());
                } else if (!fieldName.isEmpty()) {
                    // A part with no data line at all becomes an empty upload.
                    if (!upload) {
                        upload = std::make_unique<QTemporaryFile>();
                        upload->open();
                    }
                    upload->resize(qMax<qint64>(0, upload->size() - 2));
                    upload->flush();
                    const qint64 size = upload->size();
                    // A closed QTemporaryFile keeps its descriptor: the file is
                    // kept by name instead and the temporary object let go.
                    upload->setAutoRemove(false);
                    const QString uploadName = upload->fileName();
                    upload.reset();
                    parameterMap.insert(fieldName, fileName);
                    qCDebug(lcHttpServer, "HttpRequest: set parameter %s=%s", fieldName.constData(), fileName.constData());
                    // An earlier upload of the same field is removed.
                    uploads[fieldName] = std::unique_ptr<QFile, RemoveFile>(new QFile(uploadName));
                    qCDebug(lcHttpServer, "HttpRequest: uploaded file size is %lli", size);
                }
                if (line.contains(closing))
                    finished = true;
                break;
            }
            if (fieldName.isEmpty())
                continue;
            if (fileName.isEmpty()) {
                countedSize += line.size();
                fieldValue += line;
                continue;
            }
            if (!upload) {
                upload = std::make_unique<QTemporaryFile>();
                upload->open();
            }
            upload->write(line);
            if (upload->error() != QFileDevice::NoError)
                qCCritical(lcHttpServer, "HttpRequest: error writing temp file, %s", qPrintable(upload->errorString()));
        }
    }
    if (file.error() != QFileDevice::NoError)
        qCCritical(lcHttpServer, "HttpRequest: cannot read temp file, %s", qPrintable(file.errorString()));
    return true;
}

void HttpRequest::decodeParameters()
{
    QByteArray rawParameters;
    const int question = requestPath.indexOf('?');
    if (question >= 0) {
        rawParameters = requestPath.mid(question + 1);
        requestPath = requestPath.left(question);
    }
    const QByteArray contentType = bodyData.isEmpty() ? QByteArray() : headerMap.value(ContentTypeKey);
    if (!bodyData.isEmpty() && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        if (!rawParameters.isEmpty())
            rawParameters += '&';
        rawParameters += bodyData;
    }
    if (rawParameters.isEmpty())
        return;
    const QList<QByteArray> pieces = rawParameters.split('&');
    for (const QByteArray &piece : pieces) {
        if (piece.isEmpty())
            continue;
        const int equals = piece.indexOf('=');
        if (equals >= 0)
            parameterMap.insert(percentDecode(piece.left(equals).trimmed()), percentDecode(piece.mid(equals + 1).trimmed()));
        else
            parameterMap.insert(percentDecode(piece), QByteArray());
    }
}

void HttpRequest::parseCookies()
{
    if (!headerMap.contains(CookieKey))
        return;
    const QList<QByteArray> cookieHeaders = headerMap.values(CookieKey); // newest first
    for (const QByteArray &cookieText : cookieHeaders) {
        for (const QByteArray &piece : splitCookieText(cookieText)) {
            const int equals = piece.indexOf('=');
            if (equals >= 0)
                cookieMap.insert(piece.left(equals).trimmed(), piece.mid(equals + 1).trimmed());
            else
                cookieMap.insert(piece, QByteArray());
        }
    }
    headerMap.remove(CookieKey);
}

QByteArray HttpRequest::path() const
{
    return percentDecode(requestPath);
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    // Stored in lower case; callers mostly ask so already, and then need no copy.
    const bool lower = std::none_of(name.cbegin(), name.cend(), isUpperCaseAscii);
    return headerMap.value(lower ? name : name.toLower());
}

QByteArray HttpRequest::parameter(const QByteArray &name) const
{
    return parameterMap.value(name);
}

QFile *HttpRequest::uploadedFile(const QByteArray &fieldName) const
{
    const auto it = uploads.find(fieldName);
    if (it == uploads.end())
        return nullptr;
    QFile *file = it->second.get();
    if (!file->isOpen() && !file->open(QIODevice::ReadOnly))
        qCCritical(lcHttpServer, "HttpRequest: cannot open temp file, %s", qPrintable(file->errorString()));
    return file;
}

QList<QByteArray> HttpRequest::uploadedFieldNames() const
{
    QList<QByteArray> names;
    for (const auto &entry : uploads)
        names.append(entry.first);
    return names;
}

namespace {

// A run of non-ASCII bytes as UTF-8: kept when it already is, else read as
// Latin-1 (what older clients sent) and re-encoded.
void appendAsUtf8(QByteArray &out, const QByteArray &bytes, qsizetype from, qsizetype to)
{
    const QByteArrayView run = QByteArrayView(bytes).sliced(from, to - from);
    if (run.isValidUtf8()) {
        out.append(run);
        return;
    }
    for (const char byte : run) {
        const uchar c = uchar(byte);
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

QByteArray HttpRequest::percentDecode(const QByteArray &source)
{
    // Most paths hold nothing to decode: they are returned as they are,
    // without a copy.
    const auto needsWork = [](char c) { return c == '+' || c == '%' || uchar(c) >= 0x80; };
    if (std::none_of(source.cbegin(), source.cend(), needsWork))
        return source;

    // "+" is a blank; an escape yields its byte and is never decoded twice.
    QByteArray bytes;
    bytes.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const char c = source.at(i);
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < source.size() && isHexDigit(source.at(i + 1))
                   && isHexDigit(source.at(i + 2))) {
            bytes += char(source.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            bytes += c;
        }
    }

    QByteArray decoded;
    decoded.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (uchar(bytes.at(i)) < 0x80) {
            decoded += bytes.at(i++);
            continue;
        }
        qsizetype end = i;
        while (end < bytes.size() && uchar(bytes.at(end)) >= 0x80)
            ++end;
        appendAsUtf8(decoded, bytes, i, end);
        i = end;
    }
    return decoded;
}

QList<QByteArray> HttpRequest::splitCookieText(const QByteArray &source)
{
    QList<QByteArray> pieces;
    QByteArray current;
    bool quoted = false;
    auto finish = [&pieces, &current] {
        const QByteArray trimmed = current.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
        current.clear();
    };
    for (const char c : source) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ';')
            finish();
        else
            current += c;
    }
    finish();
    return pieces;
}

} // namespace kelvrast
