#ifndef FAKEUPDATEDEVICE_H
#define FAKEUPDATEDEVICE_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "fakedevice.h"

namespace fake {

// The firmware and OTA side of a FakeDevice: the image announcement, the
// kill-process request, the versions an uploaded image brings, scripted
// burn progress, the status with its version fields, the OTA server and
// what the server offers, the remote update start and the silent-update
// settings. A later setCommandReply/setPathHandler on the device overrides
// any of these for one test.
class FakeUpdateDevice : public QObject
{
    Q_OBJECT

public:
    struct Versions
    {
        QString firmware;
        QString mcu;
        QString dsp;
    };

    // Wire names
    static constexpr char AnnounceCommand[] = "NotifyUpgradeType:";
    static constexpr char KillProcessPath[] = "/goform/getXoKillProcess";
    static constexpr char UploadPath[] = "/cgi-bin/upload.cgi";
    static constexpr char RomProgressCommand[] = "getXoRomBurnPrecent";
    static constexpr char DishProgressCommand[] = "getCxdishPrecent";
    static constexpr char StatusCommand[] = "getStatusEx";
    static constexpr char GetServerCommand[] = "GetUpdateServer";
    static constexpr char SetServerCommand[] = "SetUpdateServer:";
    static constexpr char RemoteUpdateCommand[] = "getXoRemoteUpdateStart";
    static constexpr char SilenceTimeCommand[] = "setXoRemoteSilenceUpdateTime:";
    static constexpr char SilenceWaitIdleCommand[] = "setXoRemoteSilenceUpdateWaitIdle:";
    static constexpr char SilenceDelayCommand[] = "setXoRemoteSilenceUpdateDelay:";

    explicit FakeUpdateDevice(FakeDevice *device, QObject *parent = nullptr);

    // Versions: what the device runs, what an image brings once uploaded,
    // and what the OTA server offers while the device uses that server.
    void setVersions(const Versions &versions) { m_versions = versions; }
    Versions versions() const { return m_versions; }
    void setImageVersions(const QByteArray &imageName, const Versions &versions);
    void setOnlineOffer(const QString &server, const Versions &offer);
    void setUpdateServer(const QString &server) { m_server = server; }
    QString updateServer() const { return m_server; }

    // Burn progress. Each upload restarts the sequence of the command it
    // names, the remote update start restarts the online one; the last
    // reply of a sequence repeats. An empty sequence answers 100 %.
    void setBurnSequence(const QByteArray &command, const QList<Reply> &replies);
    void setOnlineBurnSequence(const QList<Reply> &replies);
    static Reply progress(int percent, int status = 0);

    // What happened
    QStringList announcements() const { return m_announcements; }
    int killRequests() const { return m_killRequests; }
    QList<QByteArray> uploadNames() const { return m_uploadNames; }
    int remoteUpdateStarts() const { return m_remoteStarts; }
    int progressPolls(const QByteArray &command) const { return m_polls.value(command); }
    QString silenceSetting(const QByteArray &command) const { return m_silence.value(command); }

private:
    struct Sequence
    {
        QList<Reply> replies;
        int next = 0;
    };

    void install();
    void onRequest(const Request &request);
    Reply statusReply() const;
    Reply progressReply(const QByteArray &command);
    QString offered(const QString &offer, const QString &current) const;
    static void apply(Versions &target, const Versions &changes);

    FakeDevice *m_device;
    Versions m_versions;
    QHash<QByteArray, Versions> m_imageVersions;
    QString m_offerServer;
    Versions m_offer;
    QString m_server;
    bool m_onlineBurn = false;
    QHash<QByteArray, Sequence> m_local;
    Sequence m_online;

    QStringList m_announcements;
    int m_killRequests = 0;
    QList<QByteArray> m_uploadNames;
    int m_remoteStarts = 0;
    QHash<QByteArray, int> m_polls;
    QHash<QByteArray, QString> m_silence;
};

} // namespace fake

#endif // FAKEUPDATEDEVICE_H
