#include "qmcusimulationclient.h"

#include <QPointer>
#include <QSignalBlocker>

#include <limits>

namespace {

constexpr char NotConnectedText[] = "please connect server first";
constexpr char SendTooLongText[] = "send package length is too long";
constexpr char SendSuccessText[] = "send data success";
constexpr char SendErrorText[] = "send data error";
constexpr char BadChecksumText[] = "parse package checksum failed";
constexpr char BadLengthText[] = "parse package length is too long";
constexpr char SocketErrorText[] = "socket error : %1";

} // namespace

QMcuSimulationClient::QMcuSimulationClient(const QString &host, quint16 port, QObject *parent)
    : QObject(parent), serverHost(host), serverPort(port), socket(this), connectTimer(this)
{
    connectTimer.setSingleShot(true);
    socket.setReadBufferSize(ReadBufferBytes);
    connect(&socket, &QTcpSocket::connected, this, &QMcuSimulationClient::on_connected);
    connect(&socket, &QTcpSocket::disconnected, this, &QMcuSimulationClient::on_disconnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &QMcuSimulationClient::on_error);
    connect(&socket, &QTcpSocket::readyRead, this, &QMcuSimulationClient::on_readyRead);
    connect(&connectTimer, &QTimer::timeout, this, &QMcuSimulationClient::on_connect_timer_arrive);
}

QMcuSimulationClient::~QMcuSimulationClient()
{
    // Closing emits disconnected(); reporting it from a half-destroyed
    // object would reach the owner while it releases this client.
    disconnect(&socket, nullptr, this, nullptr);
    connectTimer.stop();
    if (linkUp)
        socket.close();
}

void QMcuSimulationClient::connectToServer(int msec)
{
    if (linkUp)
        return;
    // An attempt still under way is replaced rather than stacked.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        dropLink();
    // Armed first: on loopback connectToHost() may report connected() at once.
    connectTimer.start(msec);
    socket.connectToHost(serverHost, serverPort, QIODevice::ReadWrite);
}

void QMcuSimulationClient::connectToServer(const QString &host, int msec)
{
    if (host != serverHost) {
        dropLink();
        serverHost = host;
    }
    connectToServer(msec);
}

void QMcuSimulationClient::send(const char *data, int len)
{
    if (!linkUp) {
        report(QString::fromLatin1(NotConnectedText));
        return;
    }
    if (len > mcuframe::MaxPayloadSize) {
        report(QString::fromLatin1(SendTooLongText));
        return;
    }
    if (len < 0 || (len > 0 && !data)) {
        report(QString::fromLatin1(SendErrorText));
        return;
    }
    const QByteArray frame = *mcuframe::encode(QByteArrayView(data, len));
    const bool accepted = socket.write(frame) == frame.size();
    report(QString::fromLatin1(accepted ? SendSuccessText : SendErrorText));
}

void QMcuSimulationClient::on_connected()
{
    linkUp = true;
    connectTimer.stop();
    // Leftovers of an earlier link would be read as the start of this stream.
    decoder.reset();
    emit response(Connected, QVariant(0));
}

void QMcuSimulationClient::on_disconnected()
{
    // Frames that arrived together with the close are still delivered, all
    // at once: the socket holds at most ReadBufferBytes of them.
    QPointer<QMcuSimulationClient> self(this);
    drain(std::numeric_limits<int>::max());
    if (!self)
        return;
    linkUp = false;
    emit response(Disconnected, QVariant(0));
}

void QMcuSimulationClient::on_readyRead()
{
    // A queued pass reads what has arrived since.
    if (!drainQueued)
        drain(EventsPerPass);
}

void QMcuSimulationClient::drain(int maxEvents)
{
    // A receiver of a report may release this client; stop touching it then.
    QPointer<QMcuSimulationClient> self(this);
    int handled = 0;
    for (;;) {
        while (handled < maxEvents) {
            const std::optional<mcuframe::Event> event = decoder.next();
            if (!event)
                break;
            ++handled;
            switch (event->kind) {
            case mcuframe::Event::Frame:
                emit response(Data, QVariant(event->payload));
                break;
            case mcuframe::Event::BadLength:
                if (badLengthReports.allow())
                    report(QString::fromLatin1(BadLengthText));
                break;
            case mcuframe::Event::BadChecksum:
                if (badChecksumReports.allow())
                    report(QString::fromLatin1(BadChecksumText));
                break;
            }
            if (!self)
                return;
        }
        if (handled >= maxEvents) {
            // readyRead() is not emitted again for bytes already buffered,
            // so the rest is taken up on the next pass.
            if (!drainQueued) {
                drainQueued = true;
                QMetaObject::invokeMethod(this, [this] {
                    drainQueued = false;
                    drain(EventsPerPass);
                }, Qt::QueuedConnection);
            }
            return;
        }
        const QByteArray chunk = socket.read(decoder.freeSpace());
        if (chunk.isEmpty())
            return;
        decoder.feed(chunk);
    }
}

void QMcuSimulationClient::on_error(QAbstractSocket::SocketError socketError)
{
    report(QString::fromLatin1(SocketErrorText).arg(int(socketError)));
}

void QMcuSimulationClient::on_connect_timer_arrive()
{
    emit response(ConnectTimeout, QVariant(0));
}

void QMcuSimulationClient::dropLink()
{
    // Asked for by the owner, so no reports while the socket winds down.
    const QSignalBlocker blocker(socket);
    socket.abort();
    connectTimer.stop();
    linkUp = false;
    decoder.reset();
}

void QMcuSimulationClient::report(const QString &message)
{
    emit response(Message, QVariant(message));
}
