#ifndef FAKESTREAMPORT_H
#define FAKESTREAMPORT_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace fake {

// A TCP port of the device that serves one peer at a time (a newer
// connection replaces the older one), such as the MCU simulation port and
// the record server. It owns the listening, the stalled handshakes and the
// writes towards the peer; each port's wire rules stay in its subclass.
class FakeStreamPort : public QObject
{
    Q_OBJECT

public:
    ~FakeStreamPort() override;

    // Listening
    bool isListening() const;
    // Fills the listen queue so that the next peer's handshake is left
    // unanswered (the peer retries after about a second) until resumed.
    bool stallHandshakes(QString *error = nullptr);
    void resumeHandshakes();

    // Script, towards the current peer
    bool hasPeer() const;
    void write(const QByteArray &bytes);
    // One write per piece, gapMs apart, so that the peer reads them apart.
    void writeInPieces(const QList<QByteArray> &pieces, int gapMs = 50);
    void closePeer();

    // Record
    int connectionCount() const { return m_connections; }

signals:
    void peerConnected();
    void peerClosed();

protected:
    FakeStreamPort(const QHostAddress &address, quint16 port, QObject *parent);

    // Listens with a queue of one, so that stallHandshakes() can fill it;
    // on failure *error holds the server's own text.
    bool listenWithShortQueue(QString *error);
    // Stops listening and drops a filler connection; the peer stays.
    void closeServer();
    QTcpSocket *peer() const;
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    static QByteArray littleEndianWord(quint32 value);

    // Hooks of the subclass, run for the current peer only.
    virtual void peerAccepted(QTcpSocket *socket);      // before peerConnected()
    virtual void readPeer() = 0;
    virtual void peerDisconnected();                    // before peerClosed()

private:
    void acceptPending();

    QHostAddress m_address;
    quint16 m_port;
    QTcpServer *m_server;
    QPointer<QTcpSocket> m_peer;
    QTcpSocket *m_filler = nullptr;
    quint16 m_fillerPort = 0;
    int m_connections = 0;
};

} // namespace fake

#endif // FAKESTREAMPORT_H
