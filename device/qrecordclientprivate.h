#ifndef QRECORDCLIENTPRIVATE_H
#define QRECORDCLIENTPRIVATE_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>

#include "recordframe.h"
#include "reportthrottle.h"

class QTcpSocket;
class QThread;
class QTimer;

// State of a QRecordClient; its parent is the client, which acts on it.
class QRecordClientPrivate : public QObject
{
    Q_OBJECT

public:
    explicit QRecordClientPrivate(QObject *parent = nullptr);
    ~QRecordClientPrivate() override;

    // Connection
    QTcpSocket *socket = nullptr;           // no parent; deleted here
    bool connected = false;
    bool closeRequested = false;            // close() was called: no more parsing or connecting
    QTimer *connectTimer = nullptr;
    QTimer *closeTimer = nullptr;           // a close the peer does not let finish is aborted

    // Receiving
    recordframe::Decoder decoder;
    bool parseQueued = false;               // a pass for what is left is queued
    ReportThrottle badLengthReports;
    ReportThrottle badChecksumReports;

    // Audio format last reported by the device
    quint32 rate = 16000;
    quint32 bits = 16;
    quint32 channels = 2;
    quint32 preRate = 48000;
    quint32 preBits = 16;
    quint32 preChannels = 8;

    // Audio collected since the last readAll(); guarded by audioLock
    QByteArray audio;
    QMutex audioLock;

    // Start and stop commands still running
    QList<QThread *> commandThreads;
    bool stopOwed = false;                  // the start went out, the stop not yet
    bool releaseRequested = false;
};

#endif // QRECORDCLIENTPRIVATE_H
