#ifndef FAKERECORDPORT_H
#define FAKERECORDPORT_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include "fakestreamport.h"

namespace fake {

// The PCM the fake device streams: a pure function of the byte offset, one
// triangle wave per channel with a step of its own, little-endian samples
// of bits / 8 bytes (at least one) whose two top bytes carry the wave.
struct PcmFormat
{
    quint32 bits = 16;
    quint32 channels = 2;

    int sampleBytes() const { return bits >= 8 ? int(bits / 8) : 1; }
    int frameBytes() const { return sampleBytes() * int(channels > 0 ? channels : 1); }
};
void generatePcm(quint64 offset, char *out, qsizetype size, const PcmFormat &format);
QByteArray generatePcm(quint64 offset, qsizetype size, const PcmFormat &format);

// The device's record server on <address>:7513. Listens while told to
// (FakeRecordDevice does that on "startRecordServer:2"), serves one peer at
// a time, answers the parameter request with a scripted report and, after
// the peer's parameter choice, streams numbered audio packets as scripted.
// Its framing is written out here on its own so that it checks the tool's
// codec instead of sharing it.
class FakeRecordPort : public FakeStreamPort
{
    Q_OBJECT

public:
    static constexpr quint16 Port = 7513;
    static constexpr quint32 Magic = 0x12345678;

    struct Frame
    {
        quint32 type = 0;
        quint32 value = 0;
        QByteArray payload;
    };

    // What happens after the parameter choice arrives.
    struct Script
    {
        enum End { SendClose, ClosePeer, Nothing };
        // Payload of the type-4 report; any length, so short ones can be tried.
        QByteArray parameterReport = words({16000, 16, 2, 48000, 16, 8});
        bool reportParameters = true;
        quint64 audioBytes = 0;             // PCM bytes, in the format the peer chose
        QByteArray rawBytes;                // written as they are ahead of the audio, e.g. a hostile stream
        QList<int> packetSizes {5760};      // payload sizes, cycled
        int window = 0;                     // unacknowledged packets allowed; 0: unpaced
        int pingEvery = 0;                  // a type-8 notice after every N packets
        quint32 firstPacketValue = 1;       // packets are numbered from here
        // False: nothing more is read after the parameter choice, so that
        // the peer's acknowledgements back up into its own buffers.
        bool keepReading = true;
        End end = SendClose;
    };

    explicit FakeRecordPort(const QHostAddress &address, QObject *parent = nullptr);

    // Listening
    bool listen(QString *error = nullptr);
    // Stops listening and closes the current peer, as the device's stop does.
    void stopListening();

    // Codec of its own
    static quint32 checksum(const QByteArray &payload);
    static QByteArray words(const QList<quint32> &values);
    static QByteArray frame(quint32 type, quint32 value, const QByteArray &payload);
    // A frame with the given length and checksum fields, e.g. to corrupt it.
    static QByteArray frame(quint32 type, quint32 value, const QByteArray &payload, quint32 lengthField,
                            quint32 checksumField);

    // Script
    void setScript(const Script &script) { m_script = script; }
    Script script() const { return m_script; }
    // The format the peer's last choice asks for (pre set: min(mask bits, pre channels)).
    PcmFormat chosenFormat() const { return m_format; }

    // Record
    // Kept frames; off for long runs, which only count.
    void setKeepFrames(bool keep) { m_keepFrames = keep; }
    QList<Frame> receivedFrames() const { return m_frames; }
    QList<Frame> receivedFrames(quint32 type) const;
    quint64 packetsSent() const { return m_packetsSent; }
    quint64 audioBytesSent() const { return m_audioSent; }
    quint64 acknowledged() const { return m_acks; }
    // The close of the peer that followed our type 7.
    bool peerClosedAfterEnd() const { return m_peerClosedAfterEnd; }
    bool streamFinished() const { return m_finished; }

signals:
    void framesReceived();
    void streamEnded();

private:
    void peerAccepted(QTcpSocket *socket) override;
    void readPeer() override;
    void peerDisconnected() override;
    void handleFrame(const Frame &frame);
    void pump();
    void endStream();

    Script m_script;
    PcmFormat m_format;

    // Stream state of the current peer
    bool m_streaming = false;
    bool m_finished = false;
    bool m_sentClose = false;
    bool m_peerClosedAfterEnd = false;
    bool m_deaf = false;
    quint64 m_audioSent = 0;
    quint64 m_packetsSent = 0;
    quint64 m_acks = 0;
    int m_nextSize = 0;

    // Receiving
    QByteArray m_inbox;
    bool m_keepFrames = true;
    QList<Frame> m_frames;
};

} // namespace fake

#endif // FAKERECORDPORT_H
