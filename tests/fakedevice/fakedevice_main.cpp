// fakedevice-serve: the fake device on one loopback address, for trying the
// tool by hand and for benchmarks. Needs root for ports 80 and 443.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "fakedevice.h"
#include "fakerecorddevice.h"
#include "fakerecordport.h"
#include "testaddresses.h"

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that a temporary PKI is removed.
bool quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Plausible answers for the panels a person tries first.
void installDefaults(fake::FakeDevice &device)
{
    device.setCommandReply("getStatusEx", fake::Reply::ok(json({
        {QStringLiteral("project"), QStringLiteral("FAKE_SPEAKER")},
        {QStringLiteral("MAC"), QStringLiteral("02:00:00:00:00:01")},
        {QStringLiteral("firmware"), QStringLiteral("1.0.0")},
        {QStringLiteral("mcu_ver"), QStringLiteral("7")},
        {QStringLiteral("hardware"), QStringLiteral("FAKE-HW-1")},
        {QStringLiteral("dsp_ver"), QStringLiteral("3")},
        {QStringLiteral("NewVer"), QStringLiteral("0")},
        {QStringLiteral("mcu_ver_new"), QStringLiteral("0")},
        {QStringLiteral("dsp_ver_new"), QStringLiteral("0")},
    })));
    device.setCommandReply("getDebugInfo", fake::Reply::ok(json({
        {QStringLiteral("uptime"), 4242},
        {QStringLiteral("free_memory"), 1048576},
        {QStringLiteral("wifi_state"), QStringLiteral("connected")},
    })));
    auto ap = [](const char *ssidHex, int rssi, const char *bssid, int channel, const char *auth, const char *encry) {
        return QJsonObject{{QStringLiteral("ssid"), QString::fromLatin1(ssidHex)},
                           {QStringLiteral("rssi"), QString::number(rssi)},
                           {QStringLiteral("bssid"), QString::fromLatin1(bssid)},
                           {QStringLiteral("channel"), QString::number(channel)},
                           {QStringLiteral("auth"), QString::fromLatin1(auth)},
                           {QStringLiteral("encry"), QString::fromLatin1(encry)},
                           {QStringLiteral("extch"), QStringLiteral("0")}};
    };
    device.setCommandReply("wlanGetApListEx", fake::Reply::ok(json({
        {QStringLiteral("res"), QStringLiteral("2")},
        {QStringLiteral("aplist"), QJsonArray{
            ap("46616B654E6574", 80, "02:00:00:00:10:01", 6, "WPA2PSK", "AES"),     // "FakeNet"
            ap("4F70656E436166C3A9", 55, "02:00:00:00:10:02", 11, "OPEN", "NONE"), // "OpenCafé"
        }},
    })));
    device.setCommandReply("wlanConnectApEx:", fake::Reply::ok("OK"));
    // Firmware update by hand: the image is taken and burnt at once.
    device.setCommandReply("NotifyUpgradeType:", fake::Reply::ok("OK"));
    const fake::Reply burnt = fake::Reply::ok(json({{QStringLiteral("status"), 0}, {QStringLiteral("progress"), 100}}));
    device.setCommandReply("getXoRomBurnPrecent", burnt);
    device.setCommandReply("getCxdishPrecent", burnt);
    device.setPathHandler("/goform/getXoKillProcess", [](const fake::Request &) { return fake::Reply::ok({}); });
}

// "a,b,c,..." as 32-bit words; empty when any part is not a number.
QList<quint32> wordList(const QString &text)
{
    QList<quint32> words;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        words << part.trimmed().toUInt(&ok);
        if (!ok)
            return {};
    }
    return words;
}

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
        "Serves a fake device on a loopback address: HTTP 80, HTTPS 443 (root needed) and, once started, "
        "the record stream on 7513."));
    parser.addHelpOption();
    const QString defaultAddress = fake::testAddress(fake::TestHost::Serve).toString();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Loopback address to serve on (default %1).")
                                               .arg(defaultAddress),
                                           QStringLiteral("ip"), defaultAddress);
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                        QStringLiteral("Folder whose files are served at /data/<name>."),
                                        QStringLiteral("dir"));
    const QCommandLineOption pkiOption(QStringLiteral("pki-dir"),
                                       QStringLiteral("Folder for the throwaway CA, server and client certificates; "
                                                      "kept and reused. Default: a temporary folder."),
                                       QStringLiteral("dir"));
    const QCommandLineOption policyOption(QStringLiteral("accept"),
                                          QStringLiteral("HTTPS client certificate sets answered: any, set0, set1 "
                                                         "or none (default any)."),
                                          QStringLiteral("policy"), QStringLiteral("any"));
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
    parser.addOptions({addressOption, dataOption, pkiOption, policyOption, recordBytesOption, recordPacketOption,
                       recordWindowOption, recordReportOption});
    parser.process(app);

    const QHostAddress address(parser.value(addressOption));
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

    fake::FakeRecordPort::Script script;
    bool bytesOk = false, packetOk = false, windowOk = false;
    script.audioBytes = parser.value(recordBytesOption).toULongLong(&bytesOk);
    script.packetSizes = {parser.value(recordPacketOption).toInt(&packetOk)};
    script.window = parser.value(recordWindowOption).toInt(&windowOk);
    const QList<quint32> report = wordList(parser.value(recordReportOption));
    if (!bytesOk || !packetOk || !windowOk || script.packetSizes.first() <= 0 || script.packetSizes.first() > 204800
        || script.window < 0 || report.isEmpty()) {
        err << "--record-bytes, --record-packet (1 to 204800), --record-window and --record-report need numbers"
            << Qt::endl;
        return 2;
    }
    script.parameterReport = fake::FakeRecordPort::words(report);
    script.end = fake::FakeRecordPort::Script::SendClose;

    QTemporaryDir temporaryPki;
    const QString pkiDir = parser.isSet(pkiOption) ? parser.value(pkiOption) : temporaryPki.path();
    fake::TestPki pki;
    QString error;
    if (pkiDir.isEmpty() || !pki.generate(pkiDir, &error)) {
        err << "cannot make the test PKI: " << error << Qt::endl;
        return 1;
    }

    fake::FakeDevice device(address);
    installDefaults(device);
    device.setHttpsCertPolicy(policy);
    if (parser.isSet(dataOption))
        device.setDataDirectory(parser.value(dataOption));
    if (!device.start(&pki, &error)) {
        err << error << Qt::endl;
        return 1;
    }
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
        device.clearRequests();
    });
    if (!quitOnSignals(app))
        err << "warning: cannot catch SIGINT/SIGTERM; a temporary PKI stays behind" << Qt::endl;

    out << "Fake device on " << address.toString() << ": http port 80, https port 443, record port 7513" << Qt::endl
        << "For HTTPS, name these files in the tool's setting.ini:" << Qt::endl
        << "    [ssl]" << Qt::endl
        << "    client0Cert=" << pki.clientCert[0] << Qt::endl
        << "    client0Key=" << pki.clientKey[0] << Qt::endl
        << "    client1Cert=" << pki.clientCert[1] << Qt::endl
        << "    client1Key=" << pki.clientKey[1] << Qt::endl
        << "    deviceCaFile=" << pki.caCert << Qt::endl;
    if (!parser.isSet(pkiOption))
        out << "(temporary files, removed at exit; use --pki-dir to keep them)" << Qt::endl;
    return app.exec();
}
