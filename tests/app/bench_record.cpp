// bench_record: one stream recording through the real window, offscreen,
// against fakedevice-serve. Presses "Start Record" itself, waits for the
// recording to end, and prints one line:
//   seconds=S bytes=N mbps=R vmhwm_kib=K max_late_ms=L wav=ok|bad
// scripts/bench-record.sh runs it; it is not a test.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

#include "debugtool.h"
#include "fakerecordport.h"
#include "globalvalue.h"
#include "ticklateness.h"
#include "peakrss.h"
#include "printeddialogs.h"
#include "userdialogs.h"

namespace {


// The file must be the header of the expected format and size, then the
// generator's bytes; read in pieces so the check adds little memory.
bool wavMatches(const QString &name, quint64 bytes, const fake::PcmFormat &format, quint32 rate)
{
    QFile file(name);
    // The file must be exactly the 44-byte header plus the payload, so a file of any other length
    // fails before anything is read; e.g. bytes = 1000 needs a 1044-byte file.
    if (!file.open(QIODevice::ReadOnly) || quint64(file.size()) != 44 + bytes)
        return false;
    const QByteArray header = file.read(44);
    const auto u32 = [&header](int at) { return qFromLittleEndian<quint32>(header.constData() + at); };
    const auto u16 = [&header](int at) { return qFromLittleEndian<quint16>(header.constData() + at); };
    // Bytes per sample frame: 16 bits and 2 channels give 2 * 2 = 4, so at rate 48000 the byte
    // rate field must be 48000 * 4 = 192000.
    const quint32 block = format.bits / 8 * format.channels;
    // The RIFF size counts everything after its first 8 bytes, i.e. 36 + bytes; a fmt chunk size
    // of 16 and a format tag of 1 are the plain PCM header.
    if (!header.startsWith("RIFF") || u32(4) != quint32(bytes + 36) || header.mid(8, 8) != "WAVEfmt " || u32(16) != 16
        || u16(20) != 1 || u16(22) != format.channels || u32(24) != rate || u32(28) != rate * block
        || u16(32) != block || u16(34) != format.bits || header.mid(36, 4) != "data" || u32(40) != quint32(bytes))
        return false;
    // One 1 MiB buffer of expected bytes is reused for every piece, so memory stays flat whatever
    // the recording size.
    constexpr qint64 Piece = 1 << 20;
    QByteArray expected(Piece, Qt::Uninitialized);
    for (quint64 at = 0; at < bytes; at += Piece) {
        // The last piece may be shorter: 2.5 MiB of data is read as 1, 1 and 0.5 MiB.
        const qint64 size = qint64(qMin<quint64>(Piece, bytes - at));
        const QByteArray got = file.read(size);
        // The piece's offset is passed, so the expected bytes line up with where this piece sits
        // in the stream.
        fake::generatePcm(at, expected.data(), size, format);
        // A short read fails here as well as a byte mismatch.
        if (got.size() != size || std::memcmp(got.constData(), expected.constData(), size_t(size)) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: bench_record ADDRESS WORKDIR BYTES CHANNELS RATE\n");
        return 2;
    }
    const QString address = args[1];
    const QString workDir = args[2];
    const quint64 bytes = args[3].toULongLong();
    const quint32 channels = args[4].toUInt();
    const quint32 rate = args[5].toUInt();
    const QString folder = workDir + QStringLiteral("/rec");

    // setting.ini is written in the working directory before the window is built, with the device
    // address and the recording folder under it.
    QDir::setCurrent(workDir);
    QFile ini(QStringLiteral("setting.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(QStringLiteral("[common]\nip=%1\nclient=%2\n").arg(address, folder).toUtf8());
    ini.close();

    auto window = std::make_unique<DebugTool>();
    auto dialogs = std::make_unique<PrintedDialogs>();
    PrintedDialogs *boxes = dialogs.get();
    window->setDialogs(std::move(dialogs));
    window->show();
    // The folder checked afterwards, rec/bench_1, begins with this project name.
    setGlobalValue(KeyDeviceAddress, address);
    setGlobalValue(KeyUseHttp, true);
    setGlobalValue(KeyProject, QStringLiteral("bench"));
    setGlobalValue(KeyMcuVersion, QStringLiteral("1"));

    const Ui::DebugToolClass &ui = window->form();
    const QList<QCheckBox *> channelBoxes{ui.checkBox_channel_1, ui.checkBox_channel_2, ui.checkBox_channel_3,
                                          ui.checkBox_channel_4, ui.checkBox_channel_5, ui.checkBox_channel_6};
    // The first `channels` boxes are checked and the rest cleared: channels = 2 checks boxes 1 and
    // 2 only.
    for (int i = 0; i < channelBoxes.size(); ++i)
        channelBoxes[i]->setChecked(quint32(i) < channels);
    ui.checkBox_reference_left->setChecked(false);
    ui.checkBox_reference_right->setChecked(false);
    ui.comboBox_record_server_source->setCurrentIndex(1);
    QPushButton *button = ui.pushButton_server_record_start;

    bool started = false;
    double seconds = 0;
    // The end needs "Stop Record" to have been seen first; otherwise a tick before the click takes
    // effect would find "Start Record" and quit at once.
    TickLateness tick([&] {
        if (button->text() == QLatin1String("Stop Record"))
            started = true;
        if (started && button->isEnabled() && button->text() == QLatin1String("Start Record")
            && !window->streamRecordClient()) {
            seconds = tick.elapsedSeconds();
            app.quit();
        }
    });
    // Runs once the event loop is up; if the click made no record client, nothing will ever end
    // the loop, so it exits with 1.
    QTimer::singleShot(0, &app, [&] {
        tick.start();
        button->click();
        if (!window->streamRecordClient())
            app.exit(1);
    });
    // A ten-minute cap; exit code 3 marks a recording that never finished.
    QTimer::singleShot(600000, &app, [&] { app.exit(3); });
    const int rc = app.exec();
    const qint64 peak = peakRssKib();
    const int boxesShown = boxes->boxes;     // the dialogs go with the window
    window.reset();
    // Any printed box counts as a failure, even if the loop ended normally.
    if (rc != 0 || boxesShown != 0) {
        std::fprintf(stderr, "recording did not end cleanly (rc %d, %d boxes)\n", rc, boxesShown);
        return 1;
    }

    const QString dir = folder + QStringLiteral("/bench_1");
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.wav")}, QDir::Files);
    const bool ok = files.size() == 1
        && wavMatches(QDir(dir).filePath(files.first()), bytes, fake::PcmFormat{16, channels}, rate);
    // mbps is megabytes per second: 100,000,000 bytes in 4 s gives 25.
    QTextStream(stdout) << "seconds=" << seconds << " bytes=" << bytes << " mbps="
                        << double(bytes) / 1e6 / seconds << " vmhwm_kib=" << peak << " max_late_ms=" << tick.maxLateMs
                        << " wav=" << (ok ? "ok" : "bad") << Qt::endl;
    return ok ? 0 : 1;
}
