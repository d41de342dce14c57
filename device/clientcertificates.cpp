/*
 * Holds one process-wide set of certificate file names behind a mutex; each read returns a copy
 * taken under the lock.
 */
#include "clientcertificates.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex filesMutex;
ClientCertificateFiles files;
}

void setClientCertificateFiles(const ClientCertificateFiles &newFiles)
{
    QMutexLocker lock(&filesMutex);
    files = newFiles;
}

ClientCertificateFiles clientCertificateFiles()
{
    QMutexLocker lock(&filesMutex);
    return files;
}
