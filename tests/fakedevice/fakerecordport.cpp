/*
 * Runs the fake device's record server on top of FakeStreamPort's single-peer sockets, with a PCM
 * generator and a framing codec of its own. readPeer collects the peer's bytes in m_inbox, cuts
 * them into frames and passes each to handleFrame. A type-8 choice fixes the PCM format and starts
 * the stream. pump then writes audio frames while the write buffer and the acknowledgement window
 * allow, and bytesWritten calls it again to refill. Once the scripted byte count is sent,
 * endStream ends the stream as the script says. peerAccepted resets the per-peer counters, so each
 * connection starts a fresh stream.
 */
#include "fakerecordport.h"

#include <QTcpSocket>
#include <QtEndian>

namespace fake {

namespace {

constexpr int HeaderSize = 20;
constexpr quint32 MaxPayload = 204800;
// Kept in Qt's write buffer ahead of the peer; refilled as it drains.
constexpr qint64 WriteAheadBytes = 512 * 1024;
constexpr int DeafReceiveBufferBytes = 4096;

constexpr quint32 TypeAcknowledge = 2;
constexpr quint32 TypeAudio = 3;
constexpr quint32 TypeParameters = 4;
constexpr quint32 TypeClose = 7;
constexpr quint32 TypeSelect = 8;

// Reads a little-endian 32-bit word; callers make sure four bytes exist at the offset.
quint32 wordAt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Each channel's wave advances by a step of its own per sample frame.
quint32 channelStep(int channel)
{
    // Channel 0 steps by 68 per frame and channel 1 by 135.
    return 67u * quint32(channel + 1) + 1u;
}

} // namespace

void generatePcm(quint64 offset, char *out, qsizetype size, const PcmFormat &format)
{
    const int sampleBytes = format.sampleBytes();
    const int channels = format.channels > 0 ? int(format.channels) : 1;
    const quint64 frameBytes = quint64(sampleBytes) * quint64(channels);
    // Starting mid-frame is allowed. Offset 5 with 16-bit stereo gives frame 1 and within 1, so
    // the first byte written is the high byte of channel 0's sample.
    quint64 frame = offset / frameBytes;
    int within = int(offset % frameBytes);
    while (size > 0) {
        for (int c = within / sampleBytes; c < channels && size > 0; ++c) {
            const quint32 phase = quint32(frame * channelStep(c)) & 0xFFFFu;
            // The 16-bit phase folds into a triangle: phase 0x4000 gives 0x8000 and 0xC000 gives
            // 0x7FFE. Frame 1 of channel 0 has phase 68 and wave 136.
            const quint32 wave = phase < 0x8000u ? phase * 2 : (0xFFFFu - phase) * 2;
            for (int k = within % sampleBytes; k < sampleBytes && size > 0; ++k) {
                char byte = 0;
                // The wave fills the top two bytes, low then high, and lower bytes of wider
                // samples stay zero. With 8-bit samples only the wave's high byte is written.
                if (k == sampleBytes - 1)
                    byte = char(wave >> 8);
                else if (k == sampleBytes - 2)
                    byte = char(wave & 0xFFu);
                *out++ = byte;
                --size;
            }
            // Only the first sample or channel can start partway through; later ones start at
            // their first byte.
            within = 0;
        }
        within = 0;
        ++frame;
    }
}

QByteArray generatePcm(quint64 offset, qsizetype size, const PcmFormat &format)
{
    QByteArray bytes(size, Qt::Uninitialized);
    generatePcm(offset, bytes.data(), size, format);
    return bytes;
}

FakeRecordPort::FakeRecordPort(const QHostAddress &address, QObject *parent)
    : FakeStreamPort(address, Port, parent)
{
}

bool FakeRecordPort::listen(QString *error)
{
    // Returns true at once when already listening, leaving error untouched. Otherwise the
    // short-queue listen's reason goes into error.
    if (isListening())
        return true;
    QString reason;
    if (listenWithShortQueue(&reason))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address().toString()).arg(Port).arg(reason);
    return false;
}

void FakeRecordPort::stopListening()
{
    closeServer();
    closePeer();
}

quint32 FakeRecordPort::checksum(const QByteArray &payload)
{
    QByteArray padded = payload;
    // Sums the payload as little-endian words, zero-padding the tail and wrapping on overflow. A
    // 5-byte payload is padded to 8 and its two words are added.
    while (padded.size() % 4)
        padded.append('\0');
    quint32 sum = 0;
    for (qsizetype at = 0; at < padded.size(); at += 4)
        sum += wordAt(padded, at);
    return sum;
}

QByteArray FakeRecordPort::words(const QList<quint32> &values)
{
    QByteArray bytes;
    for (quint32 value : values)
        bytes += littleEndianWord(value);
    return bytes;
}

QByteArray FakeRecordPort::frame(quint32 type, quint32 value, const QByteArray &payload)
{
    return frame(type, value, payload, quint32(payload.size()), checksum(payload));
}

QByteArray FakeRecordPort::frame(quint32 type, quint32 value, const QByteArray &payload, quint32 lengthField,
                                 quint32 checksumField)
{
    // The header is five little-endian words, 20 bytes, in the order readPeer reads them: magic,
    // length, type, value, checksum.
    return littleEndianWord(Magic) + littleEndianWord(lengthField) + littleEndianWord(type)
        + littleEndianWord(value) + littleEndianWord(checksumField) + payload;
}

QList<FakeRecordPort::Frame> FakeRecordPort::receivedFrames(quint32 type) const
{
    QList<Frame> frames;
    for (const Frame &f : m_frames) {
        if (f.type == type)
            frames.append(f);
    }
    return frames;
}

void FakeRecordPort::peerAccepted(QTcpSocket *socket)
{
    // Every stream counter of the previous peer is cleared, but m_format is not, so the previous
    // format holds until a new choice sets it.
    m_streaming = m_finished = m_sentClose = m_peerClosedAfterEnd = m_deaf = false;
    m_audioSent = m_packetsSent = m_acks = 0;
    m_nextSize = 0;
    m_inbox.clear();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A small window, so that a peer who is not read from backs up soon.
    if (!m_script.keepReading)
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, DeafReceiveBufferBytes);
    connect(socket, &QTcpSocket::bytesWritten, this, &FakeRecordPort::pump);
}

void FakeRecordPort::peerDisconnected()
{
    if (m_sentClose)
        m_peerClosedAfterEnd = true;
    m_streaming = false;
}

void FakeRecordPort::readPeer()
{
    if (m_deaf)
        return;
    m_inbox += peer()->readAll();
    qsizetype at = 0;
    bool any = false;
    // Skips one byte and retries on a wrong magic, a length over MaxPayload or a bad checksum. An
    // incomplete frame waits for more bytes, and consumed bytes are removed only after the loop.
    while (m_inbox.size() - at >= HeaderSize) {
        const quint32 length = wordAt(m_inbox, at + 4);
        if (wordAt(m_inbox, at) != Magic || length > MaxPayload) {
            ++at;
            continue;
        }
        if (m_inbox.size() - at < HeaderSize + qsizetype(length))
            break;
        const QByteArray payload = m_inbox.mid(at + HeaderSize, length);
        if (checksum(payload) != wordAt(m_inbox, at + 16)) {
            ++at;
            continue;
        }
        handleFrame(Frame{wordAt(m_inbox, at + 8), wordAt(m_inbox, at + 12), payload});
        at += HeaderSize + length;
        any = true;
        // Handling a frame may drop the peer, which ends the parse.
        if (!peer())
            break;
    }
    m_inbox.remove(0, at);
    if (any)
        emit framesReceived();
    // Runs even when no whole frame arrived, so a stream held back by the window goes on once
    // acknowledgements have been counted.
    pump();
}

void FakeRecordPort::handleFrame(const Frame &frame)
{
    if (m_keepFrames)
        m_frames.append(frame);
    switch (frame.type) {
    case TypeParameters:
        if (m_script.reportParameters)
            write(this->frame(TypeParameters, 0, m_script.parameterReport));
        break;
    case TypeSelect:
        if (frame.payload.size() >= 16) {
            const QByteArray &report = m_script.parameterReport;
            const auto reported = [&report](int index, quint32 fallback) {
                return report.size() >= (index + 1) * 4 ? wordAt(report, index * 4) : fallback;
            };
            // A non-zero word 1 selects the pre set. With the default report, the pre set with
            // mask 0x0F gives 16 bits and min(4, 8) = 4 channels, and the other set gives 16 bits
            // and 2 channels. A choice shorter than 16 bytes keeps the previous format.
            const bool usePre = wordAt(frame.payload, 4) != 0;
            const quint32 mask = wordAt(frame.payload, 8);
            if (usePre)
                m_format = PcmFormat{reported(4, 16), qMin(quint32(qPopulationCount(mask)), reported(5, 8))};
            else
                m_format = PcmFormat{reported(1, 16), reported(2, 2)};
        }
        if (!m_script.keepReading) {
            m_deaf = true;
            // Qt stops taking bytes from the system once this much is held.
            peer()->setReadBufferSize(1);
        }
        // Only the first choice of a connection starts the stream; the raw bytes go out unframed
        // ahead of the first audio packet.
        if (!m_streaming && !m_finished) {
            m_streaming = true;
            if (!m_script.rawBytes.isEmpty())
                peer()->write(m_script.rawBytes);
            pump();
        }
        break;
    case TypeAcknowledge:
        ++m_acks;
        break;
    default:
        break;
    }
}

void FakeRecordPort::pump()
{
    if (!m_streaming || !hasPeer())
        return;
    const Script &s = m_script;
    while (m_audioSent < s.audioBytes && peer()->bytesToWrite() < WriteAheadBytes) {
        // With a window set, pump stops while that many packets are unacknowledged and waits for a
        // later call.
        if (s.window > 0 && m_packetsSent - m_acks >= quint64(s.window))
            return;
        const int planned = s.packetSizes.isEmpty() ? 5760 : s.packetSizes.at(m_nextSize % s.packetSizes.size());
        ++m_nextSize;
        // The last packet is cut to what remains: 10000 bytes in 5760-byte packets go out as 5760
        // then 4240. Packet values count up from firstPacketValue.
        const qsizetype size = qsizetype(qMin<quint64>(quint64(planned), s.audioBytes - m_audioSent));
        const QByteArray pcm = generatePcm(m_audioSent, size, m_format);
        peer()->write(frame(TypeAudio, s.firstPacketValue + quint32(m_packetsSent), pcm));
        m_audioSent += quint64(size);
        ++m_packetsSent;
        // With pingEvery 3, an empty type-8 frame valued 3 follows packet 3, and one valued 6
        // follows packet 6.
        if (s.pingEvery > 0 && m_packetsSent % quint64(s.pingEvery) == 0)
            peer()->write(frame(TypeSelect, quint32(m_packetsSent), QByteArray()));
    }
    // With audioBytes 0, the stream ends on the first pump after the choice.
    if (m_audioSent >= s.audioBytes)
        endStream();
}

void FakeRecordPort::endStream()
{
    m_streaming = false;
    m_finished = true;
    switch (m_script.end) {
    case Script::SendClose:
        // Marks the close as sent from here, so a later disconnect of the peer counts as
        // peerClosedAfterEnd.
        m_sentClose = true;
        peer()->write(frame(TypeClose, 0, QByteArray()));
        peer()->flush();
        break;
    case Script::ClosePeer:
        peer()->disconnectFromHost();
        break;
    case Script::Nothing:
        peer()->flush();
        break;
    }
    emit streamEnded();
}

} // namespace fake
