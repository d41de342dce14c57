#ifndef FAKEMCUPORT_H
#define FAKEMCUPORT_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include "fakestreamport.h"

namespace fake {

// The device's MCU simulation port on <address>:8899. Serves one peer at a
// time (a newer connection replaces the older one). Its framing is written
// out here on its own so that it checks the tool's codec instead of sharing it.
class FakeMcuPort : public FakeStreamPort
{
    Q_OBJECT

public:
    static constexpr quint16 Port = 8899;

    explicit FakeMcuPort(const QHostAddress &address, QObject *parent = nullptr);

    // Listening
    bool start(QString *error = nullptr);

    // Frames
    static QByteArray frame(const QByteArray &payload);
    // A frame with the given length and checksum fields, e.g. to corrupt it.
    static QByteArray frame(const QByteArray &payload, quint32 lengthField, quint32 checksumField);
    static quint32 checksum(const QByteArray &payload);

    // Record
    QByteArray receivedBytes() const { return received; }
    // Payloads of the well-formed frames received so far, in order.
    QList<QByteArray> receivedFrames() const;

signals:
    void bytesReceived();

private:
    void readPeer() override;

    QByteArray received;
};

} // namespace fake

#endif // FAKEMCUPORT_H
