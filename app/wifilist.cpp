/*
 * Turns a device's access-point reply into variant maps and builds the join command from one
 * entry. Values are read by key through apText, the hex SSID is decoded for display and the
 * password is sent as hex. An entry whose echoed values could split the colon-separated command
 * yields no command at all.
 */
#include "wifilist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "devicecommands.h"
#include "hextext.h"
#include "replyfields.h"

QList<QVariantMap> parseApList(const QByteArray &body)
{
    QList<QVariantMap> entries;
    const std::optional<QJsonObject> object = parseReplyObject(body);
    if (!object)
        return entries;
    const QJsonArray list = object->value(QLatin1String("aplist")).toArray();
    // The scan stops after 32 entries however long the reply's array is; the rest are dropped
    // without notice.
    for (qsizetype i = 0; i < list.size() && entries.size() < WifiListMaxRows; ++i)
        entries.append(list.at(i).toObject().toVariantMap());
    return entries;
}

QString apText(const QVariantMap &entry, const QString &key)
{
    return entry.value(key).toString();
}

QString decodeSsid(const QString &hexSsid)
{
    QByteArray bytes;
    fromHexString(hexSsid.toLatin1(), bytes);
    // A zero byte ends the name, so hex 41420043 shows as "AB".
    const qsizetype zero = bytes.indexOf('\0');
    const QByteArray name = zero < 0 ? bytes : bytes.left(zero);
    return name.isValidUtf8() ? QString::fromUtf8(name) : QString::fromLatin1(name);
}

bool isOpenNetwork(const QVariantMap &entry)
{
    return apText(entry, QStringLiteral("auth")) == QLatin1String("OPEN");
}

std::optional<QString> wifiPasswordHex(const QString &password)
{
    // Any character above U+00FF refuses the whole password, because toLatin1 would otherwise
    // replace it with "?" without notice.
    for (const QChar c : password) {
        if (c.unicode() > 0xFF)
            return std::nullopt;
    }
    QByteArray hex;
    toHexString(password.toLatin1(), hex);
    return QString::fromLatin1(hex);
}

namespace {
// The entry's values the join command sends back, in the command's order.
const char *const EchoedKeys[] = {"ssid", "channel", "auth", "encry", "extch"};

bool restructuresCommand(const QString &value)
{
    for (const QChar c : value) {
        if (c == QLatin1Char(':') || c == QLatin1Char('&') || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}
}

QString refusedJoinKey(const QVariantMap &entry)
{
    for (const char *key : EchoedKeys) {
        const QString name = QLatin1String(key);
        if (restructuresCommand(apText(entry, name)))
            return name;
    }
    return QString();
}

std::optional<QString> wifiJoinCommand(const QVariantMap &entry, const QString &pwdHex)
{
    // The command is built only after every echoed key passes, so no device value can add a field
    // of its own.
    if (!refusedJoinKey(entry).isEmpty())
        return std::nullopt;
    return DeviceCommand::wlanConnectAp(apText(entry, QStringLiteral("ssid")), apText(entry, QStringLiteral("channel")),
                                        apText(entry, QStringLiteral("auth")), apText(entry, QStringLiteral("encry")),
                                        pwdHex, apText(entry, QStringLiteral("extch")));
}
