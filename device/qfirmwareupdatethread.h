#ifndef QFIRMWAREUPDATETHREAD_H
#define QFIRMWAREUPDATETHREAD_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "invokestart.h"

class QThread;
class QTimer;

// Carries one firmware image onto the device: announcement, kill-process
// request (not for partial images), multipart upload, then burn-progress
// polls until 100 %, a device failure, a stall, invalid replies, the burn
// deadline or lost contact. Lives in a thread of its own; the receiver of a
// final state quits that thread.
class QFirmwareUpdateThread : public QObject
{
    Q_OBJECT

public:
    // States of update_firmware_progress
    enum State { StateDone = 0, StateFailed = 2, StateUploading = 3, StateUpdating = 4 };
    Q_ENUM(State)

    // Failure codes (value of StateFailed); a device's own non-zero burn
    // status is passed on unchanged.
    enum FailureCode {
        FailNotIssued = -300,
        FailAnnouncement = -200,
        FailUpload = -202,
        FailPollRequests = -203,
        FailStalled = -204,         // no new progress maximum for too long, or the burn deadline passed
        FailInvalidReply = -205     // not JSON, or a progress outside 0-100
    };

    // Request ids
    enum RequestId : quint32 { IdAnnounce = 0, IdKillProcess = 1, IdUpload = 2, IdPoll = 3 };

    // Protocol
    static constexpr quint32 RequestTimeoutMs = 6000;
    static constexpr int PollIntervalMs = 1000;
    static constexpr int MaxFailedPolls = 3;        // failed requests in a row
    static constexpr int MaxInvalidReplies = 3;     // in a row; the next one ends the update
    // Replies that bring no new maximum: a steady value, one that steps back
    // and forth, or one below the best so far. The next one ends the update.
    static constexpr int MaxRepliesWithoutProgress = 30;
    // A device burns even its largest image, its whole flash, in a few
    // minutes; a burn still reported after this long never ends.
    static constexpr int BurnDeadlineMs = 30 * 60 * 1000;

    explicit QFirmwareUpdateThread(QString imagePath, QObject *parent = nullptr);
    ~QFirmwareUpdateThread() override;

    // Plain rules the procedure follows
    static QString imageFileName(const QString &imagePath);
    static bool isPartialImage(const QString &imagePath);
    static QString pollCommand(const QString &imagePath);
    // The "progress" of a poll reply, a number or number text from 0 to 100
    // (fractions cut off): 0 when absent, nullopt for anything else.
    static std::optional<int> burnProgress(const QJsonObject &reply);

public slots:
    void start();

signals:
    void update_firmware_progress(int state, int value);
    void logger(QString source, QString message);

private slots:
    // From the command objects, connected by name
    void on_request_finished(quint32 id, int networkError, int result, QByteArray body);
    void on_logger(QString source, QString message);
    void on_upload_process(QString url, quint32 id, int percent);
    void on_download_process(QString url, quint32 id, int percent);
    void on_http_requset_thread_finished();

    void on_polling_update_percent();

private:
    QThread *sendCommand(const QString &command, quint32 id, const QString &localFile = QString());
    void sendKillProcess();
    void sendUpload();
    void handlePollReply(int result, const QByteArray &body);
    bool evaluatePollReply(const QByteArray &body);
    void fail(int code);

    // Image
    QString imagePath;

    // Requests
    QList<QThread *> commandThreads;
    QTimer *pollTimer = nullptr;
    bool ended = false;

    // Burn progress
    int failureCount = 0;
    int maxProgress = -1;
    int repliesWithoutProgress = 0;
    QElapsedTimer burnClock;
};

#endif // QFIRMWAREUPDATETHREAD_H
