#ifndef WORKERTHREAD_H
#define WORKERTHREAD_H

#include <QList>

#include <climits>

class QObject;
class QThread;

// Who deletes the thread object once its thread has ended.
enum class ThreadObject { DeletesItself, KeptByOwner };
// Who deletes the worker: the end of its thread, or its owner afterwards.
enum class WorkerObject { DeletedWithThread, KeptByOwner };

// Moves `worker` (no parent) into a new thread, a child of `owner`, that
// deletes the worker when it ends, and starts it. The thread runs its event
// loop until someone quits it, so the caller may still connect to its
// finished() signal. With KeptByOwner the owner deletes the thread object
// (or the worker) once the thread has finished.
QThread *startWorkerThread(QObject *worker, QObject *owner, ThreadObject threadObject = ThreadObject::DeletesItself,
                           WorkerObject workerObject = WorkerObject::DeletedWithThread);

// Asks every thread to quit, then waits for each up to `waitMs`. A thread
// still running after that is detached from its parent and deletes itself
// when it ends, so no thread object is ever destroyed while it runs.
void stopThreads(const QList<QThread *> &threads, unsigned long waitMs = ULONG_MAX);
// The same for the threads that are direct children of `owner`.
void stopChildThreads(QObject *owner, unsigned long waitMs = ULONG_MAX);

#endif // WORKERTHREAD_H
