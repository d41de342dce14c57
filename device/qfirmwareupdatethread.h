#ifndef QFIRMWAREUPDATETHREAD_H
#define QFIRMWAREUPDATETHREAD_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "invokestart.h"

class QThread;
class QTimer;

// Carries one firmware image onto the device: announcement, kill-process
// request (not for partial images), multipart upload, then burn-progress
// polls until 100 %, a device failure, a stall or lost contact. Lives in a
// thread of its own; the receiver of a final state quits that thread.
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
        FailStalled = -204,
        FailNotJson = -205
    };

    // Request ids
    enum RequestId : quint32 { IdAnnounce = 0, IdKillProcess = 1, IdUpload = 2, IdPoll = 3 };

    // Protocol
    static constexpr quint32 RequestTimeoutMs = 6000;
    static constexpr int PollIntervalMs = 1000;
    static constexpr int MaxFailedPolls = 3;        // failed requests in a row
    static constexpr int MaxNotJsonReplies = 3;     // the next one ends the update
    static constexpr int MaxUnchangedReplies = 30;  // the next one ends the update

    explicit QFirmwareUpdateThread(QString imagePath, QObject *parent = nullptr);
    ~QFirmwareUpdateThread() override;

    // Plain rules the procedure follows
    static QString imageFileName(const QString &imagePath);
    static bool isPartialImage(const QString &imagePath);
    static QString pollCommand(const QString &imagePath);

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
    int lastProgress = -1;
    int unchangedCount = 0;
};

#endif // QFIRMWAREUPDATETHREAD_H
