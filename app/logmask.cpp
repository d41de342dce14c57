/*
 * Masks Wi-Fi passwords in text bound for debug output.
 */
#include "logmask.h"

QString maskWifiPassword(const QString &text)
{
    static const QString key = QStringLiteral("pwd=");
    QString out = text;
    qsizetype from = 0;
    while ((from = out.indexOf(key, from)) >= 0) {
        const qsizetype start = from + key.size();
        qsizetype end = out.indexOf(QLatin1Char(':'), start);
        if (end < 0)
            end = out.size();
        out.replace(start, end - start, QStringLiteral("***"));
        // The search resumes after the inserted mask, so later keys are still found:
        // "pwd=ab:pwd=cd" becomes "pwd=***:pwd=***".
        from = start + 3;
    }
    return out;
}
