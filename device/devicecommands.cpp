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

QString recordFileStart(const QString &path, const QString &maxLength, const QString &channelCount)
{
    return QLatin1String("recordFileStart:") + path + QLatin1Char(':') + maxLength + QLatin1Char(':') + channelCount;
}

QString factoryCxdish(const QByteArray &hexLine)
{
    return QLatin1String("factory_cxdish:") + QString::fromLatin1(hexLine);
}

} // namespace DeviceCommand
