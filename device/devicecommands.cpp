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

QString wlanConnectAp(const QString &ssid, const QString &channel, const QString &auth, const QString &encry,
                      const QString &pwdHex, const QString &extch)
{
    // Device values may hold "%n" themselves; substituting markers one by one
    // would move the password into another field.
    return QLatin1String("wlanConnectApEx:ssid=") + ssid + QLatin1String(":ch=") + channel
        + QLatin1String(":auth=") + auth + QLatin1String(":encry=") + encry + QLatin1String(":pwd=") + pwdHex
        + QLatin1String(":chext=") + extch;
}

QString customShell(const QString &shellLine)
{
    // The device expects lower-case digits here, unlike the other hex fields.
    return QLatin1String("437573746F6D5368656C6C:") + QString::fromLatin1(shellLine.toLatin1().toHex());
}

QString setPlayerVolume(int volume)
{
    return QLatin1String("setPlayerCmd:vol:") + QString::number(volume);
}

QString playHexPlaylist(const QByteArray &hexUrl)
{
    return QLatin1String("setPlayerCmd:hex_playlist:") + QLatin1String(hexUrl) + QLatin1String(":0");
}

QString recordFileStart(const QString &path, const QString &maxLength, const QString &channelCount)
{
    return QLatin1String("recordFileStart:") + path + QLatin1Char(':') + maxLength + QLatin1Char(':') + channelCount;
}

QString factoryCxdish(const QByteArray &hexLine)
{
    return QLatin1String("factory_cxdish:") + QString::fromLatin1(hexLine);
}

} // namespace DeviceCommand
