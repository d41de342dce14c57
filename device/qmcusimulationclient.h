#ifndef QMCUSIMULATIONCLIENT_H
#define QMCUSIMULATIONCLIENT_H

#include "mcuframe.h"
#include "reportthrottle.h"

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

// TCP link to the device's MCU simulation port. Every outcome is reported
// through response(status, val):
//   Connected (int 0), Disconnected (int 0), ConnectTimeout (int 0),
//   Data (QByteArray payload of a valid frame), Message (QString text).
// Release the client with deleteLater(); it reports nothing while it is
// being destroyed. "parse package length is too long" and "parse package
// checksum failed" are each reported at most once a second: a corrupt
// stream would otherwise report every few bytes. A flood is handled in
// slices of EventsPerPass frames or faults, the rest on later passes of the
// event loop, and the socket buffers at most ReadBufferBytes, so that a
// device sending faster than the owner can show holds back, not the owner.
class QMcuSimulationClient : public QObject
{
    Q_OBJECT

public:
    enum Status { Connected = 0, Disconnected = 1, ConnectTimeout = 2, Data = 3, Message = 4 };
    Q_ENUM(Status)

    // A slice that keeps one pass of the event loop short even when each
    // frame costs the owner a view line and a debug line.
    static constexpr int EventsPerPass = 200;
    // Some sixty 1024-byte frames; beyond it TCP makes the device wait.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

    explicit QMcuSimulationClient(const QString &host, quint16 port, QObject *parent = nullptr);
    ~QMcuSimulationClient() override;

    // Connection
    // Does nothing while connected. The time-out only reports ConnectTimeout;
    // the attempt goes on and may still report Connected later.
    void connectToServer(int msec);
    // As above, but towards host: a link to another address is dropped
    // without a Disconnected report and the new address is tried.
    void connectToServer(const QString &host, int msec);
    QString host() const { return serverHost; }
    quint16 port() const { return serverPort; }
    bool isConnected() const { return linkUp; }

    // Protocol
    // Frames data[0..len) into one packet and writes it.
    void send(const char *data, int len);

signals:
    void response(int status, QVariant val);

private slots:
    void on_connected();
    void on_disconnected();
    void on_readyRead();
    void on_error(QAbstractSocket::SocketError socketError);
    void on_connect_timer_arrive();

private:
    void dropLink();
    // Handles at most maxEvents frames and faults; the rest is left for a
    // later pass, which is queued.
    void drain(int maxEvents);
    void report(const QString &message);

    // Connection
    QString serverHost;
    quint16 serverPort = 0;
    QTcpSocket socket;
    QTimer connectTimer;
    bool linkUp = false;

    // Receiving
    mcuframe::Decoder decoder;
    bool drainQueued = false;
    ReportThrottle badLengthReports;
    ReportThrottle badChecksumReports;
};

#endif // QMCUSIMULATIONCLIENT_H
