// bench_recordstream: a hostile record stream into the real window,
// offscreen. The fake device runs in a thread of its own, so the window's
// thread does only the tool's work. After the parameter choice the device
// sends BYTES of one 8-byte unit repeated and then closes:
//   amplify: magic, length 196608 (every unit starts a frame that waits for
//            a large payload and then fails its checksum)
//   badlength: magic, length 0xFFFFFFF0 (every unit is a bad length)
// Prints one line:
//   input=K bytes=N seconds=S cpu_ms_per_mib=C max_late_ms=L
// Needs root (the fake device binds port 80); run it in a network namespace
// of its own. It is not a test.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <ctime>
#include <cstdio>

#include "debugtool.h"
#include "fakedevice.h"
#include "fakerecorddevice.h"
#include "fakerecordport.h"
#include "globalvalue.h"
#include "ticklateness.h"
#include "printeddialogs.h"

namespace {

constexpr quint32 AmplifyingLength = 196608;
constexpr quint32 BadLength = 0xFFFFFFF0u;

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QByteArray repeatedUnit(quint32 length, qsizetype bytes)
{
    char unit[8];
    qToLittleEndian<quint32>(fake::FakeRecordPort::Magic, unit);
    qToLittleEndian<quint32>(length, unit + 4);
    QByteArray stream;
    stream.reserve(bytes);
    while (stream.size() + 8 <= bytes)
        stream.append(unit, 8);
    return stream;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 || (args[3] != QLatin1String("amplify") && args[3] != QLatin1String("badlength"))) {
        std::fprintf(stderr, "usage: bench_recordstream ADDRESS WORKDIR amplify|badlength BYTES\n");
        return 2;
    }
    const QHostAddress address(args[1]);
    const QString workDir = args[2];
    const qsizetype bytes = args[4].toLongLong();
    const QByteArray stream = repeatedUnit(args[3] == QLatin1String("amplify") ? AmplifyingLength : BadLength, bytes);

    QDir::setCurrent(workDir);
    QFile ini(QStringLiteral("setting.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(QStringLiteral("[common]\nip=%1\nclient=%2/rec\n").arg(address.toString(), workDir).toUtf8());
    ini.close();

    QThread deviceThread;
    deviceThread.start();
    std::unique_ptr<fake::FakeDevice> device;
    std::unique_ptr<fake::FakeRecordPort> port;
    std::unique_ptr<fake::FakeRecordDevice> recorder;
    bool listening = false;
    QObject anchor;
    anchor.moveToThread(&deviceThread);
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            device = std::make_unique<fake::FakeDevice>(address);
            port = std::make_unique<fake::FakeRecordPort>(address);
            recorder = std::make_unique<fake::FakeRecordDevice>(device.get(), port.get());
            fake::FakeRecordPort::Script script;
            script.rawBytes = stream;
            script.end = fake::FakeRecordPort::Script::ClosePeer;
            port->setScript(script);
            port->setKeepFrames(false);
            QString error;
            listening = device->start(nullptr, &error);
            if (!listening)
                std::fprintf(stderr, "fake device: %s\n", qPrintable(error));
        },
        Qt::BlockingQueuedConnection);
    const auto stopDevice = [&] {
        QMetaObject::invokeMethod(
            &anchor,
            [&] {
                recorder.reset();
                port.reset();
                device.reset();
            },
            Qt::BlockingQueuedConnection);
        deviceThread.quit();
        deviceThread.wait();
    };
    if (!listening) {
        stopDevice();
        return 1;
    }

    auto window = std::make_unique<DebugTool>();
    window->setDialogs(std::make_unique<PrintedDialogs>());
    window->show();
    setGlobalValue(KeyDeviceAddress, address.toString());
    setGlobalValue(KeyUseHttp, true);
    setGlobalValue(KeyProject, QStringLiteral("bench"));
    setGlobalValue(KeyMcuVersion, QStringLiteral("1"));
    QPushButton *button = window->form().pushButton_server_record_start;

    bool started = false;
    double cpuStartMs = 0;
    double cpuMs = 0;
    double seconds = 0;
    TickLateness tick([&] {
        if (button->text() == QLatin1String("Stop Record"))
            started = true;
        if (started && button->text() == QLatin1String("Start Record") && !window->streamRecordClient()) {
            cpuMs = threadCpuMs() - cpuStartMs;
            seconds = tick.elapsedSeconds();
            app.quit();
        }
    });
    QTimer::singleShot(0, &app, [&] {
        cpuStartMs = threadCpuMs();
        tick.start();
        button->click();
        if (!window->streamRecordClient())
            app.exit(1);
    });
    QTimer::singleShot(600000, &app, [&] { app.exit(3); });
    const int rc = app.exec();
    window.reset();
    stopDevice();
    if (rc != 0) {
        std::fprintf(stderr, "recording did not end (rc %d)\n", rc);
        return 1;
    }
    const double mib = double(stream.size()) / (1024.0 * 1024.0);
    QTextStream(stdout) << "input=" << args[3] << " bytes=" << stream.size() << " seconds=" << seconds
                        << " cpu_ms_per_mib=" << cpuMs / mib << " max_late_ms=" << tick.maxLateMs << Qt::endl;
    return 0;
}
