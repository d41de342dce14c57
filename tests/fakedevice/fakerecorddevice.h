#ifndef FAKERECORDDEVICE_H
#define FAKERECORDDEVICE_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "fakedevice.h"

namespace fake {

class FakeRecordPort;

// The recording side of a FakeDevice: the record server commands, which
// open and close the FakeRecordPort; recording into a file of the device,
// whose result then appears under /data/; and the audio processor's
// "factory_cxdish" lines, decoded from their hex text.
class FakeRecordDevice : public QObject
{
    Q_OBJECT

public:
    // Wire names
    static constexpr char StartServerCommand[] = "startRecordServer";
    static constexpr char StopServerCommand[] = "stopRecordServer";
    static constexpr char FileStartCommand[] = "recordFileStart:";
    static constexpr char FileStopCommand[] = "recordFileStop";
    static constexpr char CxdishCommand[] = "factory_cxdish:";
    static constexpr char WavFile[] = "capture.wav";
    static constexpr char PcmFile[] = "hobot_pre.pcm";
    static constexpr char SelectionWord[] = "0xD308632C";     // first word of the channel selection
    static constexpr char ValueWord[] = "0xD3086331";         // first word of the second form

    enum StartMode {
        Listen,             // 200, then the port listens
        Refuse,             // 500, not listening
        AnswerOnly,         // 200, but nobody listens
        ListenStalled       // 200, listening with every handshake left unanswered
    };
    enum FileOutcome {
        FileReady,          // the files are served whole after a stop
        FileMissing,        // 404
        FileCutShort,       // the connection closes halfway through the body
        FileDripping        // the body a few hundred bytes every half second
    };

    FakeRecordDevice(FakeDevice *device, FakeRecordPort *port, QObject *parent = nullptr);

    // Record server
    void setStartMode(StartMode mode) { m_startMode = mode; }
    QList<QByteArray> serverCommands() const { return m_serverCommands; }   // full texts, in order

    // Recording into a device file
    void setFileStartStatus(int status) { m_fileStartStatus = status; }
    void setFileStopStatus(int status) { m_fileStopStatus = status; }
    void setFileOutcome(FileOutcome outcome) { m_fileOutcome = outcome; }
    void setRecordedContent(const QByteArray &content) { m_content = content; }
    QByteArray recordedContent() const { return m_content; }
    QStringList fileStartArguments() const { return m_fileStarts; }   // text after "recordFileStart:"
    int fileStops() const { return m_fileStops; }
    // Downloads of WavFile or PcmFile, by name.
    QList<QByteArray> fetches() const { return m_fetches; }

    // Audio processor
    void setSelectionStatus(int status) { m_selectionStatus = status; }
    void setValueStatus(int status) { m_valueStatus = status; }
    QStringList cxdishLines() const { return m_cxdishLines; }   // decoded text of each command
    QList<QByteArray> cxdishHex() const { return m_cxdishHex; }

private:
    void install();

    FakeDevice *m_device;
    FakeRecordPort *m_port;
    StartMode m_startMode = Listen;
    QList<QByteArray> m_serverCommands;

    int m_fileStartStatus = 200;
    int m_fileStopStatus = 200;
    FileOutcome m_fileOutcome = FileReady;
    QByteArray m_content;
    bool m_fileAvailable = false;
    QStringList m_fileStarts;
    int m_fileStops = 0;
    QList<QByteArray> m_fetches;

    int m_selectionStatus = 200;
    int m_valueStatus = 200;
    QStringList m_cxdishLines;
    QList<QByteArray> m_cxdishHex;
};

} // namespace fake

#endif // FAKERECORDDEVICE_H
