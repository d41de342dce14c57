/*
 * The default service(), which only logs that it was not overridden and answers every request with
 * 501.
 */
#include "httprequesthandler.h"

#include "httplog.h"
#include "httprequest.h"
#include "httpresponsewriter.h"

namespace kelvrast {

HttpRequestHandler::HttpRequestHandler(QObject *parent)
    : QObject(parent)
{
}

HttpRequestHandler::~HttpRequestHandler() = default;

void HttpRequestHandler::service(HttpRequest &request, HttpResponseWriter &response)
{
    qCCritical(lcHttpServer, "HttpRequestHandler: you need to override the service() function");
    qCDebug(lcHttpServer, "HttpRequestHandler: request=%s %s %s", request.method().constData(),
            request.path().constData(), request.version().constData());
    // Marking the text as the last part sends it with a Content-Length of 19 and finishes the
    // reply.
    response.setStatus(501, "not implemented");
    response.write("501 not implemented", true);
}

} // namespace kelvrast
