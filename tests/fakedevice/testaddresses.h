#ifndef TESTADDRESSES_H
#define TESTADDRESSES_H

#include <QHostAddress>
#include <QString>

namespace fake {

// The loopback host N of 127.0.0.N for every program that serves a side of
// a fake device: ctest -j runs the programs side by side, and two of them on
// one address would meet on ports 80, 443 or 8899. Each address stands here
// once; a program never spells one out itself.
//
// 127.0.0.1 is not handed out: it is the tool's own side of a device on
// loopback, and tests/httpserver listen there on free ports only.
enum class TestHost {
    Serve = 2,                  // fakedevice-serve without --address

    // tests/fakedevice and tests/device: 10 to 19
    FakeDevice = 10,            // tst_fakedevice
    HttpCmd = 11,               // tst_httpcmd
    McuClient = 12,             // tst_mcuclient
    FirmwareUpdate = 13,        // tst_firmwareupdate
    AutoTest = 14,              // tst_autotest
    ManufactureTest = 15,       // tst_manufacturetest
    FakePlayer = 16,            // tst_fakeplayer
    PlayerMonitor = 17,         // tst_playermonitor
    RecordClient = 18,          // tst_recordclient
    McuClientOther = 19,        // tst_mcuclient: the other device a client moves to

    // tests/app: 20 to 49
    Connect = 21,               // tst_connect
    OtaPanels = 22,             // tst_otapanels
    ConnectOtherMcu = 24,       // tst_connect: the other device the MCU link follows
    FileServer = 31,            // tst_fileserver
    PlayerPanel = 32,           // tst_playerpanel
    PlayOnDevice = 33,          // tst_playondevice
    StreamRecord = 36,          // tst_streamrecord
    DspPanels = 37,             // tst_dsppanels
    SyslogPanel = 40,           // tst_syslogpanel
    ManufacturePanel = 41,      // tst_manufacturepanel
    WifiPanel = 45,             // tst_wifipanel
    McuPanel = 46,              // tst_mcupanel
    McuFloodBench = 47,         // bench_mcuflood

    // scripts: 50 to 59
    // try_fakedevice (scripts/try-fakedevice.sh, address and port given by
    // tests/fakedevice/CMakeLists.txt); its stand-in for the tool's file
    // server listens on 127.0.0.1:8000 + N, four digits like the README's.
    TryFakeDevice = 50,

    // A new program takes the next free number in its folder's range and
    // names itself after the program; a second address of one program is
    // named after what it stands for. 90 is scripts/bench-httpcmd.sh's default.
};

inline QHostAddress testAddress(TestHost host)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(int(host)));
}

// A port of the program's own for a server of the tool that must listen on
// 127.0.0.1, below the range the system hands out for port 0.
inline quint16 testServerPort(TestHost host)
{
    return quint16(20000 + int(host));
}

} // namespace fake

#endif // TESTADDRESSES_H
