#include "loggingrules.h"

#include <QLoggingCategory>
#include <QStringList>

QString defaultLoggingRules()
{
    const QStringList rules = {
        // The form's by-name wiring reports every on_ slot that code connects
        // itself; a window test guards those, so users need not see them.
        QStringLiteral("qt.core.qmetaobject.connectslotsbyname.warning=false"),
        // The file server writes several lines per request; written by every
        // handler thread, they would serialise the server on the output.
        QStringLiteral("kelvrast.httpserver.debug=false"),
    };
    return rules.join(QLatin1Char('\n'));
}

void applyDefaultLoggingRules()
{
    QLoggingCategory::setFilterRules(defaultLoggingRules());
}
