/*
 * Provides the socket base for fake stream ports: one QTcpServer with a zero backlog, at most one
 * current peer, and virtual hooks peerAccepted, readPeer and peerDisconnected for subclasses.
 * acceptPending swaps in each new connection and drops the previous peer silently. stallHandshakes
 * pauses accepting behind a filler connection of its own, which resumeHandshakes lets through to
 * be discarded.
 */
#include "fakestreamport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace fake {

namespace {
constexpr int FillerConnectMs = 2000;
}

FakeStreamPort::FakeStreamPort(const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_port(port)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeStreamPort::acceptPending);
}

FakeStreamPort::~FakeStreamPort()
{
    // Detaches the peer's signals, so none of them reaches this object's handlers during
    // destruction.
    if (m_peer)
        m_peer->disconnect(this);
}

bool FakeStreamPort::isListening() const
{
    return m_server->isListening();
}

bool FakeStreamPort::listenWithShortQueue(QString *error)
{
    m_server->setListenBacklogSize(0);
    if (m_server->listen(m_address, m_port)) {
        // A server closed while paused would stay paused.
        m_server->resumeAccepting();
        return true;
    }
    if (error)
        *error = m_server->errorString();
    return false;
}

void FakeStreamPort::closeServer()
{
    m_server->close();
    if (m_filler) {
        m_filler->abort();
        m_filler->deleteLater();
        m_filler = nullptr;
    }
}

bool FakeStreamPort::stallHandshakes(QString *error)
{
    m_server->pauseAccepting();
    // Replaces an earlier filler and blocks up to FillerConnectMs. The filler's local port is kept
    // so acceptPending can tell it from real peers.
    delete m_filler;
    m_filler = new QTcpSocket(this);
    m_filler->connectToHost(m_address, m_port);
    if (!m_filler->waitForConnected(FillerConnectMs)) {
        if (error)
            *error = m_filler->errorString();
        return false;
    }
    m_fillerPort = m_filler->localPort();
    return true;
}

void FakeStreamPort::resumeHandshakes()
{
    m_server->resumeAccepting();
}

bool FakeStreamPort::hasPeer() const
{
    return m_peer && m_peer->state() == QAbstractSocket::ConnectedState;
}

void FakeStreamPort::write(const QByteArray &bytes)
{
    if (hasPeer()) {
        m_peer->write(bytes);
        m_peer->flush();
    }
}

void FakeStreamPort::writeInPieces(const QList<QByteArray> &pieces, int gapMs)
{
    if (pieces.isEmpty())
        return;
    write(pieces.first());
    const QList<QByteArray> rest = pieces.mid(1);
    if (rest.isEmpty())
        return;
    // Writes the first piece now and the rest one per gapMs through single-shot timers tied to
    // this object; write drops pieces that fall in a time without a peer.
    QTimer::singleShot(gapMs, this, [this, rest, gapMs] { writeInPieces(rest, gapMs); });
}

void FakeStreamPort::closePeer()
{
    if (m_peer)
        m_peer->disconnectFromHost();
}

QTcpSocket *FakeStreamPort::peer() const
{
    return m_peer;
}

QByteArray FakeStreamPort::littleEndianWord(quint32 value)
{
    QByteArray word(4, '\0');
    qToLittleEndian<quint32>(value, word.data());
    return word;
}

void FakeStreamPort::peerAccepted(QTcpSocket *) {}
void FakeStreamPort::peerDisconnected() {}

void FakeStreamPort::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The filler is recognized by its port, and both of its ends are aborted.
        if (m_filler && socket->peerPort() == m_fillerPort) {
            socket->abort();
            socket->deleteLater();
            m_filler->abort();
            m_filler->deleteLater();
            m_filler = nullptr;
            continue;
        }
        // The previous peer is detached before the abort, so its disconnect emits no peerClosed.
        if (m_peer) {
            m_peer->disconnect(this);
            m_peer->abort();
            m_peer->deleteLater();
        }
        m_peer = socket;
        ++m_connections;
        // The subclass hook runs before readyRead is connected, so its socket setup comes before
        // any read.
        peerAccepted(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            if (m_peer)
                readPeer();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            // Every socket is deleted on disconnect, but only the current peer's disconnect
            // reaches the hook and emits peerClosed.
            if (socket != m_peer)
                return;
            peerDisconnected();
            emit peerClosed();
        });
        emit peerConnected();
    }
}

} // namespace fake
