/*
 * Fake MCU port that appends every byte from its peer to one record and offers the framing on its
 * own. A frame is a 20-byte header followed by the payload. The header holds the little-endian
 * magic, the payload length, a byte-sum checksum and eight zero bytes. receivedFrames() rescans
 * the whole record on each call.
 */
#include "fakemcuport.h"

#include <QTcpSocket>
#include <QtEndian>

namespace fake {

namespace {

constexpr quint32 McuMagic = 0x20189618;
constexpr int McuHeaderSize = 20;
constexpr int McuMaxPayload = 1004;

} // namespace

FakeMcuPort::FakeMcuPort(const QHostAddress &address, QObject *parent)
    : FakeStreamPort(address, Port, parent)
{
}

bool FakeMcuPort::start(QString *error)
{
    return listenWithShortQueue(error);
}

QByteArray FakeMcuPort::frame(const QByteArray &payload)
{
    return frame(payload, quint32(payload.size()), checksum(payload));
}

QByteArray FakeMcuPort::frame(const QByteArray &payload, quint32 lengthField, quint32 checksumField)
{
    return littleEndianWord(McuMagic) + littleEndianWord(lengthField) + littleEndianWord(checksumField)
        + QByteArray(8, '\0') + payload;
}

// Sums unsigned bytes modulo 2^32; bytes 0x01 and 0xFF give 256.
quint32 FakeMcuPort::checksum(const QByteArray &payload)
{
    quint32 sum = 0;
    for (char c : payload)
        sum += quint8(c);
    return sum;
}

QList<QByteArray> FakeMcuPort::receivedFrames() const
{
    QList<QByteArray> frames;
    qsizetype at = 0;
    // A bad magic, an oversized length or a checksum mismatch advances one byte to resynchronise.
    // A frame still incomplete at the end stops the scan; a later call finds it once more bytes
    // arrive.
    while (received.size() - at >= McuHeaderSize) {
        const char *p = received.constData() + at;
        const quint32 length = qFromLittleEndian<quint32>(p + 4);
        if (qFromLittleEndian<quint32>(p) != McuMagic || length > McuMaxPayload) {
            ++at;
            continue;
        }
        if (received.size() - at < McuHeaderSize + qsizetype(length))
            break;
        const QByteArray payload = received.mid(at + McuHeaderSize, length);
        if (checksum(payload) == qFromLittleEndian<quint32>(p + 8)) {
            frames.append(payload);
            at += McuHeaderSize + length;
        } else {
            ++at;
        }
    }
    return frames;
}

void FakeMcuPort::readPeer()
{
    received += peer()->readAll();
    emit bytesReceived();
}

} // namespace fake
