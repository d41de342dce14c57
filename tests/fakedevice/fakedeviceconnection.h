#ifndef FAKEDEVICECONNECTION_H
#define FAKEDEVICECONNECTION_H

#include <QObject>

#include "fakedevice.h"
#include "requestreader.h"

class QFile;
class QTcpSocket;
class QTimer;

namespace fake {

// One peer of the HTTP or HTTPS side: reads one request, hands it to the
// device, sends the answer as scripted and closes. Deletes itself once the
// peer is gone and nothing is left to send.
class FakeDeviceConnection : public QObject
{
    Q_OBJECT

public:
    // Streamed bodies go out in pieces this large, the next one once the
    // socket's buffer has drained below it.
    static constexpr qint64 StreamChunk = 256 * 1024;

    // Takes the socket over; for TLS it waits for the handshake first.
    FakeDeviceConnection(FakeDevice *device, QTcpSocket *socket, bool tls);

private:
    void onEncrypted();
    void onReadyRead();
    void onDisconnected();
    void send(const Reply &reply);
    void writeHead(int status, const QList<QPair<QByteArray, QByteArray>> &defaults,
                   const QList<QPair<QByteArray, QByteArray>> &extra);
    void pump();
    void startPaced(const Reply &reply);
    bool writePiece();
    void onPaceTick();
    qint64 unsent() const;
    void finish();

    FakeDevice *m_device;
    QTcpSocket *m_socket;
    RequestReader m_reader;
    bool m_tls;
    int m_certSet = -1;
    bool m_ready;               // plain HTTP at once, TLS once the peer is accepted
    bool m_handled = false;     // the one request of this connection has arrived
    bool m_answerPending = false;
    bool m_continued = false;
    QFile *m_stream = nullptr;
    qint64 m_streamLeft = 0;
    bool m_chunked = false;
    // Paced and endless bodies
    QByteArray m_paced;
    qsizetype m_pacedPos = 0;
    qint64 m_pacedLeft = 0;     // -1: without end
    int m_pieceBytes = 0;
    QTimer *m_pace = nullptr;
};

} // namespace fake

#endif // FAKEDEVICECONNECTION_H
