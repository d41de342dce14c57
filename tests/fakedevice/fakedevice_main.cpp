// fakedevice-serve: the fake device on one loopback address, for trying the
// tool by hand and for benchmarks. Needs root for ports 80 and 443.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTextStream>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "fakeaplist.h"
#include "fakedevice.h"
#include "fakemcuport.h"
#include "fakeplayerdevice.h"
#include "fakerecorddevice.h"
#include "fakerecordport.h"
#include "fakeshell.h"
#include "fakesyslogdevice.h"
#include "fakeupdatedevice.h"
#include "testaddresses.h"

namespace {
// The signal handler writes to this pair and a QSocketNotifier reads it. The handler itself makes
// only a write() call and does not touch Qt.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // The byte's value does not matter; its arrival is what wakes the notifier. A failed write is
    // ignored.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that a temporary PKI is removed.
bool quitOnSignals(QCoreApplication &app)
{
    // If the socket pair cannot be made, no handler is installed and the caller prints a warning.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // quit() ends app.exec(), so main returns and its locals are destroyed, including the
    // QTemporaryDir that removes a temporary PKI.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// What the device runs: a dsp_ver of four numbers, as devices with an
// audio processor report it, so that the window shows its source panel.
const fake::FakeUpdateDevice::Versions DeviceVersions{QStringLiteral("1.0.0"), QStringLiteral("7"),
                                                      QStringLiteral("1.2.3.4")};
const char InitialUpdateServer[] = "http://ota.invalid/";
// While the device uses this server, it offers a newer firmware, which a
// remote update start installs: one online round of the OTA auto test.
const char OfferServer[] = "http://ota.invalid/new";
const fake::FakeUpdateDevice::Versions OnlineOffer{QStringLiteral("1.0.1"), QString(), QString()};

// Manufacture lines of this form answer "<item>: pass", so that each row of
// the table shows its own reply; other lines get what the device says to them.
const char FactoryTestCommand[] = "factoryTest:";
// The player buttons besides play, stop and status.
const char PlayerCommand[] = "setPlayerCmd:";
// This key is longer than PlayerCommand, so under the longest-prefix rule volume commands reach
// their own handler, while other player commands get the plain "OK".
const char VolumeCommand[] = "setPlayerCmd:vol:";
constexpr int InitialVolume = 50;

// The shell takes a power-off and the echo of an MCU word of three groups
// of three to the serial port; anything else is a command it lacks.
const char PowerOffLine[] = "killall xo_ioguard";
// Example: the line `echo "MCU+PLY+GET" > /dev/ttyS0`, backquotes included, matches. Only the
// third group may contain digits, as in "MCU+VOL+050".
const QRegularExpression McuEchoLine(QStringLiteral("^`echo \"[A-Z]{3}\\+[A-Z]{3}\\+[A-Z0-9]{3}\" > /dev/ttyS0`$"));

// MCU simulation words that ask for a state; any other word is echoed back.
const char McuPlayQuery[] = "MCU+PLY+GET";
const char McuVolumeQuery[] = "MCU+VOL+GET";

// A device recording: one second of the generator's wave, 16 kHz 16 bit, in
// a WAV file of the channel count the start command asked for.
constexpr quint32 RecordRate = 16000;
constexpr quint32 RecordBits = 16;
// The file start handler answers 400 to a channel count outside 1 to this value.
constexpr int MaxRecordChannels = 8;

// The plain text of the device's log: more than two scrambling blocks, so
// that a decoder that does not restart at each block shows it.
constexpr int SyslogLines = 600;
// The --syslog-key check is built from this length, and two zero bytes are appended to the letters
// before they are passed on.
constexpr qsizetype LogKeyLetters = 14;

// Little-endian, the byte order of RIFF fields.
QByteArray leWord(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray leHalf(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(value, bytes.data());
    return bytes;
}

// A 44-byte PCM header and the samples, written out here on their own so
// that the tool's header routine is checked, not copied.
QByteArray wavFile(quint32 channels)
{
    const fake::PcmFormat format{RecordBits, channels};
    // One second of audio: 16000 frames of 2 bytes per channel. For 2 channels that is 64000
    // bytes.
    const QByteArray pcm = fake::generatePcm(0, qsizetype(RecordRate) * format.frameBytes(), format);
    const quint32 blockAlign = quint32(format.frameBytes());
    // The RIFF size counts everything after its own field: 36 header bytes plus the samples.
    // Format tag 1 is PCM, and the byte rate is the rate times the block align, e.g. 16000 × 4 =
    // 64000 for 2 channels.
    return "RIFF" + leWord(quint32(36 + pcm.size())) + "WAVE" + "fmt " + leWord(16) + leHalf(1)
        + leHalf(quint16(channels)) + leWord(RecordRate) + leWord(RecordRate * blockAlign)
        + leHalf(quint16(blockAlign)) + leHalf(quint16(RecordBits)) + "data" + leWord(quint32(pcm.size())) + pcm;
}

QByteArray plainSystemLog()
{
    QByteArray log;
    for (int i = 1; i <= SyslogLines; ++i)
        log += "[" + QByteArray::number(i).rightJustified(5, '0') + "] fake device: system log line " +
               QByteArray::number(i) + '\n';
    return log;
}

// The text after the last ':' of a command, as a number.
int lastField(const QByteArray &command, bool *ok)
{
    // With no ':', lastIndexOf returns -1 and the whole command is parsed. "setPlayerCmd:vol:30"
    // gives 30, while "vol:abc" sets *ok to false.
    return command.mid(command.lastIndexOf(':') + 1).toInt(ok);
}

// Answers for the information, Wi-Fi and other panels that no side of the
// fake device covers.
void installDefaults(fake::FakeDevice &device)
{
    device.setCommandReply("getDebugInfo", fake::Reply::ok(json({
        {QStringLiteral("uptime"), 4242},
        {QStringLiteral("free_memory"), 1048576},
        {QStringLiteral("wifi_state"), QStringLiteral("connected")},
    })));
    // Builds one scan entry from chosen values, with the same fields and string forms as
    // aplist::entry().
    auto ap = [](const QByteArray &ssid, int rssi, const char *bssid, int channel, const char *auth,
                 const char *encry) {
        return QJsonObject{{QStringLiteral("ssid"), QString::fromLatin1(fake::aplist::ssidHex(ssid))},
                           {QStringLiteral("rssi"), QString::number(rssi)},
                           {QStringLiteral("bssid"), QString::fromLatin1(bssid)},
                           {QStringLiteral("channel"), QString::number(channel)},
                           {QStringLiteral("auth"), QString::fromLatin1(auth)},
                           {QStringLiteral("encry"), QString::fromLatin1(encry)},
                           {QStringLiteral("extch"), QStringLiteral("0")}};
    };
    // The second SSID contains bytes above 0x7F, so its hex form tests how the tool turns such
    // names back into text.
    device.setCommandReply(fake::aplist::Command, fake::Reply::ok(fake::aplist::reply({
        ap("FakeNet", 80, "02:00:00:00:10:01", 6, "WPA2PSK", "AES"),
        ap("OpenCaf\xC3\xA9", 55, "02:00:00:00:10:02", 11, "OPEN", "NONE"),
    })));
    // Any command starting with "wlanConnectApEx:" succeeds, whatever its arguments.
    device.setCommandReply("wlanConnectApEx:", fake::Reply::ok("OK"));
    device.setCommandHandler(FactoryTestCommand, [](const fake::Request &request) {
        // Example: "factoryTest:mic%201" answers "mic 1: pass". The item is percent-decoded
        // because command() is raw.
        return fake::Reply::ok(QByteArray::fromPercentEncoding(request.command().mid(qstrlen(FactoryTestCommand)))
                               + ": pass");
    });
}

// "a,b,c,..." as 32-bit words; empty when any part is not a number.
QList<quint32> wordList(const QString &text)
{
    QList<quint32> words;
    // SkipEmptyParts drops empty items, so "1,,2" gives two words. A text with no items gives an
    // empty list, which the caller rejects like a bad number.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        words << part.trimmed().toUInt(&ok);
        if (!ok)
            return {};
    }
    return words;
}

// An unknown name sets *ok to false, and the AcceptAny returned with it is not used by the caller.
fake::FakeDevice::CertPolicy policyFromName(const QString &name, bool *ok)
{
    *ok = true;
    if (name == QLatin1String("any"))
        return fake::FakeDevice::AcceptAny;
    if (name == QLatin1String("set0"))
        return fake::FakeDevice::AcceptSet0;
    if (name == QLatin1String("set1"))
        return fake::FakeDevice::AcceptSet1;
    if (name == QLatin1String("none"))
        return fake::FakeDevice::AcceptNone;
    *ok = false;
    return fake::FakeDevice::AcceptAny;
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fakedevice-serve"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a fake device on a loopback address (ports below 1024 need root):\n"
        "  HTTP 80 and HTTPS 443: getStatusEx (dsp_ver 1.2.3.4), getDebugInfo, wlanGetApListEx and\n"
        "    wlanConnectApEx; firmware upload with burn progress; GetUpdateServer, SetUpdateServer (on\n"
        "    http://ota.invalid/new it offers firmware 1.0.1, which getXoRemoteUpdateStart installs) and\n"
        "    the silent-update setters; setPlayerCmd (hex_playlist fetches the list and its files from\n"
        "    the tool's file server, stop, prev, next, onepause, vol) and getPlayerStatus; the shell\n"
        "    (\"OK\" for the MCU panel's lines, else \"unknown command\"); factoryTest:<item> for the\n"
        "    manufacture test (\"<item>: pass\"); recordFileStart/recordFileStop (a WAV of the asked\n"
        "    channel count at /data/capture.wav and /data/hobot_pre.pcm); factory_cxdish; getsyslog\n"
        "    and /data/sys.log with --syslog-key; /data/<name> from --data-dir. Any other command\n"
        "    answers \"unknown command\".\n"
        "  8899: the MCU simulation port (MCU+PLY+GET, MCU+VOL+GET answered, other words echoed).\n"
        "  7513, from startRecordServer:2 to stopRecordServer: the record stream."));
    parser.addHelpOption();
    const QString defaultAddress = fake::testAddress(fake::TestHost::Serve).toString();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Loopback address to serve on (default %1).")
                                               .arg(defaultAddress),
                                           QStringLiteral("ip"), defaultAddress);
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                        QStringLiteral("Existing folder whose files are served at /data/<name>."),
                                        QStringLiteral("dir"));
    const QCommandLineOption pkiOption(QStringLiteral("pki-dir"),
                                       QStringLiteral("Folder for the throwaway CA, server and client certificates; "
                                                      "kept and reused. Default: a temporary folder."),
                                       QStringLiteral("dir"));
    const QCommandLineOption policyOption(QStringLiteral("accept"),
                                          QStringLiteral("HTTPS client certificate sets answered: any, set0, set1 "
                                                         "or none (default any)."),
                                          QStringLiteral("policy"), QStringLiteral("any"));
    const QCommandLineOption syslogKeyOption(QStringLiteral("syslog-key"),
                                             QStringLiteral("The 14 ASCII letters of the log key the system log is "
                                                            "scrambled under; without it there is no system log."),
                                             QStringLiteral("letters"));
    const QCommandLineOption recordBytesOption(QStringLiteral("record-bytes"),
                                               QStringLiteral("PCM bytes of each record stream on port 7513 "
                                                              "(default 640000)."),
                                               QStringLiteral("bytes"), QStringLiteral("640000"));
    const QCommandLineOption recordPacketOption(QStringLiteral("record-packet"),
                                                QStringLiteral("Payload bytes of each audio packet (default 5760)."),
                                                QStringLiteral("bytes"), QStringLiteral("5760"));
    const QCommandLineOption recordWindowOption(QStringLiteral("record-window"),
                                                QStringLiteral("Audio packets sent ahead of their acknowledgement; "
                                                               "0: unpaced (default 8)."),
                                                QStringLiteral("packets"), QStringLiteral("8"));
    const QCommandLineOption recordReportOption(QStringLiteral("record-report"),
                                                QStringLiteral("Parameter report: rate,bits,channels,pre rate,"
                                                               "pre bits,pre channels (default 16000,16,2,48000,16,8)."),
                                                QStringLiteral("words"), QStringLiteral("16000,16,2,48000,16,8"));
    parser.addOptions({addressOption, dataOption, pkiOption, policyOption, syslogKeyOption, recordBytesOption,
                       recordPacketOption, recordWindowOption, recordReportOption});
    // process() prints the help and exits on --help, and on unknown options or missing values.
    parser.process(app);

    const QHostAddress address(parser.value(addressOption));
    // Only loopback addresses are accepted, so the fake device cannot be bound to an outside
    // interface.
    if (address.isNull() || !address.isLoopback()) {
        err << "--address must be a loopback address, got " << parser.value(addressOption) << Qt::endl;
        return 2;
    }
    bool policyOk = false;
    const fake::FakeDevice::CertPolicy policy = policyFromName(parser.value(policyOption), &policyOk);
    if (!policyOk) {
        err << "--accept must be any, set0, set1 or none" << Qt::endl;
        return 2;
    }
    // A folder that is not there would answer every /data/ request 404 without a word.
    const QString dataDir = parser.value(dataOption);
    if (parser.isSet(dataOption) && !QFileInfo(dataDir).isDir()) {
        err << "--data-dir: no folder " << dataDir << Qt::endl;
        return 2;
    }
    const QString keyLetters = parser.value(syslogKeyOption);
    // With LogKeyLetters at 14, the pattern is ^[A-Za-z]{14}$.
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{%1}$").arg(LogKeyLetters));
    if (parser.isSet(syslogKeyOption) && !letters.match(keyLetters).hasMatch()) {
        err << "--syslog-key must be " << LogKeyLetters << " ASCII letters" << Qt::endl;
        return 2;
    }

    fake::FakeRecordPort::Script script;
    bool bytesOk = false, packetOk = false, windowOk = false;
    script.audioBytes = parser.value(recordBytesOption).toULongLong(&bytesOk);
    // The single --record-packet value becomes the only entry of packetSizes, which is why first()
    // is checked below.
    script.packetSizes = {parser.value(recordPacketOption).toInt(&packetOk)};
    script.window = parser.value(recordWindowOption).toInt(&windowOk);
    const QList<quint32> report = wordList(parser.value(recordReportOption));
    // Packet sizes must lie from 1 to 204800 and the window must not be negative. A window of 0 is
    // allowed and means unpaced.
    if (!bytesOk || !packetOk || !windowOk || script.packetSizes.first() <= 0 || script.packetSizes.first() > 204800
        || script.window < 0 || report.isEmpty()) {
        err << "--record-bytes, --record-packet (1 to 204800), --record-window and --record-report need numbers"
            << Qt::endl;
        return 2;
    }
    script.parameterReport = fake::FakeRecordPort::words(report);
    script.end = fake::FakeRecordPort::Script::SendClose;

    // The temporary folder is made even when --pki-dir is given. It is declared before the device,
    // so it outlives the device that reads its files, and it is removed with its contents when
    // main returns.
    QTemporaryDir temporaryPki;
    const QString pkiDir = parser.isSet(pkiOption) ? parser.value(pkiOption) : temporaryPki.path();
    fake::TestPki pki;
    QString error;
    // An empty path means the temporary folder could not be made; error is then still empty, so
    // the message ends with nothing after the colon.
    if (pkiDir.isEmpty() || !pki.generate(pkiDir, &error)) {
        err << "cannot make the test PKI: " << error << Qt::endl;
        return 1;
    }

    // All scripts are installed before start(), so the first request already finds them.
    fake::FakeDevice device(address);
    installDefaults(device);
    device.setHttpsCertPolicy(policy);
    if (parser.isSet(dataOption))
        device.setDataDirectory(dataDir);

    // Firmware, OTA and the status with its versions.
    fake::FakeUpdateDevice update(&device);
    update.setVersions(DeviceVersions);
    update.setUpdateServer(QString::fromLatin1(InitialUpdateServer));
    update.setOnlineOffer(QString::fromLatin1(OfferServer), OnlineOffer);

    // The player, and the volume and play state the MCU port reports.
    fake::FakePlayerDevice player(&device);
    // The volume handler below and the MCU answers both capture this by reference. It lives until
    // main returns, after app.exec().
    int volume = InitialVolume;
    // This catch-all "OK" serves any player command that no longer key answers.
    device.setCommandReply(PlayerCommand, fake::Reply::ok("OK"));
    device.setCommandHandler(VolumeCommand, [&volume](const fake::Request &request) {
        bool ok = false;
        const int value = lastField(request.command(), &ok);
        // Example: "setPlayerCmd:vol:101" or "setPlayerCmd:vol:x" gets 400, and the stored volume
        // stays as it was.
        if (!ok || value < 0 || value > 100)
            return fake::Reply::withStatus(400, "volume 0 to 100");
        volume = value;
        return fake::Reply::ok("OK");
    });
    QObject::connect(&player, &fake::FakePlayerDevice::playEnded, &player, [&] {
        // Only the last play is reported: each fetch with its status and size, or with its error
        // text, then how the play ended.
        const QList<fake::FakePlayerDevice::Play> plays = player.plays();
        if (plays.isEmpty())
            return;
        const fake::FakePlayerDevice::Play &play = plays.last();
        for (const fake::FakePlayerDevice::Fetch &fetch : play.fetches) {
            out << "player: GET " << fetch.url << " -> "
                << (fetch.error.isEmpty() ? QStringLiteral("%1, %2 bytes").arg(fetch.status).arg(fetch.body.size())
                                          : fetch.error)
                << Qt::endl;
        }
        out << "player: " << (play.finished ? QStringLiteral("list played")
                                            : play.problem.isEmpty() ? QStringLiteral("stopped") : play.problem)
            << Qt::endl;
        // The fetched files are not kept: the tool plays a list again and again.
        player.clearEndedPlays();
    });

    fake::FakeShell shell(&device);
    shell.setAnswerRule([](const fake::FakeShell::Line &line) {
        const QString text = QString::fromLatin1(line.text);
        // Only the power-off line and the MCU echo form get OK. Each shell line is read as Latin-1
        // text before it is matched.
        return text == QLatin1String(PowerOffLine) || McuEchoLine.match(text).hasMatch()
            ? fake::FakeShell::AnswerOk
            : fake::FakeShell::AnswerUnknownCommand;
    });

    std::unique_ptr<fake::FakeSyslogDevice> syslog;
    if (parser.isSet(syslogKeyOption)) {
        // The syslog side exists only with --syslog-key. Without it, getsyslog and /data/sys.log
        // are left to the default answers.
        syslog = std::make_unique<fake::FakeSyslogDevice>(&device, keyLetters.toLatin1() + QByteArray(2, '\0'));
        syslog->setPlainLog(plainSystemLog());
    }

    // The device is started after all scripting and before the MCU port, so a failed bind on 80 or
    // 443 ends the program before port 8899 is tried.
    if (!device.start(&pki, &error)) {
        err << error << Qt::endl;
        return 1;
    }

    fake::FakeMcuPort mcuPort(address);
    if (!mcuPort.start(&error)) {
        err << "cannot listen on " << address.toString() << ':' << fake::FakeMcuPort::Port << ": " << error
            << Qt::endl;
        return 1;
    }
    // Index of the next received frame to answer. Frames are kept across peers, so a new peer
    // resets this to the current count rather than to zero.
    qsizetype mcuFramesAnswered = 0;
    QObject::connect(&mcuPort, &fake::FakeMcuPort::peerConnected, &mcuPort, [&] {
        // A new peer starts a new stream.
        mcuFramesAnswered = mcuPort.receivedFrames().size();
        out << "mcu: peer connected" << Qt::endl;
    });
    QObject::connect(&mcuPort, &fake::FakeMcuPort::bytesReceived, &mcuPort, [&] {
        const QList<QByteArray> frames = mcuPort.receivedFrames();
        // Each frame is answered once, in arrival order, even when several arrive in one read.
        for (; mcuFramesAnswered < frames.size(); ++mcuFramesAnswered) {
            const QByteArray &word = frames.at(mcuFramesAnswered);
            QByteArray answer = word;
            if (word == McuPlayQuery)
                answer = player.fetching() ? "MCU+PLY+001" : "MCU+PLY+000";
            else if (word == McuVolumeQuery)
                answer = "MCU+VOL+" + QByteArray::number(volume).rightJustified(3, '0');
            out << "mcu: " << word << " -> " << answer << Qt::endl;
            mcuPort.write(fake::FakeMcuPort::frame(answer));
        }
    });

    // The record server listens from "startRecordServer:2" to "stopRecordServer".
    fake::FakeRecordPort recordPort(address);
    recordPort.setKeepFrames(false);
    recordPort.setScript(script);
    fake::FakeRecordDevice recorder(&device, &recordPort);
    QObject::connect(&recordPort, &fake::FakeRecordPort::peerConnected, &recordPort, [&] {
        out << "record stream: peer connected" << Qt::endl;
    });
    QObject::connect(&recordPort, &fake::FakeRecordPort::streamEnded, &recordPort, [&] {
        out << "record stream: " << recordPort.audioBytesSent() << " bytes in " << recordPort.packetsSent()
            << " packets sent, " << recordPort.chosenFormat().channels << " ch x " << recordPort.chosenFormat().bits
            << " bit" << Qt::endl;
    });
    // One line per request; nothing is kept, so long runs do not grow.
    QObject::connect(&device, &fake::FakeDevice::requestReceived, &device, [&](const fake::Request &r) {
        out << r.method << ' ' << r.target
            << (r.tls ? QStringLiteral(" (https, client set %1)").arg(r.clientCertSet) : QStringLiteral(" (http)"))
            << Qt::endl;
        // Runs before the answer: the recording the start asks for is made here.
        const QByteArray command = r.command();
        // A start with a channel count that is missing or outside 1 to 8 is answered 400. A valid
        // one gets a new WAV with that many channels, made before the device answers the start.
        if (command.startsWith(fake::FakeRecordDevice::FileStartCommand)) {
            bool ok = false;
            const int channels = lastField(command, &ok);
            const bool recordable = ok && channels >= 1 && channels <= MaxRecordChannels;
            recorder.setFileStartStatus(recordable ? 200 : 400);
            if (recordable)
                recorder.setRecordedContent(wavFile(quint32(channels)));
        }
        // The request list is cleared after every request, so it does not grow during a long run.
        device.clearRequests();
    });
    // Without these handlers, SIGINT ends the process at once and the temporary PKI folder is not
    // removed.
    if (!quitOnSignals(app))
        err << "warning: cannot catch SIGINT/SIGTERM; a temporary PKI stays behind" << Qt::endl;

    out << "Fake device on " << address.toString() << ": http port 80, https port 443, mcu port "
        << fake::FakeMcuPort::Port << ", record port " << fake::FakeRecordPort::Port << Qt::endl
        << "system log: " << (syslog ? "scrambled under the --syslog-key letters" : "none (no --syslog-key)")
        << Qt::endl
        << "For HTTPS, name these files in the tool's setting.ini:" << Qt::endl
        << "    [ssl]" << Qt::endl
        << "    client0Cert=" << pki.clientCert[0] << Qt::endl
        << "    client0Key=" << pki.clientKey[0] << Qt::endl
        << "    client1Cert=" << pki.clientCert[1] << Qt::endl
        << "    client1Key=" << pki.clientKey[1] << Qt::endl
        << "    deviceCaFile=" << pki.caCert << Qt::endl;
    if (!parser.isSet(pkiOption))
        out << "(temporary files, removed at exit; use --pki-dir to keep them)" << Qt::endl;
    // The event loop serves every port until quit(), and its exit code becomes the program's.
    return app.exec();
}
