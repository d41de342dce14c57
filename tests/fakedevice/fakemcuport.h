#ifndef FAKEMCUPORT_H
#define FAKEMCUPORT_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace fake {

// The device's MCU simulation port on <address>:8899. Serves one peer at a
// time (a newer connection replaces the older one). Its framing is written
// out here on its own so that it checks the tool's codec instead of sharing it.
class FakeMcuPort : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 Port = 8899;

    explicit FakeMcuPort(const QHostAddress &address, QObject *parent = nullptr);
    ~FakeMcuPort() override;

    // Listening
    bool start(QString *error = nullptr);
    // Fills the listen queue so that the next peer's handshake is left
    // unanswered (the peer retries after about a second) until resumed.
    bool stallHandshakes(QString *error = nullptr);
    void resumeHandshakes();

    // Frames
    static QByteArray frame(const QByteArray &payload);
    // A frame with the given length and checksum fields, e.g. to corrupt it.
    static QByteArray frame(const QByteArray &payload, quint32 lengthField, quint32 checksumField);
    static quint32 checksum(const QByteArray &payload);

    // Script, towards the current peer
    bool hasPeer() const;
    void write(const QByteArray &bytes);
    // One write per piece, gapMs apart, so that the peer reads them apart.
    void writeInPieces(const QList<QByteArray> &pieces, int gapMs = 50);
    void closePeer();

    // Record
    int connectionCount() const { return connections; }
    QByteArray receivedBytes() const { return received; }
    // Payloads of the well-formed frames received so far, in order.
    QList<QByteArray> receivedFrames() const;

signals:
    void peerConnected();
    void peerClosed();
    void bytesReceived();

private:
    void acceptPending();
    void readPeer();

    QHostAddress address;
    QTcpServer *server = nullptr;
    QPointer<QTcpSocket> peer;
    QTcpSocket *filler = nullptr;
    quint16 fillerPort = 0;
    int connections = 0;
    QByteArray received;
};

} // namespace fake

#endif // FAKEMCUPORT_H
