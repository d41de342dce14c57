#include "qrecordclient.h"

#include <QMutexLocker>
#include <QPointer>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <limits>

#include "devicecommands.h"
#include "devicerequest.h"
#include "qbrivantohttpcmd.h"
#include "qrecordclientprivate.h"
#include "timescale.h"
#include "workerthread.h"

namespace {
const QString LogSource = QStringLiteral("record");
// Qt's own read buffer; the decoder takes at most its free space per read.
constexpr qint64 SocketReadBufferBytes = 1024 * 1024;
// Beyond a command's own time-out before its thread is told to quit, and
// after that before it is left to end by itself.
constexpr unsigned long CommandGraceMs = 2000;

// Each thread ends by itself with its command's reply or time-out. One
// that has not (a reply trickling in, or a thread stuck outside its loop)
// is told to quit and, if even that does not end it, left to end and
// delete itself, so that the owner's exit never hangs.
void waitForCommands(const QList<QThread *> &threads)
{
    const unsigned long boundMs = unsigned(scaledDelay(QRecordClient::CommandTimeoutMs)) + CommandGraceMs;
    for (QThread *thread : threads) {
        if (!thread->wait(boundMs))
            stopThreads({thread}, CommandGraceMs);
    }
}
} // namespace

QRecordClient::QRecordClient(QString host, quint16 port, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , d(new QRecordClientPrivate(this))
{
}

QRecordClient::~QRecordClient()
{
    const QList<QThread *> threads = d->commandThreads;
    const bool stopOwed = d->stopOwed;
    // The socket goes first, without reports. Then each command still under
    // way is waited for, not cut off: a stop command must reach the device
    // even when the client goes with its owner.
    delete d;
    d = nullptr;
    waitForCommands(threads);
    // Gone before the stream ended: the server it started still runs. The
    // stop goes after the start has finished, so the device sees them in order.
    if (stopOwed)
        waitForCommands({startCommand(DeviceCommand::StopRecordServer, IdStopServer)});
}

void QRecordClient::start(bool usePre, quint32 channelMask, bool https, quint32 certIndex)
{
    m_usePre = usePre;
    m_channelMask = channelMask;
    m_https = https;
    m_certIndex = certIndex;
    d->stopOwed = true;
    sendCommand(DeviceCommand::StartRecordServer, IdStartServer);
}

QByteArray QRecordClient::readAll()
{
    QMutexLocker locker(&d->audioLock);
    QByteArray taken;
    taken.swap(d->audio);
    return taken;
}

void QRecordClient::close()
{
    d->closeRequested = true;
    if (d->connectTimer)
        d->connectTimer->stop();
    // With the start command still out, its reply sends the stop.
    if (!d->socket)
        return;
    if (!d->connected) {
        // An attempt still under way is given up; it never reported anything.
        const QSignalBlocker blocker(d->socket);
        d->socket->abort();
        stopServer();
        return;
    }
    if (!d->closeTimer) {
        d->closeTimer = new QTimer(d);
        d->closeTimer->setSingleShot(true);
        connect(d->closeTimer, &QTimer::timeout, this, &QRecordClient::abortClose);
    }
    d->closeTimer->start(scaledDelay(CloseTimeoutMs));
    // Not QIODevice::close(), which would drop the acknowledgements still
    // queued. May emit disconnected() at once, or once they are out.
    d->socket->flush();
    d->socket->disconnectFromHost();
}

void QRecordClient::releaseWhenDone()
{
    d->releaseRequested = true;
    releaseIfDone();
}

QThread *QRecordClient::startCommand(const QString &command, quint32 id)
{
    const QString url = deviceCommandUrl(m_host, m_https, command);
    return sendDeviceRequestWithCertificate(this, url, id, quint32(scaledDelay(CommandTimeoutMs)), int(m_certIndex));
}

void QRecordClient::sendCommand(const QString &command, quint32 id)
{
    d->commandThreads.append(startCommand(command, id));
}

void QRecordClient::stopServer()
{
    if (!d->stopOwed)
        return;
    d->stopOwed = false;
    sendCommand(DeviceCommand::StopRecordServer, IdStopServer);
}

void QRecordClient::on_request_finished(quint32 id, int networkError, int result, QByteArray body)
{
    Q_UNUSED(networkError);
    Q_UNUSED(body);
    // The command's thread has ended by itself with this reply (and may have
    // taken the command object along), so the sender is not touched here.
    if (id != IdStartServer)
        return;
    if (result != QBrivantoHttpCmd::ResultOk) {
        d->stopOwed = false;
        emit status(StartFailed);
        return;
    }
    if (d->closeRequested) {
        // Closed before the server stood: it is not wanted any more.
        stopServer();
        return;
    }
    connectToDevice();
}

void QRecordClient::on_http_requset_thread_finished()
{
    d->commandThreads.removeOne(qobject_cast<QThread *>(sender()));
    releaseIfDone();
}

void QRecordClient::on_upload_process(QString, quint32, int) {}
void QRecordClient::on_logger(QString, QString) {}
void QRecordClient::on_download_process(QString, quint32, int) {}

void QRecordClient::connectToDevice()
{
    if (d->connected || d->socket)
        return;
    d->socket = new QTcpSocket;
    d->socket->setReadBufferSize(SocketReadBufferBytes);
    connect(d->socket, &QTcpSocket::connected, this, &QRecordClient::_q_connected);
    connect(d->socket, &QTcpSocket::disconnected, this, &QRecordClient::_q_disconnected);
    connect(d->socket, &QTcpSocket::readyRead, this, &QRecordClient::_q_readyRead);

    d->connectTimer = new QTimer(d);
    d->connectTimer->setSingleShot(true);
    d->connectTimer->setInterval(scaledDelay(ConnectTimeoutMs));
    connect(d->connectTimer, &QTimer::timeout, this, &QRecordClient::_q_connect_timeout);
    d->connectTimer->start();
    d->socket->connectToHost(m_host, m_port, QIODevice::ReadWrite);
}

void QRecordClient::_q_connected()
{
    d->connectTimer->stop();
    d->connected = true;
    // Acknowledgements are small and the device paces on them.
    d->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QPointer<QRecordClient> self(this);
    emit status(Connected);
    if (!self || d->closeRequested)
        return;
    send(recordframe::encodeWords(recordframe::TypeParameters, 0, {}));
}

void QRecordClient::_q_connect_timeout()
{
    // The attempt is given up, so a late handshake cannot bring a stream
    // that nobody waits for.
    {
        const QSignalBlocker blocker(d->socket);
        d->socket->abort();
    }
    QPointer<QRecordClient> self(this);
    emit status(ConnectTimeout);
    if (!self)
        return;
    stopServer();
    emit status(Disconnected);
}

void QRecordClient::_q_disconnected()
{
    d->connected = false;
    // Packets that came in with the device's close still count, all at
    // once: the socket holds at most SocketReadBufferBytes of them.
    if (!d->closeRequested)
        parseReceived(std::numeric_limits<int>::max());
    if (d->closeTimer)
        d->closeTimer->stop();
    stopServer();
    emit status(Disconnected);
}

void QRecordClient::abortClose()
{
    if (d->socket && d->socket->state() != QAbstractSocket::UnconnectedState)
        d->socket->abort();
}

void QRecordClient::_q_readyRead()
{
    // A queued pass reads what has arrived since. Parsed at once otherwise:
    // bytes still in the socket when the device drops the link can go with it.
    if (!d->parseQueued)
        parseReceived(EventsPerPass);
}

void QRecordClient::queueParse()
{
    // A pass already queued reads what has arrived since.
    if (d->parseQueued)
        return;
    d->parseQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        d->parseQueued = false;
        // The disconnection has taken up the rest.
        if (d->connected)
            parseReceived(EventsPerPass);
    }, Qt::QueuedConnection);
}

void QRecordClient::parseReceived(int maxEvents)
{
    if (d->closeRequested || !d->socket || !d->socket->isOpen())
        return;
    QPointer<QRecordClient> self(this);
    QTcpSocket *socket = d->socket;
    int handled = 0;
    for (;;) {
        while (handled < maxEvents) {
            const std::optional<recordframe::Event> event = d->decoder.next();
            if (!event)
                break;
            ++handled;
            if (!handleFrame(*event) || !self)
                return;
        }
        if (handled >= maxEvents) {
            // readyRead() is not emitted again for bytes already buffered,
            // so the rest is taken up on the next pass.
            queueParse();
            break;
        }
        const QByteArray chunk = socket->read(d->decoder.freeSpace());
        if (chunk.isEmpty()) {
            if (const std::optional<recordframe::Wait> wait = d->decoder.waiting())
                emit logger(LogSource, QStringLiteral("wait packet length %1(%2)").arg(wait->length).arg(wait->buffered));
            break;
        }
        d->decoder.feed(chunk);
    }
    if (self && !d->closeRequested && socket->state() == QAbstractSocket::ConnectedState)
        socket->flush();
}

// False once parsing must stop: the stream was closed or the client released.
bool QRecordClient::handleFrame(const recordframe::Event &event)
{
    QPointer<QRecordClient> self(this);
    switch (event.kind) {
    case recordframe::Event::BadLength:
        if (d->badLengthReports.allow())
            emit logger(LogSource, QStringLiteral("packet length is too big"));
        break;
    case recordframe::Event::BadChecksum:
        if (d->badChecksumReports.allow())
            emit logger(LogSource, QStringLiteral("checksum error"));
        break;
    case recordframe::Event::Frame:
        switch (event.type) {
        case recordframe::TypeAudio:
            {
                QMutexLocker locker(&d->audioLock);
                d->audio.append(event.payload);
            }
            send(recordframe::encodeWords(recordframe::TypeAcknowledge, event.value,
                                          {recordframe::AcknowledgeWord}));
            emit readyRead();
            break;
        case recordframe::TypeParameters:
            handleParameters(event.payload);
            break;
        case recordframe::TypeClose:
            close();
            break;
        case recordframe::TypeSelect:
            send(recordframe::encodeWords(recordframe::TypeNoticeAnswer, 0, {}));
            break;
        default:
            break;
        }
        break;
    }
    return self && !d->closeRequested;
}

void QRecordClient::handleParameters(const QByteArray &payload)
{
    if (payload.size() < recordframe::ParameterWords * 4) {
        emit logger(LogSource, QStringLiteral("parameter report of %1 bytes is too short, not answered")
                                   .arg(payload.size()));
        return;
    }
    using recordframe::wordAt;
    emit logger(LogSource, QStringLiteral("rate:%1, bits:%2, channel:%3")
                               .arg(wordAt(payload, 0)).arg(wordAt(payload, 1)).arg(wordAt(payload, 2)));
    emit logger(LogSource, QStringLiteral("pre rate:%1, bits:%2, channel:%3")
                               .arg(wordAt(payload, 3)).arg(wordAt(payload, 4)).arg(wordAt(payload, 5)));
    d->rate = wordAt(payload, 0);
    d->bits = wordAt(payload, 1);
    d->channels = wordAt(payload, 2);
    d->preRate = wordAt(payload, 3);
    d->preBits = wordAt(payload, 4);
    d->preChannels = wordAt(payload, 5);

    QPointer<QRecordClient> self(this);
    emit status(ParametersReceived);
    if (!self || d->closeRequested)
        return;
    const quint32 chosen = quint32(qPopulationCount(m_channelMask));
    if (m_usePre)
        emit audio_param(d->preRate, d->preBits, qMin(chosen, d->preChannels));
    else
        emit audio_param(d->rate, d->bits, d->channels);
    if (!self || d->closeRequested)
        return;
    send(recordframe::encodeWords(recordframe::TypeSelect, 0, {0, m_usePre ? 1u : 0u, m_channelMask, 0}));
}

void QRecordClient::send(const QByteArray &frame)
{
    if (d->socket && d->connected)
        d->socket->write(frame);
}

void QRecordClient::releaseIfDone()
{
    if (!d->releaseRequested || !d->commandThreads.isEmpty())
        return;
    if (d->socket && d->socket->state() != QAbstractSocket::UnconnectedState)
        return;
    deleteLater();
}
