#ifndef HTTPREQUESTHANDLER_H
#define HTTPREQUESTHANDLER_H

#include <QObject>

namespace kelvrast {

class HttpRequest;
class HttpResponseWriter;

// Answers complete requests; service() runs concurrently in every handler thread.
class HttpRequestHandler : public QObject
{
    Q_OBJECT
public:
    explicit HttpRequestHandler(QObject *parent = nullptr);
    ~HttpRequestHandler() override;

    virtual void service(HttpRequest &request, HttpResponseWriter &response);
};

} // namespace kelvrast

#endif // HTTPREQUESTHANDLER_H
