#ifndef FAKESYSLOGDEVICE_H
#define FAKESYSLOGDEVICE_H

#include <QByteArray>
#include <QObject>

#include "fakedevice.h"

namespace fake {

// The system-log side of a FakeDevice: "getsyslog" makes /data/sys.log, the
// plain log scrambled under the device's log key by an RC4 of this side's
// own (RC4 restarted at every 10240-byte block). Before "getsyslog" there
// is no log file.
class FakeSyslogDevice : public QObject
{
    Q_OBJECT

public:
    // What a fetch of the made log gets.
    enum class LogReply {
        Present,        // the scrambled log
        Missing,        // 404
        Failing,        // 500
        CutMidBody      // Content-Length announced, half the body, then closed
    };

    // Wire names
    static constexpr char PrepareCommand[] = "getsyslog";
    static constexpr char LogPath[] = "/data/sys.log";
    static constexpr int BlockBytes = 10240;

    // `key` is all the key bytes (the test's 14 letters and two zero bytes).
    FakeSyslogDevice(FakeDevice *device, const QByteArray &key, QObject *parent = nullptr);

    // Script
    void setPlainLog(const QByteArray &text) { m_plain = text; }
    void setLogReply(LogReply reply) { m_logReply = reply; }
    void setPrepareStatus(int status) { m_prepareStatus = status; }     // e.g. 500: "getsyslog" fails

    // What happened
    int prepareRequests() const { return m_prepares; }
    int logFetches() const { return m_fetches; }

    // The device's scrambling, for logs a test keeps on the PC.
    static QByteArray scramble(const QByteArray &plain, const QByteArray &key);

private:
    void install();
    Reply logReply();

    FakeDevice *m_device;
    QByteArray m_key;
    QByteArray m_plain;
    LogReply m_logReply = LogReply::Present;
    int m_prepareStatus = 200;
    bool m_logMade = false;
    int m_prepares = 0;
    int m_fetches = 0;
};

} // namespace fake

#endif // FAKESYSLOGDEVICE_H
