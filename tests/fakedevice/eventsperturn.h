#pragma once

#include <QMetaObject>
#include <QObject>

namespace fake {

// Counts the events noted within one turn of the event loop, to show that a
// flood is handled in slices: a call queued on `context` at the first event
// of a turn marks where the next turn starts. `most` is the largest count.
class EventsPerTurn
{
public:
    explicit EventsPerTurn(QObject *context)
        : context(context)
    {
    }

    void note()
    {
        most = qMax(most, ++inTurn);
        if (markerQueued)
            return;
        markerQueued = true;
        QMetaObject::invokeMethod(context, [this] {
            markerQueued = false;
            inTurn = 0;
        }, Qt::QueuedConnection);
    }

    int most = 0;

private:
    QObject *context;
    int inTurn = 0;
    bool markerQueued = false;
};

} // namespace fake
