#pragma once

#include <QByteArray>
#include <QFile>

// One field of /proc/self/status in KiB, -1 where it cannot be read.
inline qint64 procStatusKib(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.mid(field.size()).startsWith(':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The process's peak resident set (VmHWM).
inline qint64 peakRssKib() { return procStatusKib("VmHWM"); }

// The process's resident set now (VmRSS).
inline qint64 rssKib() { return procStatusKib("VmRSS"); }
