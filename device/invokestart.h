#ifndef INVOKESTART_H
#define INVOKESTART_H

class QObject;

// Queues a call of the worker's slot "start" into the thread the worker
// lives in; call it after the worker has been moved into its started thread.
bool invokeStart(QObject *worker);

#endif // INVOKESTART_H
