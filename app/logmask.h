#ifndef LOGMASK_H
#define LOGMASK_H

#include <QString>

// Replaces every Wi-Fi password ("pwd=" up to the next ':') by "***", so a
// join command never reaches the debug output in the clear.
QString maskWifiPassword(const QString &text);

#endif // LOGMASK_H
