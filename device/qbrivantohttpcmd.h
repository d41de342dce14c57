#ifndef QBRIVANTOHTTPCMD_H
#define QBRIVANTOHTTPCMD_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QFile;
class QNetworkAccessManager;
class QNetworkRequest;
class QSslError;
class QThread;
class QTimer;

// One device request (GET/POST, download to file, or multipart upload) in a
// thread of its own. Exactly one request_finished follows a request that
// started; the receiver quits the thread and the thread's end deletes both.
class QBrivantoHttpCmd : public QObject
{
    Q_OBJECT

public:
    // Result codes of request_finished
    enum Result { ResultOk = 0, ResultNotFound = 1, ResultFailed = 2, ResultTimeout = 3 };
    Q_ENUM(Result)
    // Whether a reply says the device has no such file: Qt reports a 404 as
    // ContentNotFoundError, so it arrives as a failure, not ResultNotFound.
    static bool isNotFound(int result, int networkError)
    {
        return result == ResultNotFound || networkError == QNetworkReply::ContentNotFoundError;
    }

    // Bounds of a reply kept in memory.
    // Device JSON is a few KiB; anything beyond this is a fault, not a reply.
    static constexpr qsizetype MaxKeptReplyBytes = 4 * 1024 * 1024;
    // Progress restarts the watchdog, so a drip would never end without an
    // overall deadline of this many time-outs from the start.
    static constexpr int ReplyDeadlineFactor = 4;
    // Bounds of a download to a file. A WAV recording ends at 4 GiB (its
    // sizes are 32-bit) and a system log is a few MiB: twice the largest
    // recording is never a device's file, only an endless body.
    static constexpr qint64 MaxDownloadFileBytes = qint64(8) * 1024 * 1024 * 1024;
    // Once the first time-out has passed, a download must have averaged this
    // since then: far below the slowest Wi-Fi link (about 100 KiB/s at
    // 1 Mbit/s), far above a drip that keeps restarting the watchdog.
    static constexpr qint64 MinDownloadBytesPerSecond = 16 * 1024;
    // Ordinary replies (status, debug info, scan lists) are logged whole.
    static constexpr qsizetype LoggedResponseBytes = 16 * 1024;

    // Certificate, key and CA files from the settings: a set is a few KiB and
    // even a system-wide CA bundle a few hundred, so more is not PEM material.
    static constexpr qint64 MaxPemFileBytes = 1024 * 1024;

    QBrivantoHttpCmd();
    ~QBrivantoHttpCmd() override;

    // Set-up
    QThread *startThread(QObject *receiver);
    void setCertIndex(int index);
    // Test seam: downloads to a file end as failures beyond this size.
    void setDownloadFileCap(qint64 bytes) { downloadFileCap = bytes; }

    // Requests; each object carries exactly one
    bool requestHttpContent(QString cmd, quint32 data, quint32 time, bool bPost);
    bool requestHttpContentToFile(QString cmd, quint32 data, const QString &localFile, quint32 time, bool bPost);
    bool uploadContentToHttp(QString url, const QString &localFile, quint32 data, quint32 time);

signals:
    void upload_process(QString url, quint32 id, int percent);
    void download_process(QString url, quint32 id, int percent);
    void request_finished(quint32 id, int networkError, int result, QByteArray body);
    void logger(QString source, QString message);

private slots:
    void upLoadError(QNetworkReply::NetworkError code);
    void OnUploadProgress(qint64 done, qint64 total);
    void OnDownloadProgress(qint64 done, qint64 total);
    void OnReceiveHttpContent();
    void OnRequestTimerArrive();
    void finished();
    void requestHttpContentImplement(QString cmd, quint32 data, quint32 time, bool bPost);
    void requestHttpContentImplement(QString cmd, quint32 data, quint32 time);
    void uploadContentToHttpImplement(QString url, quint32 data, void *file, quint32 time);

private:
    void setupSsl(QNetworkRequest &request);
    void makeRequestTimer(quint32 time);
    void startRequestTimer(quint32 time);
    void connectReply();
    void onSslErrors(const QList<QSslError> &errors);
    bool writeToDownloadFile(const QByteArray &bytes);
    bool closeDownloadFile();
    bool downloadTooSlow() const;
    bool keepBytes(const QByteArray &bytes);
    QString overCapMessage() const;
    QString responseLogText() const;
    void onReplyDeadline();
    void endByTimer(const QString &message);
    void endOverCap();
    int silenceAndAbort();
    bool replyCutShort(QNetworkReply::NetworkError error) const;

    // Request
    QTimer *requestTimer = nullptr;
    QTimer *deadlineTimer = nullptr;    // replies kept in memory only
    quint32 deadlineMs = 0;
    quint32 firstTimeoutMs = 0;
    QElapsedTimer sinceStart;
    QNetworkAccessManager *accessManager = nullptr;
    QPointer<QNetworkReply> reply;
    QString url;
    quint32 requestId = 0;
    int certIndex = 0;

    // Data
    QByteArray keptBody;
    QFile *downloadFile = nullptr;
    QFile *uploadFile = nullptr;
    bool uploadComplete = false;
    qint64 bodyBytesReceived = 0;
    bool downloadWriteFailed = false;
    qint64 downloadFileCap = MaxDownloadFileBytes;

    // Outcome
    bool verifyAgainstDeviceCa = false;
    QString tlsRefusal;             // the errors that refused the device's certificate
    bool requestEnded = false;      // set by whichever of finished() and the timer comes first
};

#endif // QBRIVANTOHTTPCMD_H
