/*
 * Picks the PC's IPv4 address whose subnet holds the device, taking the first matching entry in
 * list order. A device that is not IPv4 gets an empty string.
 */
#include "localaddress.h"

QString pickLocalAddress(const QHostAddress &device, const QList<QNetworkAddressEntry> &entries)
{
    if (device.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    if (device.isLoopback())
        return QHostAddress(QHostAddress::LocalHost).toString();
    for (const QNetworkAddressEntry &entry : entries) {
        const QHostAddress ip = entry.ip();
        if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip == QHostAddress::AnyIPv4)
            continue;
        // A zero prefix would make every address match, so such entries are skipped.
        if (entry.prefixLength() > 0 && device.isInSubnet(ip, entry.prefixLength()))
            return ip.toString();
    }
    return QString();
}
