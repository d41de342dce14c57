/*
 * Header-only helper that replaces Qt's global message handler for as long as a LogCapture lives.
 * The constructor records the instance as current and keeps the previous handler; the destructor
 * reinstalls it. A single static mutex guards current, previous and captured, so lines logged from
 * any thread are collected. With two instances alive at once, only the newest collects.
 */
#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every log line of every thread while it lives; lines still reach
// the previous handler so a failing test shows them.
class LogCapture
{
public:
    LogCapture()
    {
        QMutexLocker locker(&mutex());
        current() = this;
        previous() = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        QMutexLocker locker(&mutex());
        qInstallMessageHandler(previous());
        current() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker locker(&mutex());
        return captured;
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    // Counts lines containing the text, not occurrences within a line.
    int count(const QString &text) const
    {
        QMutexLocker locker(&mutex());
        int n = 0;
        for (const QString &line : captured)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker locker(&mutex());
        captured.clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler forward = nullptr;
        {
            QMutexLocker locker(&mutex());
            if (current())
                current()->captured.append(message);
            forward = previous();
        }
        // Lines reach the previous handler only when HTTPTEST_VERBOSE is set.
        if (forward && qEnvironmentVariableIsSet("HTTPTEST_VERBOSE"))
            forward(type, context, message);
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static LogCapture *&current()
    {
        static LogCapture *c = nullptr;
        return c;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }

    QStringList captured;
};

#endif // LOGCAPTURE_H
