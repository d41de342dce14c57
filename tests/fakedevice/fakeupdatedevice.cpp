/*
 * Plays the device's firmware-update side on a FakeDevice. install() registers command and path
 * handlers, each wrapped to answer 404 once this object is gone. onRequest() watches every request
 * the device receives for uploads. An upload records the part's file name, applies that image's
 * versions, leaves online-burn mode and rewinds the local progress sequences. The remote-update
 * start switches ROM progress to the online sequence and, if the device uses the offering server,
 * takes the offered versions. statusReply() reports the current versions and, while that server is
 * in use, what it offers.
 */
#include "fakeupdatedevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace fake {

namespace {
// The value the status fields carry when no newer version is offered.
const char NoOffer[] = "0";

QString commandValue(const Request &request, const char *prefix)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(request.command().mid(int(qstrlen(prefix)))));
}

// The file name of the multipart part, as the device's upload handler sees it.
QByteArray uploadFileName(const QByteArray &body)
{
    // Takes the first filename=" in the raw body and returns the bytes up to the next quote; it
    // returns empty when there is none or the quote never closes.
    static const QByteArray key("filename=\"");
    const qsizetype start = body.indexOf(key);
    if (start < 0)
        return QByteArray();
    const qsizetype end = body.indexOf('"', start + key.size());
    return end < 0 ? QByteArray() : body.mid(start + key.size(), end - start - key.size());
}
}

FakeUpdateDevice::FakeUpdateDevice(FakeDevice *device, QObject *parent)
    : QObject(parent)
    , m_device(device)
{
    install();
    connect(device, &FakeDevice::requestReceived, this, &FakeUpdateDevice::onRequest);
}

void FakeUpdateDevice::setImageVersions(const QByteArray &imageName, const Versions &versions)
{
    m_imageVersions.insert(imageName, versions);
}

void FakeUpdateDevice::setOnlineOffer(const QString &server, const Versions &offer)
{
    m_offerServer = server;
    m_offer = offer;
}

void FakeUpdateDevice::setBurnSequence(const QByteArray &command, const QList<Reply> &replies)
{
    // Replaces any earlier sequence for that command and starts it from its first reply.
    m_local[command] = Sequence{replies, 0};
}

void FakeUpdateDevice::setOnlineBurnSequence(const QList<Reply> &replies)
{
    m_online = Sequence{replies, 0};
}

Reply FakeUpdateDevice::progress(int percent, int status)
{
    QJsonObject object;
    object.insert(QStringLiteral("status"), status);
    object.insert(QStringLiteral("progress"), percent);
    return Reply::ok(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void FakeUpdateDevice::install()
{
    // The device may outlive this object: a handler left behind answers 404.
    QPointer<FakeUpdateDevice> self(this);
    // Wraps a handler that takes the object by reference into a device Handler that checks the
    // QPointer on every call.
    auto handle = [self](std::function<Reply(FakeUpdateDevice &, const Request &)> handler) -> Handler {
        return [self, handler](const Request &request) {
            return self ? handler(*self, request) : Reply::withStatus(404, "gone");
        };
    };
    const Reply ok = Reply::ok("OK");
    m_device->setCommandHandler(AnnounceCommand, handle([ok](FakeUpdateDevice &d, const Request &request) {
        d.m_announcements << commandValue(request, AnnounceCommand);
        return ok;
    }));
    m_device->setPathHandler(KillProcessPath, handle([](FakeUpdateDevice &d, const Request &) {
        ++d.m_killRequests;
        return Reply::ok(QByteArray());
    }));
    // Both progress commands share progressReply(), which tells them apart by the captured command
    // name.
    for (const char *command : {RomProgressCommand, DishProgressCommand}) {
        m_device->setCommandHandler(command, handle([command](FakeUpdateDevice &d, const Request &) {
            return d.progressReply(command);
        }));
    }
    m_device->setCommandHandler(StatusCommand,
                                handle([](FakeUpdateDevice &d, const Request &) { return d.statusReply(); }));
    m_device->setCommandHandler(GetServerCommand, handle([](FakeUpdateDevice &d, const Request &) {
        return Reply::ok(d.m_server.toUtf8());
    }));
    m_device->setCommandHandler(SetServerCommand, handle([ok](FakeUpdateDevice &d, const Request &request) {
        d.m_server = commandValue(request, SetServerCommand);
        return ok;
    }));
    m_device->setCommandHandler(RemoteUpdateCommand, handle([ok](FakeUpdateDevice &d, const Request &) {
        ++d.m_remoteStarts;
        d.m_onlineBurn = true;
        // Each remote start rewinds the online sequence, so a second start replays it from the
        // beginning.
        d.m_online.next = 0;
        // The device takes what the server offers; the burn is only shown.
        if (!d.m_offerServer.isEmpty() && d.m_server == d.m_offerServer)
            apply(d.m_versions, d.m_offer);
        return ok;
    }));
    for (const char *command : {SilenceTimeCommand, SilenceWaitIdleCommand, SilenceDelayCommand}) {
        m_device->setCommandHandler(command, handle([command, ok](FakeUpdateDevice &d, const Request &request) {
            d.m_silence.insert(command, commandValue(request, command));
            return ok;
        }));
    }
}

void FakeUpdateDevice::onRequest(const Request &request)
{
    // This is a signal slot, not a handler, so it sees uploads alongside whatever handler answers
    // the path.
    if (request.path() != UploadPath)
        return;
    const QByteArray name = uploadFileName(request.body);
    m_uploadNames << name;
    m_onlineBurn = false;
    // Every local sequence is rewound, not only the one the upload's name relates to.
    for (Sequence &sequence : m_local)
        sequence.next = 0;
    // An unknown name yields empty Versions, which apply() treats as no change.
    apply(m_versions, m_imageVersions.value(name));
}

Reply FakeUpdateDevice::statusReply() const
{
    QJsonObject object;
    object.insert(QStringLiteral("project"), QStringLiteral("fake_project"));
    object.insert(QStringLiteral("MAC"), QStringLiteral("00:11:22:33:44:55"));
    object.insert(QStringLiteral("hardware"), QStringLiteral("fake_hw"));
    object.insert(QStringLiteral("firmware"), m_versions.firmware);
    object.insert(QStringLiteral("mcu_ver"), m_versions.mcu);
    object.insert(QStringLiteral("dsp_ver"), m_versions.dsp);
    // The offer is shown only while the device's server equals the offering server, and not at all
    // if none was set.
    const bool served = !m_offerServer.isEmpty() && m_server == m_offerServer;
    object.insert(QStringLiteral("NewVer"), served ? offered(m_offer.firmware, m_versions.firmware) : NoOffer);
    object.insert(QStringLiteral("mcu_ver_new"), served ? offered(m_offer.mcu, m_versions.mcu) : NoOffer);
    object.insert(QStringLiteral("dsp_ver_new"), served ? offered(m_offer.dsp, m_versions.dsp) : NoOffer);
    return Reply::ok(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Reply FakeUpdateDevice::progressReply(const QByteArray &command)
{
    m_polls[command] += 1;
    // Only the ROM command follows the online sequence during an online burn; the dish command
    // always uses its local one. operator[] creates an empty sequence for an unscripted command,
    // which answers 100.
    Sequence &sequence = (m_onlineBurn && command == RomProgressCommand) ? m_online : m_local[command];
    if (sequence.replies.isEmpty())
        return progress(100);
    // The index sticks at the last reply: with three replies, polls one to five return indexes 0,
    // 1, 2, 2, 2 while next keeps growing.
    const int index = qMin(sequence.next, int(sequence.replies.size()) - 1);
    ++sequence.next;
    return sequence.replies.at(index);
}

// What the server offers against what the device runs: "0" when nothing.
QString FakeUpdateDevice::offered(const QString &offer, const QString &current) const
{
    return offer.isEmpty() || offer == current ? QString::fromLatin1(NoOffer) : offer;
}

// Empty fields keep the target's current value.
void FakeUpdateDevice::apply(Versions &target, const Versions &changes)
{
    if (!changes.firmware.isEmpty())
        target.firmware = changes.firmware;
    if (!changes.mcu.isEmpty())
        target.mcu = changes.mcu;
    if (!changes.dsp.isEmpty())
        target.dsp = changes.dsp;
}

} // namespace fake
