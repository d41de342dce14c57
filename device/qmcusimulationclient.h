#ifndef QMCUSIMULATIONCLIENT_H
#define QMCUSIMULATIONCLIENT_H

#include "mcuframe.h"

#include <QElapsedTimer>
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
// being destroyed. "parse package length is too long" is reported at most
// once a second: a stream of bad headers would otherwise report every few
// bytes.
class QMcuSimulationClient : public QObject
{
    Q_OBJECT

public:
    enum Status { Connected = 0, Disconnected = 1, ConnectTimeout = 2, Data = 3, Message = 4 };
    Q_ENUM(Status)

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
    void report(const QString &message);
    void reportBadLength();

    // Connection
    QString serverHost;
    quint16 serverPort = 0;
    QTcpSocket socket;
    QTimer connectTimer;
    bool linkUp = false;

    // Receiving
    mcuframe::Decoder decoder;
    QElapsedTimer sinceBadLengthReport;     // invalid until the first report
};

#endif // QMCUSIMULATIONCLIENT_H
