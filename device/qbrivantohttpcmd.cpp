#include "qbrivantohttpcmd.h"

#include "clientcertificates.h"
#include "replyfields.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <climits>

namespace {

// Watchdog intervals that follow the transfer's progress.
constexpr int UploadDoneTimeoutMs = 1000;       // reply after the last upload byte
constexpr int UploadProgressTimeoutMs = 20000;
constexpr int DownloadProgressTimeoutMs = 5000;

// Bytes the network layer may hold ahead of us; it stops reading the socket
// beyond that, so a large download never piles up in memory.
constexpr qint64 ReplyReadBufferBytes = 4 * 1024 * 1024;

constexpr int HttpStatusOk = 200;
constexpr int HttpStatusNotFound = 404;

// Case-sensitive on purpose: a capitalised scheme gets Qt's default TLS set-up.
const QLatin1String HttpsPrefix("https");

// The command text is literal: everything that a request target can carry
// goes out byte for byte; controls, space, non-ASCII, the fragment mark,
// the characters HTTP does not allow there and "%" itself are
// percent-encoded, so the device decodes back exactly the sender's text
// (QUrl alone would cut at "#").
QUrl deviceUrlFromText(const QString &text)
{
    static const QByteArray KeptAsTheyAre = "!$&'()*+,/:;=?@[]";
    return QUrl::fromEncoded(text.toUtf8().toPercentEncoding(KeptAsTheyAre), QUrl::StrictMode);
}

void setTransportAttributes(QNetworkRequest &request)
{
    // The device speaks HTTP/1.1 and closes after each reply; a 3xx is a
    // failure the caller sees, not something to follow.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Connection", "close");
}

struct ClientSet
{
    QSslCertificate certificate;
    QSslKey key;
    QString problem;    // empty when both were read
};

QByteArray readPemFile(const QString &fileName, QString *problem)
{
    if (fileName.isEmpty()) {
        *problem = QStringLiteral("no file is configured");
        return QByteArray();
    }
    auto cannotRead = [&](const QString &reason) {
        *problem = QStringLiteral("cannot read \"%1\" (%2)").arg(fileName, reason);
        return QByteArray();
    };
    // A device never ends, a FIFO blocks the open: only regular files are read.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return cannotRead(QStringLiteral("not a regular file"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return cannotRead(file.errorString());
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(QBrivantoHttpCmd::MaxPemFileBytes);
    if (file.size() > QBrivantoHttpCmd::MaxPemFileBytes)
        return cannotRead(tooLarge);
    // Read bounded all the same: the file may grow after the check.
    QByteArray content = file.read(QBrivantoHttpCmd::MaxPemFileBytes + 1);
    if (content.size() > QBrivantoHttpCmd::MaxPemFileBytes) {
        content.fill('\0');
        return cannotRead(tooLarge);
    }
    return content;
}

// Reads set `index` from the installation's files. Only file names and
// reasons go into `problem`; key material never leaves this function.
ClientSet loadClientSet(const ClientCertificateFiles &files, int index)
{
    ClientSet set;
    QString problem;
    const QByteArray certPem = readPemFile(files.certificate[index], &problem);
    if (problem.isEmpty()) {
        const QList<QSslCertificate> certs = QSslCertificate::fromData(certPem, QSsl::Pem);
        if (certs.isEmpty() || certs.first().isNull())
            problem = QStringLiteral("\"%1\" holds no PEM certificate").arg(files.certificate[index]);
        else
            set.certificate = certs.first();
    }
    if (problem.isEmpty()) {
        QByteArray keyPem = readPemFile(files.privateKey[index], &problem);
        if (problem.isEmpty()) {
            set.key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
            keyPem.fill('\0');
            if (set.key.isNull())
                problem = QStringLiteral("\"%1\" holds no unencrypted PEM RSA private key")
                              .arg(files.privateKey[index]);
        }
    }
    if (!problem.isEmpty()) {
        set = ClientSet();
        set.problem = QStringLiteral("client certificate set %1: %2; sending without a client certificate")
                          .arg(index)
                          .arg(problem);
    }
    return set;
}

void warnPeerUncheckedOnce()
{
    static std::atomic_bool warned{false};
    if (!warned.exchange(true))
        qWarning("HTTPS: device certificates are not checked; name a device CA file "
                 "(setting.ini [ssl] deviceCaFile) to check them");
}

// Connects `signal` of `sender` to the receiver's slot of the same meaning
// when the receiver has it; receivers declare only the slots they use.
void connectIfPresent(const QObject *sender, const char *signal, const QObject *receiver, const char *slot)
{
    const QMetaObject *senderMeta = sender->metaObject();
    const QMetaObject *receiverMeta = receiver->metaObject();
    const int signalIndex = senderMeta->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
    const int slotIndex = receiverMeta->indexOfSlot(QMetaObject::normalizedSignature(slot).constData());
    if (signalIndex < 0 || slotIndex < 0)
        return;
    QObject::connect(sender, senderMeta->method(signalIndex), receiver, receiverMeta->method(slotIndex),
                     Qt::AutoConnection);
}

} // namespace

QBrivantoHttpCmd::QBrivantoHttpCmd()
    : QObject(nullptr)
{
}

QBrivantoHttpCmd::~QBrivantoHttpCmd()
{
    // The network objects and the timer are children; the files are not
    // (they were created in the sender's thread).
    delete downloadFile;
    if (uploadFile && !uploadFile->parent())
        delete uploadFile;
}

QThread *QBrivantoHttpCmd::startThread(QObject *receiver)
{
    auto *thread = new QThread(receiver);
    moveToThread(thread);

    connectIfPresent(this, "request_finished(quint32,int,int,QByteArray)",
                     receiver, "on_request_finished(quint32,int,int,QByteArray)");
    connectIfPresent(this, "logger(QString,QString)", receiver, "on_logger(QString,QString)");
    connectIfPresent(this, "upload_process(QString,quint32,int)",
                     receiver, "on_upload_process(QString,quint32,int)");
    connectIfPresent(this, "download_process(QString,quint32,int)",
                     receiver, "on_download_process(QString,quint32,int)");
    connectIfPresent(thread, "finished()", receiver, "on_http_requset_thread_finished()");
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    thread->start(QThread::InheritPriority);
    return thread;
}

void QBrivantoHttpCmd::setCertIndex(int index)
{
    certIndex = (index >= 0 && index < ClientCertificateSetCount) ? index : 0;
}

bool QBrivantoHttpCmd::requestHttpContent(QString cmd, quint32 data, quint32 time, bool bPost)
{
    requestId = data;
    url = cmd;
    QMetaObject::invokeMethod(this, "requestHttpContentImplement", Qt::AutoConnection,
                              Q_ARG(QString, cmd), Q_ARG(quint32, data), Q_ARG(quint32, time),
                              Q_ARG(bool, bPost));
    return true;
}

bool QBrivantoHttpCmd::requestHttpContentToFile(QString cmd, quint32 data, const QString &localFile,
                                                quint32 time, bool bPost)
{
    if (!localFile.isEmpty()) {
        auto *file = new QFile(localFile);
        bool opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (opened) {
            file->close();
            opened = file->open(QIODevice::WriteOnly);
        }
        if (!opened) {
            delete file;
            return false;
        }
        file->moveToThread(thread());
        downloadFile = file;
    }
    return requestHttpContent(cmd, data, time, bPost);
}

bool QBrivantoHttpCmd::uploadContentToHttp(QString url, const QString &localFile, quint32 data,
                                           quint32 time)
{
    auto *file = new QFile(localFile);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return false;
    }
    file->moveToThread(thread());
    uploadFile = file;
    const bool queued = QMetaObject::invokeMethod(
        this, "uploadContentToHttpImplement", Qt::AutoConnection, Q_ARG(QString, url),
        Q_ARG(quint32, data), Q_ARG(void *, static_cast<void *>(file)), Q_ARG(quint32, time));
    if (!queued) {
        uploadFile = nullptr;
        delete file;
    }
    return queued;
}

void QBrivantoHttpCmd::upLoadError(QNetworkReply::NetworkError code)
{
    // Errors are judged once, in finished().
    Q_UNUSED(code);
}

void QBrivantoHttpCmd::OnUploadProgress(qint64 done, qint64 total)
{
    // Qt closes every upload with a (0, 0) report; after 100 % it would drag
    // the shown progress back to 0 and push the deadline out again.
    if (requestEnded || (uploadComplete && total == 0))
        return;
    int percent = 0;
    if (total != 0) {
        percent = int(done * 100 / total);
        if (percent >= 100) {
            startRequestTimer(UploadDoneTimeoutMs);
            uploadComplete = true;
        } else {
            startRequestTimer(UploadProgressTimeoutMs);
        }
    } else {
        startRequestTimer(UploadProgressTimeoutMs);
    }
    emit upload_process(url, requestId, percent);
}

void QBrivantoHttpCmd::OnDownloadProgress(qint64 done, qint64 total)
{
    if (requestEnded)
        return;
    // Without a Content-Length Qt still closes with total = bytes received;
    // the size was never known, so that report stays 0 % too.
    QNetworkReply *source = qobject_cast<QNetworkReply *>(sender());
    const bool sizeKnown = source && source->header(QNetworkRequest::ContentLengthHeader).isValid();
    const int percent = total > 0 && sizeKnown ? int(done * 100 / total) : 0;
    startRequestTimer(DownloadProgressTimeoutMs);
    emit download_process(url, requestId, percent);
}

void QBrivantoHttpCmd::OnReceiveHttpContent()
{
    if (!reply || requestEnded)
        return;
    const QByteArray bytes = reply->readAll();
    bodyBytesReceived += bytes.size();
    if (downloadFile ? !writeToDownloadFile(bytes) : !keepBytes(bytes))
        endOverCap();
    else if (downloadFile && downloadTooSlow())
        endByTimer(QStringLiteral("timeout: %1 bytes in %2 ms, slower than %3 bytes/s")
                       .arg(bodyBytesReceived)
                       .arg(sinceStart.elapsed())
                       .arg(MinDownloadBytesPerSecond));
}

// The first time-out plus the time the bytes so far take at the lowest rate
// accepted: a fast file of any size passes, a drip runs out of time.
bool QBrivantoHttpCmd::downloadTooSlow() const
{
    return sinceStart.elapsed() > qint64(firstTimeoutMs) + bodyBytesReceived * 1000 / MinDownloadBytesPerSecond;
}

void QBrivantoHttpCmd::OnRequestTimerArrive()
{
    endByTimer(QStringLiteral("timeout"));
}

void QBrivantoHttpCmd::onReplyDeadline()
{
    endByTimer(QStringLiteral("timeout: no complete reply within %1 ms").arg(deadlineMs));
}

void QBrivantoHttpCmd::endByTimer(const QString &message)
{
    if (requestEnded)
        return;
    requestEnded = true;

    if (downloadFile)
        downloadFile->close();
    const int error = silenceAndAbort();
    if (uploadComplete) {
        emit logger(url, QStringLiteral("ignore time out"));
        emit request_finished(requestId, QNetworkReply::NoError, ResultOk, keptBody);
    } else {
        emit logger(url, message);
        emit request_finished(requestId, error, ResultTimeout, keptBody);
    }
}

void QBrivantoHttpCmd::endOverCap()
{
    requestEnded = true;
    if (downloadFile)
        downloadFile->close();
    const int error = silenceAndAbort();
    emit logger(url, overCapMessage());
    emit request_finished(requestId, error, ResultFailed, keptBody);
}

// Stops the timers and aborts the reply so that nothing of it reaches us any
// more; returns the reply's error code after the abort.
int QBrivantoHttpCmd::silenceAndAbort()
{
    if (requestTimer)
        requestTimer->stop();
    if (deadlineTimer)
        deadlineTimer->stop();
    if (!reply)
        return QNetworkReply::NoError;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    return reply->error();
}

// Appends what still fits under the cap; false when the reply is larger.
bool QBrivantoHttpCmd::keepBytes(const QByteArray &bytes)
{
    const qsizetype room = MaxKeptReplyBytes - keptBody.size();
    if (bytes.size() <= room) {
        keptBody += bytes;
        return true;
    }
    keptBody += bytes.left(room);
    return false;
}

QString QBrivantoHttpCmd::overCapMessage() const
{
    if (downloadFile)
        return QStringLiteral("download larger than %1 bytes: request ended").arg(downloadFileCap);
    return QStringLiteral("reply larger than %1 bytes: not kept, request ended").arg(MaxKeptReplyBytes);
}

// The body as text up to its first zero byte, cut to a bounded prefix that
// names the whole size.
QString QBrivantoHttpCmd::responseLogText() const
{
    return replyBodyPrefix(keptBody, LoggedResponseBytes);
}

void QBrivantoHttpCmd::finished()
{
    if (!reply || requestEnded)
        return;
    requestEnded = true;

    const QNetworkReply::NetworkError error = reply->error();
    if (requestTimer)
        requestTimer->stop();
    if (deadlineTimer)
        deadlineTimer->stop();

    // The rest goes where the earlier bytes went, before the file is closed.
    const QByteArray rest = reply->readAll();
    bodyBytesReceived += rest.size();
    bool overCap = false;
    if (downloadFile) {
        overCap = !writeToDownloadFile(rest);
        if (!closeDownloadFile())
            downloadWriteFailed = true;
        keptBody = downloadFile->fileName().toLocal8Bit();
    } else {
        overCap = !keepBytes(rest);
    }
    if (uploadFile)
        uploadFile->close();

    int result = ResultOk;
    if (overCap) {
        emit logger(url, overCapMessage());
        result = ResultFailed;
    } else if (error != QNetworkReply::NoError && error != QNetworkReply::RemoteHostClosedError) {
        emit logger(url, tlsRefusal.isEmpty() ? reply->errorString() : tlsRefusal);
        result = ResultFailed;
    } else {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        emit logger(url, QStringLiteral("status:%1").arg(status));
        if (status == HttpStatusOk)
            emit logger(QStringLiteral("response: "), responseLogText());
        if (uploadComplete)
            result = ResultOk;
        else if (status == HttpStatusNotFound)
            result = ResultNotFound;
        else if (status != HttpStatusOk)
            result = ResultFailed;

        if (result == ResultOk && !uploadComplete && replyCutShort(error)) {
            emit logger(url, QStringLiteral("reply cut short after %1 bytes").arg(bodyBytesReceived));
            result = ResultFailed;
        }
    }
    if (downloadWriteFailed)
        result = ResultFailed;

    emit request_finished(requestId, error, result, keptBody);
}

void QBrivantoHttpCmd::requestHttpContentImplement(QString cmd, quint32 data, quint32 time, bool bPost)
{
    url = cmd;
    requestId = data;

    QNetworkRequest request;
    if (cmd.startsWith(HttpsPrefix))
        setupSsl(request);
    const qsizetype query = cmd.indexOf(QLatin1Char('?'));

    accessManager = new QNetworkAccessManager(this);
    // Devices are on the local network; an environment proxy must not step in.
    accessManager->setProxy(QNetworkProxy::NoProxy);

    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    setTransportAttributes(request);

    if (bPost && query >= 0) {
        request.setUrl(deviceUrlFromText(cmd.left(query)));
        reply = accessManager->post(request, cmd.mid(query + 1).toLocal8Bit());
    } else {
        request.setUrl(deviceUrlFromText(cmd));
        reply = accessManager->get(request);
    }
    reply->setReadBufferSize(ReplyReadBufferBytes);
    connectReply();
    connect(reply, &QNetworkReply::downloadProgress, this, &QBrivantoHttpCmd::OnDownloadProgress);
    makeRequestTimer(time);
    firstTimeoutMs = time;
    sinceStart.start();

    // A download to a file is bounded by its rate instead (downloadTooSlow).
    if (!downloadFile) {
        deadlineMs = quint32(qMin<quint64>(quint64(time) * ReplyDeadlineFactor, INT_MAX));
        deadlineTimer = new QTimer(this);
        deadlineTimer->setSingleShot(true);
        connect(deadlineTimer, &QTimer::timeout, this, &QBrivantoHttpCmd::onReplyDeadline);
        deadlineTimer->start(int(deadlineMs));
    }
}

void QBrivantoHttpCmd::requestHttpContentImplement(QString cmd, quint32 data, quint32 time)
{
    requestHttpContentImplement(cmd, data, time, false);
}

void QBrivantoHttpCmd::uploadContentToHttpImplement(QString url, quint32 data, void *file, quint32 time)
{
    QNetworkRequest request;
    uploadFile = static_cast<QFile *>(file);
    this->url = url;
    requestId = data;

    accessManager = new QNetworkAccessManager(this);
    accessManager->setProxy(QNetworkProxy::NoProxy);
    if (url.startsWith(HttpsPrefix))
        setupSsl(request);
    request.setUrl(deviceUrlFromText(url));
    setTransportAttributes(request);

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QString name = uploadFile->fileName().section(QLatin1Char('/'), -1);
    // The name travels inside a quoted header value.
    for (QChar &c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"sendfile\"; filename=\"%1\"").arg(name));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setBodyDevice(uploadFile);
    uploadFile->setParent(multiPart);
    multiPart->append(part);

    reply = accessManager->post(request, multiPart);
    multiPart->setParent(reply);
    reply->setReadBufferSize(ReplyReadBufferBytes);
    connectReply();
    connect(reply, &QNetworkReply::uploadProgress, this, &QBrivantoHttpCmd::OnUploadProgress);
    makeRequestTimer(time);
}

void QBrivantoHttpCmd::setupSsl(QNetworkRequest &request)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::SecureProtocols);

    const ClientCertificateFiles files = clientCertificateFiles();
    const ClientSet set = loadClientSet(files, certIndex);
    if (set.problem.isEmpty()) {
        config.setLocalCertificate(set.certificate);
        config.setPrivateKey(set.key);
    } else {
        emit logger(url, set.problem);
    }

    if (files.deviceCaFile.isEmpty()) {
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        warnPeerUncheckedOnce();
    } else {
        QString problem;
        const QList<QSslCertificate> authorities =
            QSslCertificate::fromData(readPemFile(files.deviceCaFile, &problem), QSsl::Pem);
        if (authorities.isEmpty()) {
            // Fail closed: with no authority nothing verifies.
            emit logger(url, QStringLiteral("device CA file: %1; the device cannot be verified")
                                 .arg(problem.isEmpty() ? QStringLiteral("\"%1\" holds no PEM certificate")
                                                              .arg(files.deviceCaFile)
                                                        : problem));
        }
        config.setCaCertificates(authorities);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        verifyAgainstDeviceCa = true;
    }
    request.setSslConfiguration(config);
}

// The watchdog of every request, first armed with the sender's time-out.
void QBrivantoHttpCmd::makeRequestTimer(quint32 time)
{
    requestTimer = new QTimer(this);
    requestTimer->setSingleShot(true);
    connect(requestTimer, &QTimer::timeout, this, &QBrivantoHttpCmd::OnRequestTimerArrive);
    startRequestTimer(time);
}

void QBrivantoHttpCmd::startRequestTimer(quint32 time)
{
    if (requestTimer)
        requestTimer->start(int(qMin<quint32>(time, INT_MAX)));
}

void QBrivantoHttpCmd::connectReply()
{
    connect(reply, &QNetworkReply::finished, this, &QBrivantoHttpCmd::finished);
    connect(reply, &QNetworkReply::errorOccurred, this, &QBrivantoHttpCmd::upLoadError);
    connect(reply, &QNetworkReply::readyRead, this, &QBrivantoHttpCmd::OnReceiveHttpContent);
    if (verifyAgainstDeviceCa)
        connect(reply, &QNetworkReply::sslErrors, this, &QBrivantoHttpCmd::onSslErrors);
}

void QBrivantoHttpCmd::onSslErrors(const QList<QSslError> &errors)
{
    // Devices are reached by IP address, so their certificate cannot name
    // it; everything else about the chain must hold.
    QStringList reasons;
    for (const QSslError &e : errors) {
        if (e.error() != QSslError::HostNameMismatch)
            reasons.append(e.errorString());
    }
    if (reasons.isEmpty()) {
        if (reply)
            reply->ignoreSslErrors(errors);
        return;
    }
    // Qt's own error text names only one error, often the host name that
    // is accepted here; the log must say what really refused the device.
    tlsRefusal = QStringLiteral("device certificate refused: %1").arg(reasons.join(QStringLiteral("; ")));
}

// Writes what fits under the cap; false when the download is larger. A
// failed write is kept in downloadWriteFailed.
bool QBrivantoHttpCmd::writeToDownloadFile(const QByteArray &bytes)
{
    const qint64 room = downloadFileCap - (bodyBytesReceived - bytes.size());
    const QByteArray kept = bytes.size() <= room ? bytes : bytes.left(qMax<qint64>(room, 0));
    if (kept.isEmpty() || downloadWriteFailed)
        return kept.size() == bytes.size();
    if (downloadFile->write(kept) != kept.size()) {
        downloadWriteFailed = true;
        emit logger(url, QStringLiteral("cannot write \"%1\": %2")
                             .arg(downloadFile->fileName(), downloadFile->errorString()));
        // Nothing more can be kept; finished() reports the failure.
        if (reply && !requestEnded)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
    return kept.size() == bytes.size();
}

// The last buffered bytes reach the disk only here: a full disk shows in the
// flush, and the close must not hide it.
bool QBrivantoHttpCmd::closeDownloadFile()
{
    const bool flushed = downloadWriteFailed || downloadFile->flush();
    downloadFile->close();
    if (downloadWriteFailed)
        return false;
    if (flushed && downloadFile->error() == QFileDevice::NoError)
        return true;
    emit logger(url, QStringLiteral("cannot write \"%1\": %2")
                         .arg(downloadFile->fileName(), downloadFile->errorString()));
    return false;
}

bool QBrivantoHttpCmd::replyCutShort(QNetworkReply::NetworkError error) const
{
    // Lengths cannot be compared once the layer has decoded a content coding.
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!coding.isEmpty() && coding != "identity")
        return false;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        return bodyBytesReceived < length.toLongLong();
    // A chunked body that ended by the peer closing never saw its last chunk.
    return error == QNetworkReply::RemoteHostClosedError
        && reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
}
