// Feeds arbitrary bytes to the request parser, cut into pieces the way a
// socket may deliver them; the first byte picks the piece size.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <cstddef>
#include <cstdint>

#include "httprequest.h"

namespace {

// Drops every Qt message so parser warnings do not flood the fuzzer's output.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QCoreApplication *application()
{
    static int argc = 1;
    static char name[] = "fuzz_httprequest";
    static char *argv[] = {name, nullptr};
    // Built once on the first input and reused afterwards; argc and argv are static because
    // QCoreApplication keeps them.
    static QCoreApplication *app = [] {
        qInstallMessageHandler(quiet);
        return new QCoreApplication(argc, argv);
    }();
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    application();
    if (size == 0)
        return 0;
    // Piece sizes run from 1 to 64, e.g. a first byte of 69 gives 69 % 64 = 5, so pieces of 6
    // bytes.
    const int pieceSize = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    kelvrast::HttpServerSettings settings;
    // Small limits so that short inputs reach the size checks.
    settings.maxRequestSize = 2048;
    settings.maxMultiPartSize = 4096;
    kelvrast::HttpRequest request(settings);
    for (qsizetype pos = 0; pos < input.size(); pos += pieceSize) {
        QBuffer buffer;
        buffer.setData(input.mid(pos, pieceSize));
        buffer.open(QIODevice::ReadOnly);
        // Every call must consume bytes or end the request, or this loop would hang.
        while (buffer.bytesAvailable() > 0 && request.parseState() != kelvrast::HttpRequest::Complete
               && request.parseState() != kelvrast::HttpRequest::Aborted) {
            const qint64 before = buffer.pos();
            request.readFrom(&buffer);
            if (buffer.pos() == before && request.parseState() < kelvrast::HttpRequest::Complete)
                __builtin_trap();
        }
        // Comparing with < and >= relies on Complete and Aborted ending the enum's order; bytes
        // after the end are ignored.
        if (request.parseState() >= kelvrast::HttpRequest::Complete)
            break;
    }
    // Accessors are probed only on a complete request, each listed upload being read for its size.
    if (request.parseState() == kelvrast::HttpRequest::Complete) {
        (void)request.path();
        (void)request.header("connection");
        for (const QByteArray &name : request.uploadedFieldNames())
            (void)request.uploadedFile(name)->size();
    }
    (void)kelvrast::HttpRequest::percentDecode(input);
    (void)kelvrast::HttpRequest::splitCookieText(input);
    return 0;
}
