/*
 * A map from key to QVariant with every access under one mutex; a key that was never set reads as
 * an invalid QVariant.
 */
#include "globalvalue.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex storeMutex;
QMap<quint32, QVariant> store;
}

QVariant getGlobalValue(quint32 key)
{
    QMutexLocker lock(&storeMutex);
    return store.value(key);
}

QVariant setGlobalValue(quint32 key, QVariant value)
{
    QMutexLocker lock(&storeMutex);
    QVariant previous = store.value(key);
    store.insert(key, std::move(value));
    return previous;
}
