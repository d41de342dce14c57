#ifndef WIFILIST_H
#define WIFILIST_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The access points of a "wlanGetApListEx" reply and the join command built
// from one of them.
constexpr int WifiListMaxRows = 32;

// The "aplist" entries in the device's order, at most WifiListMaxRows; an
// element that is not an object gives an empty entry. A body that is not JSON
// or has no "aplist" array gives none.
QList<QVariantMap> parseApList(const QByteArray &body);

// One value of an entry as text, numbers too; empty when missing.
QString apText(const QVariantMap &entry, const QString &key);

// The hexadecimal SSID as shown: its bytes up to the first zero byte, as
// UTF-8 when they are valid UTF-8, else one character per byte.
QString decodeSsid(const QString &hexSsid);

// Only an "auth" of exactly "OPEN" joins without a password.
bool isOpenNetwork(const QVariantMap &entry);

// Upper-case hex of the password's Latin-1 bytes; nothing when a character
// has no Latin-1 byte.
std::optional<QString> wifiPasswordHex(const QString &password);

// The first of the entry's keys the join sends back ("ssid", "channel",
// "auth", "encry", "extch") whose value holds ":" or "&" (the device splits
// its command there) or a control character; empty when there is none.
QString refusedJoinKey(const QVariantMap &entry);

// The join command for an entry, its SSID sent back exactly as received;
// nothing when refusedJoinKey names a key.
std::optional<QString> wifiJoinCommand(const QVariantMap &entry, const QString &pwdHex);

#endif // WIFILIST_H
