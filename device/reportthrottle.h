#ifndef REPORTTHROTTLE_H
#define REPORTTHROTTLE_H

#include <QElapsedTimer>

// Lets the report of one kind of fault through at most once an interval: a
// corrupt stream yields a fault every few bytes, and after the first report
// the same one says nothing new.
class ReportThrottle
{
public:
    static constexpr qint64 IntervalMs = 1000;

    bool allow()
    {
        if (sinceLast.isValid() && sinceLast.elapsed() < IntervalMs)
            return false;
        sinceLast.start();
        return true;
    }

private:
    QElapsedTimer sinceLast;    // invalid until the first report
};

#endif // REPORTTHROTTLE_H
