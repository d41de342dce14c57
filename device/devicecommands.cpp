#include "devicecommands.h"

namespace DeviceCommand {

// Fields are appended, never substituted: a field holding "%1" stays as typed.
QString notifyUpgradeType(const QString &imageName)
{
    return QLatin1String("NotifyUpgradeType:") + imageName;
}

QString setUpdateServer(const QString &server)
{
    return QLatin1String("SetUpdateServer:") + server;
}

QString setSilenceUpdateTime(const QString &value)
{
    return QLatin1String("setXoRemoteSilenceUpdateTime:") + value;
}

QString setSilenceUpdateWaitIdle(const QString &value)
{
    return QLatin1String("setXoRemoteSilenceUpdateWaitIdle:") + value;
}

QString setSilenceUpdateDelay(const QString &value)
{
    return QLatin1String("setXoRemoteSilenceUpdateDelay:") + value;
}

QString setPlayerVolume(int volume)
{
    return QLatin1String("setPlayerCmd:vol:") + QString::number(volume);
}

QString playHexPlaylist(const QByteArray &hexUrl)
{
    return QLatin1String("setPlayerCmd:hex_playlist:") + QLatin1String(hexUrl) + QLatin1String(":0");
}

} // namespace DeviceCommand
