#ifndef QRECORDCLIENT_H
#define QRECORDCLIENT_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include "recordframe.h"

class QRecordClientPrivate;

// The device's live audio over TCP: asks the device to start its record
// server, connects to its record port, negotiates the format, collects and
// acknowledges every audio packet, and tells the device to stop its server
// when the connection ends. Lives in the thread that made it. Once the start
// command has gone out, every end sends the stop command, also one before
// the stream stands. Destroying it reports nothing; it stops a server not
// yet stopped and waits for its device commands, each bounded by its
// time-out, so that the stop command still reaches the device.
class QRecordClient : public QObject
{
    Q_OBJECT

public:
    enum Status {
        Connected = 0,          // the stream stands
        Disconnected = 1,       // the stream ended, or the connection attempt was given up
        ParametersReceived = 2,
        ConnectTimeout = 3,     // followed by Disconnected
        StartFailed = 5         // the device did not start its record server
    };
    Q_ENUM(Status)

    static constexpr quint32 IdStartServer = 0;
    static constexpr quint32 IdStopServer = 1;
    static constexpr int CommandTimeoutMs = 6000;
    static constexpr int ConnectTimeoutMs = 3000;
    // A close the peer holds up (it does not take our last bytes) is aborted after this.
    static constexpr int CloseTimeoutMs = 3000;
    // Frames and faults decoded per pass of the event loop, the rest on the
    // next: a fault costs well under a microsecond and a packet its copy, so
    // a flood leaves the owner's thread free every few milliseconds.
    static constexpr int EventsPerPass = 1000;

    explicit QRecordClient(QString host, quint16 port, QObject *parent = nullptr);
    ~QRecordClient() override;

    // Stream
    void start(bool usePre, quint32 channelMask, bool https, quint32 certIndex);
    // Takes the audio collected so far; may be called from any thread.
    QByteArray readAll();
    // Ends the stream: the disconnection path follows when it was connected.
    // Before the connection stands it gives the attempt up without reports
    // and stops the server (at once, or once the start command has replied).
    void close();

    // Lifetime
    // deleteLater() once the connection is gone and every device command
    // has replied, so that the stop command is not cut off.
    void releaseWhenDone();

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

signals:
    void status(int status);
    void readyRead();
    void logger(QString source, QString message);
    void audio_param(quint32 rate, quint32 bits, quint32 channels);

private slots:
    void _q_connected();
    void _q_disconnected();
    void _q_readyRead();
    void _q_connect_timeout();
    void on_request_finished(quint32 id, int networkError, int result, QByteArray body);
    void on_http_requset_thread_finished();
    void on_upload_process(QString url, quint32 id, int percent);
    void on_logger(QString source, QString message);
    void on_download_process(QString url, quint32 id, int percent);

private:
    QThread *startCommand(const QString &command, quint32 id);
    void sendCommand(const QString &command, quint32 id);
    void stopServer();
    void connectToDevice();
    // Handles at most maxEvents decoder events and queues a pass for the rest.
    void parseReceived(int maxEvents);
    void queueParse();
    bool handleFrame(const recordframe::Event &frame);
    void handleParameters(const QByteArray &payload);
    void send(const QByteArray &frame);
    void abortClose();
    void releaseIfDone();

    QString m_host;
    quint16 m_port = 0;
    bool m_https = false;
    bool m_usePre = false;
    quint32 m_channelMask = 0;
    quint32 m_certIndex = 0;
    QRecordClientPrivate *d;
};

#endif // QRECORDCLIENT_H
