#ifndef QBRIVANTOHTTPCMD_H
#define QBRIVANTOHTTPCMD_H

#include <QByteArray>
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

    // Bounds of a reply kept in memory (downloads to a file have none).
    // Device JSON is a few KiB; anything beyond this is a fault, not a reply.
    static constexpr qsizetype MaxKeptReplyBytes = 4 * 1024 * 1024;
    // Progress restarts the watchdog, so a drip would never end without an
    // overall deadline of this many time-outs from the start.
    static constexpr int ReplyDeadlineFactor = 4;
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
    void startRequestTimer(quint32 time);
    void connectReply();
    void onSslErrors(const QList<QSslError> &errors);
    void writeToDownloadFile(const QByteArray &bytes);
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

    // Outcome
    bool verifyAgainstDeviceCa = false;
    QString tlsRefusal;             // the errors that refused the device's certificate
    bool requestEnded = false;      // set by whichever of finished() and the timer comes first
};

#endif // QBRIVANTOHTTPCMD_H
