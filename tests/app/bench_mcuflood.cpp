// bench_mcuflood: the real window, offscreen, under a flood on the MCU
// simulation port. The fake port runs in a thread of its own and writes
// 27-byte frames (valid, or with a wrong checksum) as fast as loopback takes
// them for the given seconds, then one end frame. Prints one line:
//   mode=M seconds=S frames=N written=W max_late_ms=L ticks_over_50ms=T drain_ms=D rss_before_kib=A rss_after_kib=B vmhwm_kib=K
// frames counts the valid frames the client delivered, written those the
// port wrote; drain_ms is the time from the end of writing to the end frame
// on show.
// scripts/bench-mcuflood.sh runs it; it is not a test.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include "debugtool.h"
#include "fakedevicefixture.h"
#include "fakemcuport.h"
#include "globalvalue.h"
#include "ticklateness.h"
#include "peakrss.h"
#include "printeddialogs.h"
#include "qmcusimulationclient.h"
#include "userdialogs.h"

namespace {

constexpr qint64 QueuedBytes = 256 * 1024;     // kept waiting in the port's socket
const QByteArray FloodPayload("MCU+FLD");      // 20 + 7 = 27 bytes a frame
const QByteArray EndPayload("MCU+END");

// Starts flooding when the tool's first frame arrives and keeps the socket's
// queue topped up until the time is over; then writes the end frame.
class FloodPort : public fake::FakeMcuPort
{
public:
    FloodPort(const QHostAddress &address, bool badChecksum, int seconds)
        : FakeMcuPort(address), seconds(seconds)
    {
        const quint32 sum = checksum(FloodPayload) + (badChecksum ? 1 : 0);
        chunk = frame(FloodPayload, quint32(FloodPayload.size()), sum).repeated(2048);
        connect(this, &FakeMcuPort::bytesReceived, this, &FloodPort::begin);
    }

    std::atomic<qint64> framesWritten {0};
    std::atomic<qint64> endedAtMs {-1};     // since the epoch

protected:
    void peerAccepted(QTcpSocket *socket) override
    {
        connect(socket, &QTcpSocket::bytesWritten, this, &FloodPort::topUp);
    }

private:
    void begin()
    {
        if (clock.isValid())
            return;
        clock.start();
        topUp();
    }
    void topUp()
    {
        QTcpSocket *socket = peer();
        if (!socket || !clock.isValid() || ended)
            return;
        if (clock.elapsed() >= seconds * 1000) {
            ended = true;
            socket->write(frame(EndPayload));
            endedAtMs = QDateTime::currentMSecsSinceEpoch();
            return;
        }
        while (socket->bytesToWrite() < QueuedBytes) {
            socket->write(chunk);
            framesWritten += 2048;
        }
    }

    int seconds;
    QByteArray chunk;
    QElapsedTimer clock;
    bool ended = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != QLatin1String("valid") && args[1] != QLatin1String("badsum"))) {
        std::fprintf(stderr, "usage: bench_mcuflood valid|badsum SECONDS\n");
        return 2;
    }
    const bool badChecksum = args[1] == QLatin1String("badsum");
    const int seconds = args[2].toInt();
    const QHostAddress address = fake::testAddress(fake::TestHost::McuFloodBench);

    fake::FakeDeviceFixture device {fake::TestHost::McuFloodBench};
    if (!device.start()) {
        std::fprintf(stderr, "fake device: %s\n", device.startError());
        return 1;
    }
    device->setCommandReply("getStatusEx", fake::Reply::ok("{}"));

    QThread portThread;
    FloodPort *port = new FloodPort(address, badChecksum, seconds);
    if (!port->start()) {
        std::fprintf(stderr, "fake MCU port cannot listen\n");
        return 1;
    }
    port->moveToThread(&portThread);
    QObject::connect(&portThread, &QThread::finished, port, &QObject::deleteLater);
    portThread.start();

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile ini(QStringLiteral("setting.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(QStringLiteral("[common]\nip=%1\n").arg(address.toString()).toUtf8());
    ini.close();

    auto window = std::make_unique<DebugTool>();
    window->setDialogs(std::make_unique<PrintedDialogs>());
    window->form().tabWidget->setCurrentWidget(window->form().tab_mcu_test);
    window->show();
    setGlobalValue(KeyUseHttp, true);

    qint64 frames = 0;
    qint64 rssBefore = -1;
    qint64 endAt = -1;
    TickLateness tick([&] {
        if (rssBefore < 0)
            rssBefore = rssKib();
        QMcuSimulationClient *client = window->mcuSimulationClient();
        if (!tick.counting && client && client->isConnected()) {
            tick.counting = true;
            QObject::connect(client, &QMcuSimulationClient::response, &app, [&](int status, QVariant value) {
                if (status != QMcuSimulationClient::Data)
                    return;
                if (value.toByteArray() == EndPayload)
                    endAt = tick.elapsedMs();
                else
                    ++frames;
            });
        }
        // Done once the end frame is on show.
        const QString shown = window->form().textEdit_mcu_simulation_log->document()->lastBlock().text();
        if (endAt >= 0 && shown.endsWith(QString::fromLatin1(EndPayload)))
            app.quit();
    });
    // Lateness counts from the link's start: connecting is not the flood.
    tick.counting = false;
    QTimer::singleShot(0, &app, [&] {
        tick.start();
        window->form().pushButton_connect->click();
    });
    QTimer::singleShot((seconds + 600) * 1000, &app, [&] { app.exit(3); });
    const int rc = app.exec();
    const qint64 drainMs = QDateTime::currentMSecsSinceEpoch() - port->endedAtMs;
    const qint64 written = port->framesWritten;
    const qint64 rssAfter = rssKib();
    const qint64 peak = peakRssKib();
    window.reset();
    portThread.quit();
    portThread.wait();
    if (rc != 0) {
        std::fprintf(stderr, "flood did not end (rc %d)\n", rc);
        return 1;
    }
    // A bad-checksum flood delivers no frames; only the end frame counts.
    QTextStream(stdout) << "mode=" << args[1] << " seconds=" << seconds << " frames=" << frames
                        << " written=" << written << " max_late_ms=" << tick.maxLateMs << " ticks_over_50ms=" << tick.lateTicks
                        << " drain_ms=" << drainMs << " rss_before_kib=" << rssBefore
                        << " rss_after_kib=" << rssAfter << " vmhwm_kib=" << peak << Qt::endl;
    return 0;
}
