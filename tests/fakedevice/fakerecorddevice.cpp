/*
 * Registers handlers on a FakeDevice that script its recording side. The record-server commands
 * drive a FakeRecordPort. The file commands switch whether a recording can be downloaded, and the
 * two /data/ paths serve that recording. The cxdish command logs each decoded line. Every handler
 * logs what arrived and answers from fields the setters filled, so a test sets its script before
 * the tool sends commands and reads the logs afterwards.
 */
#include "fakerecorddevice.h"

#include <QPointer>

#include "fakerecordport.h"

namespace fake {

FakeRecordDevice::FakeRecordDevice(FakeDevice *device, FakeRecordPort *port, QObject *parent)
    : QObject(parent)
    , m_device(device)
    , m_port(port)
{
    // A recording a person can look at: one second of the default stream format.
    m_content = QByteArray("RIFF") + generatePcm(0, 64000, PcmFormat{});
    install();
}

void FakeRecordDevice::install()
{
    // The device may outlive this object: a handler left behind answers 404.
    QPointer<FakeRecordDevice> self(this);
    // Wraps each handler so it runs on the object through a guarded pointer; once this object is
    // destroyed, the same registered handler answers 404.
    auto handle = [self](std::function<Reply(FakeRecordDevice &, const Request &)> handler) -> Handler {
        return [self, handler](const Request &request) {
            return self ? handler(*self, request) : Reply::withStatus(404, "gone");
        };
    };

    m_device->setCommandHandler(StartServerCommand, handle([](FakeRecordDevice &d, const Request &r) {
        d.m_serverCommands << r.command();
        switch (d.m_startMode) {
        case Refuse:
            return Reply::withStatus(500, "busy");
        case AnswerOnly:
            return Reply::ok("OK");
        case Listen:
        case ListenStalled: {
            QString error;
            // A listen failure becomes a 500 whose body is the port's reason. ListenStalled then
            // also pauses the port behind a filler connection, so the command answers 200 while
            // new handshakes wait.
            if (!d.m_port->listen(&error))
                return Reply::withStatus(500, error.toUtf8());
            if (d.m_startMode == ListenStalled && !d.m_port->stallHandshakes(&error))
                return Reply::withStatus(500, error.toUtf8());
            return Reply::ok("OK");
        }
        }
        return Reply::ok("OK");
    }));
    m_device->setCommandHandler(StopServerCommand, handle([](FakeRecordDevice &d, const Request &r) {
        d.m_serverCommands << r.command();
        d.m_port->stopListening();
        return Reply::ok("OK");
    }));

    m_device->setCommandHandler(FileStartCommand, handle([](FakeRecordDevice &d, const Request &r) {
        // The argument is the percent-decoded text after the command word. Only a 200 answer
        // discards the previous recording, so a refused start leaves an earlier file downloadable.
        d.m_fileStarts << QString::fromUtf8(
            QByteArray::fromPercentEncoding(r.command().mid(int(qstrlen(FileStartCommand)))));
        if (d.m_fileStartStatus == 200)
            d.m_fileAvailable = false;      // a new recording replaces the old file
        return Reply::withStatus(d.m_fileStartStatus, "OK");
    }));
    m_device->setCommandHandler(FileStopCommand, handle([](FakeRecordDevice &d, const Request &) {
        ++d.m_fileStops;
        // Only a successful stop makes the file available, even without a preceding start;
        // FileMissing keeps both paths at 404.
        if (d.m_fileStopStatus == 200)
            d.m_fileAvailable = d.m_fileOutcome != FileMissing;
        return Reply::withStatus(d.m_fileStopStatus, "OK");
    }));
    for (const char *name : {WavFile, PcmFile}) {
        const QByteArray fileName(name);
        m_device->setPathHandler("/data/" + fileName, handle([fileName](FakeRecordDevice &d, const Request &) {
            // Both file names serve the same content. Each request is logged before availability
            // is checked, so a 404 download still counts in fetches().
            d.m_fetches << fileName;
            if (!d.m_fileAvailable)
                return Reply::withStatus(404, "not found");
            Reply reply = Reply::ok(d.m_content);
            if (d.m_fileOutcome == FileCutShort)
                reply.mode = Reply::CloseMidBody;
            else if (d.m_fileOutcome == FileDripping)
                reply = Reply::paced(d.m_content, 410, 500);
            return reply;
        }));
    }

    m_device->setCommandHandler(CxdishCommand, handle([](FakeRecordDevice &d, const Request &r) {
        // The text after the command word is decoded as lenient hex and read as Latin-1. The
        // selection prefix is tested first, and a line matching neither word gets 200.
        const QByteArray hex = r.command().mid(int(qstrlen(CxdishCommand)));
        const QString line = QString::fromLatin1(QByteArray::fromHex(hex));
        d.m_cxdishHex << hex;
        d.m_cxdishLines << line;
        int status = 200;
        if (line.startsWith(QLatin1String(SelectionWord)))
            status = d.m_selectionStatus;
        else if (line.startsWith(QLatin1String(ValueWord)))
            status = d.m_valueStatus;
        return Reply::withStatus(status, "OK");
    }));
}

} // namespace fake
