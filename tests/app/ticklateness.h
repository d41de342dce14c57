#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// For the benchmarks: a 10 ms timer on the window's thread and how late it
// ran at worst, which is what a user feels as a frozen window. `onTick` runs
// after each measurement.
class TickLateness
{
public:
    static constexpr int TickMs = 10;
    static constexpr qint64 FrozenMs = 50;     // the goal: no tick later than this

    explicit TickLateness(std::function<void()> onTick)
        : onTick(std::move(onTick))
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(TickMs);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const qint64 now = clock.elapsed();
            const qint64 late = now - lastTick - TickMs;
            if (counting) {
                maxLateMs = qMax(maxLateMs, late);
                if (late > FrozenMs)
                    ++lateTicks;
            }
            lastTick = now;
            this->onTick();
        });
    }

    void start()
    {
        clock.start();
        lastTick = 0;
        timer.start();
    }
    qint64 elapsedMs() const { return clock.elapsed(); }
    double elapsedSeconds() const { return double(clock.nsecsElapsed()) / 1e9; }

    bool counting = true;      // off while a phase that is not measured runs
    qint64 maxLateMs = 0;
    int lateTicks = 0;

private:
    std::function<void()> onTick;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    QTimer timer;
};
