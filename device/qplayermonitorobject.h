#ifndef QPLAYERMONITOROBJECT_H
#define QPLAYERMONITOROBJECT_H

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class QThread;
class QTimer;

// Watches the device's player while it plays a list from the PC: asks for
// the player status about once a second and reports when playback stopped,
// when it runs again after that, or that the device can no longer be asked.
// Lives in a thread of its own; the starter calls stop() and then deletes
// the monitor.
class QPlayerMonitorObject : public QObject
{
    Q_OBJECT

public:
    // Values of stateChanged
    enum State { StateFailed = -1, StateStopped = 0, StatePlaying = 1 };
    Q_ENUM(State)

    // Protocol
    static constexpr quint32 IdStatus = 0;
    static constexpr quint32 RequestTimeoutMs = 6000;
    static constexpr int FirstPollMs = 100;
    static constexpr int PollIntervalMs = 1000;     // after each reply

    explicit QPlayerMonitorObject(QObject *parent = nullptr);
    ~QPlayerMonitorObject() override;

    // Lifecycle, in the receiver's thread. startMonitor connects the reports
    // to the receiver's on_player_status_changed(int) and on_logger(QString,
    // QString) and returns the monitor's thread, a child of the receiver that
    // deletes itself when it has ended. stop() returns once that thread, the
    // poll timer and any status request under way have ended; nothing is
    // reported after it.
    QThread *startMonitor(QObject *receiver);
    void stop();

signals:
    void stateChanged(int state);
    void logger(QString source, QString message);

private slots:
    void startImplement();
    void secondArrive();
    // From the command objects, connected by name
    void on_request_finished(quint32 id, int networkError, int result, QByteArray body);
    void on_logger(QString source, QString message);

private:
    void endInThread();

    QTimer *pollTimer = nullptr;
    QPointer<QThread> monitorThread;
    bool stopReported = false;
    std::atomic_bool stopRequested{false};
};

#endif // QPLAYERMONITOROBJECT_H
