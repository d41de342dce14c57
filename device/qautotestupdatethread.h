#ifndef QAUTOTESTUPDATETHREAD_H
#define QAUTOTESTUPDATETHREAD_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "qfirmwareupdatethread.h"

class QEvent;
class QReachabilityCheck;
class QTimer;

// The endless over-the-air update test against one device: wait until it
// answers pings, compare its versions with the expected ones, flash local
// images where they differ, else make sure the device uses the expected OTA
// server and let it update itself from there, counting the online updates
// that reach 100 %. Lives in a thread of its own; the starter stops it by
// quitting that thread, and should delete the worker when the thread ends
// (the destructor ends every thread the worker started).
class QAutoTestUpdateThread : public QObject
{
    Q_OBJECT

public:
    // Request ids
    enum RequestId : quint32 {
        IdVersionCheck = 0,
        IdOnlineUpdateStart = 1,
        IdBurnProgress = 2,
        IdGetUpdateServer = 3,
        IdSetUpdateServer = 4,
        IdOnlineVersionCheck = 5
    };

    // Waits, in milliseconds
    static constexpr int FirstTickMs = 5000;
    static constexpr int PingIntervalMs = 1000;
    static constexpr int RetryAfterFailureMs = 2000;
    static constexpr int AfterLocalUpdateMs = 20000;
    static constexpr int AfterOnlineUpdateMs = 30000;
    static constexpr int OnlineCheckIntervalMs = 5000;
    static constexpr int BurnPollIntervalMs = 1000;
    static constexpr quint32 RequestTimeoutMs = 6000;

    // Limits
    static constexpr int OnlinePingsNeeded = 12;
    // Burn-progress replies without a new maximum (0 % included) that end
    // the online update; the device fetches the image before it burns.
    static constexpr int MaxPollsWithoutProgress = 180;
    // Download and burn of the largest image, bounded as a local burn is.
    static constexpr int OnlineUpdateDeadlineMs = QFirmwareUpdateThread::BurnDeadlineMs;
    // A burn-progress reply is a few dozen bytes; a message shows this much
    // of one and its size.
    static constexpr qsizetype ShownReplyBytes = 1024;

    explicit QAutoTestUpdateThread(QObject *parent = nullptr);
    ~QAutoTestUpdateThread() override;

    // Settings, before the worker is moved into its thread
    void setLocalImages(QString firmwareImage, QString expectedFirmware, QString expectedMcu, QString expectedDsp,
                        QString mcuImage, QString dspImage, QString rootfsImage);
    void setOtaServer(QString server);

    // Plain rules the test follows
    static bool isBackupFirmware(const QString &expectedFirmware, const QString &deviceFirmware);

protected:
    bool event(QEvent *event) override;

signals:
    void info(QString line);
    void notify_times(int successes, int second);

private slots:
    void on_1second_arrive();
    void on_request_finished(quint32 id, int networkError, int result, QByteArray body);
    void update_firmware_progress(int state, int value);
    void update_thread_finished();
    void on_online_update_timer_arrive();
    void on_check_online_firmware_time_arrive();
    void on_http_requset_thread_finished();

private:
    // The one thing the test waits for between two steps
    enum class Wait { Tick, BurnPoll, OnlineCheck };
    void waitFor(Wait step, int ms);
    void onWaitOver();

    void pingDevice();
    void onPingFinished(bool online);
    void checkVersions(const QByteArray &body);
    bool checkLocalUpdate(const QString &firmware, const QString &mcu, const QString &dsp);
    void startLocalUpdate(const QString &imagePath);
    void checkUpdateServer(const QByteArray &body);
    bool hasOnlineUpdate(const QByteArray &body);
    int parseBurnProgress(const QByteArray &body);
    void handleBurnProgress(const QByteArray &body);
    void sendCommand(const QString &command, quint32 id);
    void halt(const QString &line);

    // Settings
    QString firmwareImage;
    QString rootfsImage;
    QString mcuImage;
    QString dspImage;
    QString expectedFirmware;
    QString expectedMcu;
    QString expectedDsp;
    QString otaServer;

    // Progress of the test
    int onlineCount = 0;
    int pollCount = 0;
    int maxProgress = 0;
    QElapsedTimer onlineClock;
    int onlineUpdateCount = 0;
    bool rootfsPending = false;
    bool halted = false;

    // Machinery
    QTimer *waitTimer = nullptr;
    Wait pendingWait = Wait::Tick;
    QReachabilityCheck *reachability = nullptr;
};

#endif // QAUTOTESTUPDATETHREAD_H
