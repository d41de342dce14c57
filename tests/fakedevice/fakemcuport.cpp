#include "fakemcuport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace fake {

namespace {

constexpr quint32 McuMagic = 0x20189618;
constexpr int McuHeaderSize = 20;
constexpr int McuMaxPayload = 1004;
constexpr int FillerConnectMs = 2000;

QByteArray littleEndianWord(quint32 value)
{
    QByteArray word(4, '\0');
    qToLittleEndian<quint32>(value, word.data());
    return word;
}

} // namespace

FakeMcuPort::FakeMcuPort(const QHostAddress &address, QObject *parent)
    : QObject(parent), address(address), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &FakeMcuPort::acceptPending);
}

FakeMcuPort::~FakeMcuPort()
{
    if (peer)
        peer->disconnect(this);
}

bool FakeMcuPort::start(QString *error)
{
    // A listen queue of one, so that stallHandshakes() can fill it.
    server->setListenBacklogSize(0);
    if (server->listen(address, Port))
        return true;
    if (error)
        *error = server->errorString();
    return false;
}

bool FakeMcuPort::stallHandshakes(QString *error)
{
    server->pauseAccepting();
    delete filler;
    filler = new QTcpSocket(this);
    filler->connectToHost(address, Port);
    if (!filler->waitForConnected(FillerConnectMs)) {
        if (error)
            *error = filler->errorString();
        return false;
    }
    fillerPort = filler->localPort();
    return true;
}

void FakeMcuPort::resumeHandshakes()
{
    server->resumeAccepting();
}

QByteArray FakeMcuPort::frame(const QByteArray &payload)
{
    return frame(payload, quint32(payload.size()), checksum(payload));
}

QByteArray FakeMcuPort::frame(const QByteArray &payload, quint32 lengthField, quint32 checksumField)
{
    return littleEndianWord(McuMagic) + littleEndianWord(lengthField) + littleEndianWord(checksumField)
        + QByteArray(8, '\0') + payload;
}

quint32 FakeMcuPort::checksum(const QByteArray &payload)
{
    quint32 sum = 0;
    for (char c : payload)
        sum += quint8(c);
    return sum;
}

bool FakeMcuPort::hasPeer() const
{
    return peer && peer->state() == QAbstractSocket::ConnectedState;
}

void FakeMcuPort::write(const QByteArray &bytes)
{
    if (hasPeer()) {
        peer->write(bytes);
        peer->flush();
    }
}

void FakeMcuPort::writeInPieces(const QList<QByteArray> &pieces, int gapMs)
{
    if (pieces.isEmpty())
        return;
    write(pieces.first());
    const QList<QByteArray> rest = pieces.mid(1);
    if (rest.isEmpty())
        return;
    QTimer::singleShot(gapMs, this, [this, rest, gapMs] { writeInPieces(rest, gapMs); });
}

void FakeMcuPort::closePeer()
{
    if (peer)
        peer->disconnectFromHost();
}

QList<QByteArray> FakeMcuPort::receivedFrames() const
{
    QList<QByteArray> frames;
    qsizetype at = 0;
    while (received.size() - at >= McuHeaderSize) {
        const char *p = received.constData() + at;
        const quint32 length = qFromLittleEndian<quint32>(p + 4);
        if (qFromLittleEndian<quint32>(p) != McuMagic || length > McuMaxPayload) {
            ++at;
            continue;
        }
        if (received.size() - at < McuHeaderSize + qsizetype(length))
            break;
        const QByteArray payload = received.mid(at + McuHeaderSize, length);
        if (checksum(payload) == qFromLittleEndian<quint32>(p + 8)) {
            frames.append(payload);
            at += McuHeaderSize + length;
        } else {
            ++at;
        }
    }
    return frames;
}

void FakeMcuPort::acceptPending()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        if (filler && socket->peerPort() == fillerPort) {
            socket->abort();
            socket->deleteLater();
            filler->abort();
            filler->deleteLater();
            filler = nullptr;
            continue;
        }
        if (peer) {
            peer->disconnect(this);
            peer->abort();
            peer->deleteLater();
        }
        peer = socket;
        ++connections;
        connect(socket, &QTcpSocket::readyRead, this, &FakeMcuPort::readPeer);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            emit peerClosed();
        });
        emit peerConnected();
    }
}

void FakeMcuPort::readPeer()
{
    if (!peer)
        return;
    received += peer->readAll();
    emit bytesReceived();
}

} // namespace fake
