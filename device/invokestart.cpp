#include "invokestart.h"

#include <QMetaObject>
#include <QObject>

bool invokeStart(QObject *worker)
{
    // By name: the workers share no base class, only the slot's name.
    return QMetaObject::invokeMethod(worker, "start", Qt::AutoConnection);
}
