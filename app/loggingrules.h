#ifndef LOGGINGRULES_H
#define LOGGINGRULES_H

#include <QString>

// The tool's default logging rules, applied once at start-up. A user's own
// QT_LOGGING_RULES or QT_LOGGING_CONF still overrides every one of them.
QString defaultLoggingRules();
void applyDefaultLoggingRules();

#endif // LOGGINGRULES_H
