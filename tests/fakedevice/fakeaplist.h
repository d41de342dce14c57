#ifndef FAKEAPLIST_H
#define FAKEAPLIST_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace fake {

// Replies of the device's "wlanGetApListEx" scan.
namespace aplist {

inline constexpr char Command[] = "wlanGetApListEx";

// The SSID bytes as the device reports them: upper-case hex.
QByteArray ssidHex(const QByteArray &ssid);

// Access point i of a scan: SSID "AP<i>", rssi "-<40+i>", bssid
// "02:00:00:00:00:<i in hex>", channel "<1 + i % 13>", WPA2PSK/AES, extch "0".
QJsonObject entry(int i);

// {"aplist":[...]} of these entries, or of `count` entries made by entry().
QByteArray reply(const QList<QJsonObject> &entries);
QByteArray reply(int count);

} // namespace aplist
} // namespace fake

#endif // FAKEAPLIST_H
