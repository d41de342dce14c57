/*
 * Serves the device's system-log feature on a FakeDevice. install() registers one handler for the
 * prepare command and one for the log path; both hold a QPointer, so they answer 404 once this
 * object is gone. The prepare handler counts calls and marks the log as made only when its
 * scripted status is 200. logReply() then serves the plain log through scramble() or gives the
 * scripted failure. scramble() XORs each BlockBytes block with a keystream from a fresh RC4 state,
 * so the keystream restarts for every block.
 */
#include "fakesyslogdevice.h"

#include <QPointer>

#include <array>
#include <utility>

namespace fake {

namespace {
// RC4 written out here on purpose: the tool's cipher is checked against
// this one, not against itself.
class Rc4
{
public:
    explicit Rc4(const QByteArray &key)
    {
        for (int i = 0; i < 256; ++i)
            m_s[i] = quint8(i);
        quint8 j = 0;
        for (int i = 0; i < 256; ++i) {
            // Key schedule: the key bytes are used in a cycle, and the quint8 arithmetic wraps j
            // modulo 256.
            j = quint8(j + m_s[i] + quint8(key.at(i % key.size())));
            std::swap(m_s[i], m_s[j]);
        }
    }
    // Produces one keystream byte; the state in m_s, m_i and m_j carries over between calls.
    quint8 next()
    {
        m_i = quint8(m_i + 1);
        m_j = quint8(m_j + m_s[m_i]);
        std::swap(m_s[m_i], m_s[m_j]);
        return m_s[quint8(m_s[m_i] + m_s[m_j])];
    }

private:
    std::array<quint8, 256> m_s{};
    quint8 m_i = 0;
    quint8 m_j = 0;
};
}

FakeSyslogDevice::FakeSyslogDevice(FakeDevice *device, const QByteArray &key, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_key(key)
{
    install();
}

QByteArray FakeSyslogDevice::scramble(const QByteArray &plain, const QByteArray &key)
{
    QByteArray out = plain;
    // For 25000 bytes the blocks start at 0, 10240 and 20480, and the last one is 4520 bytes long;
    // XOR makes the function its own inverse.
    for (qsizetype block = 0; block < out.size(); block += BlockBytes) {
        Rc4 rc4(key);
        const qsizetype end = qMin(out.size(), block + BlockBytes);
        for (qsizetype i = block; i < end; ++i)
            out[i] = char(quint8(out.at(i)) ^ rc4.next());
    }
    return out;
}

void FakeSyslogDevice::install()
{
    // The device may outlive this object: a handler left behind answers 404.
    QPointer<FakeSyslogDevice> self(this);
    m_device->setCommandHandler(PrepareCommand, [self](const Request &) {
        if (!self)
            return Reply::withStatus(404, "gone");
        // The call is counted even when the scripted status makes it fail.
        ++self->m_prepares;
        if (self->m_prepareStatus != 200)
            return Reply::withStatus(self->m_prepareStatus, "failed");
        self->m_logMade = true;
        return Reply::ok("OK");
    });
    m_device->setPathHandler(LogPath, [self](const Request &) {
        return self ? self->logReply() : Reply::withStatus(404, "gone");
    });
}

Reply FakeSyslogDevice::logReply()
{
    ++m_fetches;
    // Until a successful prepare, every fetch is a plain 404, whatever m_logReply says.
    if (!m_logMade)
        return Reply::withStatus(404, "not found");
    Reply reply = Reply::ok(scramble(m_plain, m_key));
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    // Missing and Failing discard the scrambled reply built above and return their own error page.
    switch (m_logReply) {
    case LogReply::Present:
        break;
    case LogReply::Missing:
        return Reply::withStatus(404, "<html><body>404 Not Found</body></html>");
    case LogReply::Failing:
        return Reply::withStatus(500, "<html><body>500 Internal Server Error</body></html>");
    case LogReply::CutMidBody:
        reply.mode = Reply::CloseMidBody;
        break;
    }
    return reply;
}

} // namespace fake
