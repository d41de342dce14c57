#include "fakerecordport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace fake {

namespace {

constexpr int HeaderSize = 20;
constexpr quint32 MaxPayload = 204800;
constexpr int FillerConnectMs = 2000;
// Kept in Qt's write buffer ahead of the peer; refilled as it drains.
constexpr qint64 WriteAheadBytes = 512 * 1024;

constexpr quint32 TypeAcknowledge = 2;
constexpr quint32 TypeAudio = 3;
constexpr quint32 TypeParameters = 4;
constexpr quint32 TypeClose = 7;
constexpr quint32 TypeSelect = 8;

QByteArray littleEndianWord(quint32 value)
{
    QByteArray word(4, '\0');
    qToLittleEndian<quint32>(value, word.data());
    return word;
}

quint32 wordAt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Each channel's wave advances by a step of its own per sample frame.
quint32 channelStep(int channel)
{
    return 67u * quint32(channel + 1) + 1u;
}

} // namespace

void generatePcm(quint64 offset, char *out, qsizetype size, const PcmFormat &format)
{
    const int sampleBytes = format.sampleBytes();
    const int channels = format.channels > 0 ? int(format.channels) : 1;
    const quint64 frameBytes = quint64(sampleBytes) * quint64(channels);
    quint64 frame = offset / frameBytes;
    int within = int(offset % frameBytes);
    while (size > 0) {
        for (int c = within / sampleBytes; c < channels && size > 0; ++c) {
            const quint32 phase = quint32(frame * channelStep(c)) & 0xFFFFu;
            const quint32 wave = phase < 0x8000u ? phase * 2 : (0xFFFFu - phase) * 2;
            for (int k = within % sampleBytes; k < sampleBytes && size > 0; ++k) {
                char byte = 0;
                if (k == sampleBytes - 1)
                    byte = char(wave >> 8);
                else if (k == sampleBytes - 2)
                    byte = char(wave & 0xFFu);
                *out++ = byte;
                --size;
            }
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
    : QObject(parent)
    , m_address(address)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeRecordPort::acceptPending);
}

FakeRecordPort::~FakeRecordPort()
{
    if (m_peer)
        m_peer->disconnect(this);
}

bool FakeRecordPort::listen(QString *error)
{
    if (m_server->isListening())
        return true;
    // A listen queue of one, so that stallHandshakes() can fill it.
    m_server->setListenBacklogSize(0);
    if (m_server->listen(m_address, Port)) {
        m_server->resumeAccepting();
        return true;
    }
    if (error)
        *error = QStringLiteral("cannot listen on %1:%2: %3").arg(m_address.toString()).arg(Port)
                     .arg(m_server->errorString());
    return false;
}

void FakeRecordPort::stopListening()
{
    m_server->close();
    if (m_filler) {
        m_filler->abort();
        m_filler->deleteLater();
        m_filler = nullptr;
    }
    closePeer();
}

bool FakeRecordPort::isListening() const
{
    return m_server->isListening();
}

bool FakeRecordPort::stallHandshakes(QString *error)
{
    m_server->pauseAccepting();
    delete m_filler;
    m_filler = new QTcpSocket(this);
    m_filler->connectToHost(m_address, Port);
    if (!m_filler->waitForConnected(FillerConnectMs)) {
        if (error)
            *error = m_filler->errorString();
        return false;
    }
    m_fillerPort = m_filler->localPort();
    return true;
}

void FakeRecordPort::resumeHandshakes()
{
    m_server->resumeAccepting();
}

quint32 FakeRecordPort::checksum(const QByteArray &payload)
{
    QByteArray padded = payload;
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

bool FakeRecordPort::hasPeer() const
{
    return m_peer && m_peer->state() == QAbstractSocket::ConnectedState;
}

void FakeRecordPort::write(const QByteArray &bytes)
{
    if (hasPeer()) {
        m_peer->write(bytes);
        m_peer->flush();
    }
}

void FakeRecordPort::writeInPieces(const QList<QByteArray> &pieces, int gapMs)
{
    if (pieces.isEmpty())
        return;
    write(pieces.first());
    const QList<QByteArray> rest = pieces.mid(1);
    if (rest.isEmpty())
        return;
    QTimer::singleShot(gapMs, this, [this, rest, gapMs] { writeInPieces(rest, gapMs); });
}

void FakeRecordPort::closePeer()
{
    if (m_peer)
        m_peer->disconnectFromHost();
}

void FakeRecordPort::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_filler && socket->peerPort() == m_fillerPort) {
            socket->abort();
            socket->deleteLater();
            m_filler->abort();
            m_filler->deleteLater();
            m_filler = nullptr;
            continue;
        }
        if (m_peer) {
            m_peer->disconnect(this);
            m_peer->abort();
            m_peer->deleteLater();
        }
        m_peer = socket;
        ++m_connections;
        m_streaming = m_finished = m_sentClose = m_peerClosedAfterEnd = false;
        m_audioSent = m_packetsSent = m_acks = 0;
        m_nextSize = 0;
        m_inbox.clear();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &FakeRecordPort::readPeer);
        connect(socket, &QTcpSocket::bytesWritten, this, &FakeRecordPort::pump);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            if (socket != m_peer)
                return;
            if (m_sentClose)
                m_peerClosedAfterEnd = true;
            m_streaming = false;
            emit peerClosed();
        });
        emit peerConnected();
    }
}

void FakeRecordPort::readPeer()
{
    if (!m_peer)
        return;
    m_inbox += m_peer->readAll();
    qsizetype at = 0;
    bool any = false;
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
        if (!m_peer)
            break;
    }
    m_inbox.remove(0, at);
    if (any)
        emit framesReceived();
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
            const bool usePre = wordAt(frame.payload, 4) != 0;
            const quint32 mask = wordAt(frame.payload, 8);
            if (usePre)
                m_format = PcmFormat{reported(4, 16), qMin(quint32(qPopulationCount(mask)), reported(5, 8))};
            else
                m_format = PcmFormat{reported(1, 16), reported(2, 2)};
        }
        if (!m_streaming && !m_finished) {
            m_streaming = true;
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
    while (m_audioSent < s.audioBytes && m_peer->bytesToWrite() < WriteAheadBytes) {
        if (s.window > 0 && m_packetsSent - m_acks >= quint64(s.window))
            return;
        const int planned = s.packetSizes.isEmpty() ? 5760 : s.packetSizes.at(m_nextSize % s.packetSizes.size());
        ++m_nextSize;
        const qsizetype size = qsizetype(qMin<quint64>(quint64(planned), s.audioBytes - m_audioSent));
        const QByteArray pcm = generatePcm(m_audioSent, size, m_format);
        m_peer->write(frame(TypeAudio, s.firstPacketValue + quint32(m_packetsSent), pcm));
        m_audioSent += quint64(size);
        ++m_packetsSent;
        if (s.pingEvery > 0 && m_packetsSent % quint64(s.pingEvery) == 0)
            m_peer->write(frame(TypeSelect, quint32(m_packetsSent), QByteArray()));
    }
    if (m_audioSent >= s.audioBytes)
        endStream();
}

void FakeRecordPort::endStream()
{
    m_streaming = false;
    m_finished = true;
    switch (m_script.end) {
    case Script::SendClose:
        m_sentClose = true;
        m_peer->write(frame(TypeClose, 0, QByteArray()));
        m_peer->flush();
        break;
    case Script::ClosePeer:
        m_peer->disconnectFromHost();
        break;
    case Script::Nothing:
        m_peer->flush();
        break;
    }
    emit streamEnded();
}

} // namespace fake
