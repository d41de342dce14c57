/*
 * Builds the JSON text a device sends back for its access point scan. entry() makes one access
 * point whose fields all vary with its index. reply() wraps a list of such objects, or `count`
 * generated ones, in a compact {"aplist":[...]} document. Every value, numbers included, is a JSON
 * string, as in the device's own replies.
 */
#include "fakeaplist.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fake {
namespace aplist {

QByteArray ssidHex(const QByteArray &ssid)
{
    return ssid.toHex().toUpper();
}

QJsonObject entry(int i)
{
    QJsonObject ap;
    // Example for i = 3: the SSID is the hex of the ASCII bytes "AP3", rssi is "-43", the bssid
    // ends in "03" and channel is "4". For i = 12 the bssid ends in lower-case "0c". At i = 13 the
    // channel wraps back to 1. Indexes above 255 give three hex digits.
    ap.insert(QStringLiteral("ssid"), QString::fromLatin1(ssidHex("AP" + QByteArray::number(i))));
    ap.insert(QStringLiteral("rssi"), QString::number(-40 - i));
    ap.insert(QStringLiteral("bssid"), QStringLiteral("02:00:00:00:00:%1").arg(i, 2, 16, QLatin1Char('0')));
    ap.insert(QStringLiteral("channel"), QString::number(1 + i % 13));
    ap.insert(QStringLiteral("auth"), QStringLiteral("WPA2PSK"));
    ap.insert(QStringLiteral("encry"), QStringLiteral("AES"));
    ap.insert(QStringLiteral("extch"), QStringLiteral("0"));
    return ap;
}

QByteArray reply(const QList<QJsonObject> &entries)
{
    QJsonArray list;
    for (const QJsonObject &ap : entries)
        list.append(ap);
    QJsonObject top;
    top.insert(QStringLiteral("aplist"), list);
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

QByteArray reply(int count)
{
    // A count of zero or less gives {"aplist":[]}.
    QList<QJsonObject> entries;
    for (int i = 0; i < count; ++i)
        entries << entry(i);
    return reply(entries);
}

} // namespace aplist
} // namespace fake
