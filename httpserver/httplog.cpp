/*
 * Defines the logging category used for all server log lines.
 */
#include "httplog.h"

namespace kelvrast {
Q_LOGGING_CATEGORY(lcHttpServer, "kelvrast.httpserver")
} // namespace kelvrast
