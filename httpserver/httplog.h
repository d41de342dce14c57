#ifndef HTTPLOG_H
#define HTTPLOG_H

#include <QLoggingCategory>

namespace kelvrast {
// All server log lines go through this category, so that debug lines can be
// switched off (for example "kelvrast.httpserver.debug=false") without cost.
Q_DECLARE_LOGGING_CATEGORY(lcHttpServer)
} // namespace kelvrast

#endif // HTTPLOG_H
