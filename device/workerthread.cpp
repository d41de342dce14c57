/*
 * Starts worker objects in threads of their own and stops groups of such threads; a thread that
 * does not end in time is orphaned, so it deletes itself once it finishes.
 */
#include "workerthread.h"

#include <QDebug>
#include <QObject>
#include <QThread>

QThread *startWorkerThread(QObject *worker, QObject *owner, ThreadObject threadObject, WorkerObject workerObject)
{
    auto *thread = new QThread(owner);
    // The worker must have no parent, or Qt refuses to move it to another thread.
    worker->moveToThread(thread);
    if (workerObject == WorkerObject::DeletedWithThread)
        QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    if (threadObject == ThreadObject::DeletesItself)
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    return thread;
}

void stopThreads(const QList<QThread *> &threads, unsigned long waitMs)
{
    // Every thread is asked to quit before any wait, so the waits overlap instead of adding up.
    for (QThread *thread : threads)
        thread->quit();
    for (QThread *thread : threads) {
        if (thread->wait(waitMs))
            continue;
        qWarning() << "thread" << thread << "did not end; leaving it to finish on its own";
        thread->setParent(nullptr);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

void stopChildThreads(QObject *owner, unsigned long waitMs)
{
    stopThreads(owner->findChildren<QThread *>(Qt::FindDirectChildrenOnly), waitMs);
}
