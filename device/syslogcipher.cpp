// RC4_set_key and RC4 are deprecated in OpenSSL 3 but still in libcrypto
// without the legacy provider; the device's log format needs them. Only
// this file uses them, so only this file silences the warning.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "syslogcipher.h"

#include <openssl/crypto.h>
#include <openssl/rc4.h>

#include <limits>

std::optional<QByteArray> rc4Blocks(QByteArrayView data, QByteArrayView key)
{
    if (key.isEmpty() || key.size() > std::numeric_limits<int>::max())
        return std::nullopt;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.data());
    const auto *in = reinterpret_cast<const unsigned char *>(data.data());
    QByteArray out(data.size(), Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());

    RC4_KEY schedule;
    for (qsizetype offset = 0; offset < data.size(); offset += LogBlockBytes) {
        const qsizetype length = qMin(LogBlockBytes, data.size() - offset);
        RC4_set_key(&schedule, int(key.size()), keyBytes);
        RC4(&schedule, size_t(length), in + offset, outBytes + offset);
    }
    // The schedule is derived from the key; leave nothing of it on the stack.
    OPENSSL_cleanse(&schedule, sizeof schedule);
    return out;
}

std::optional<QByteArray> logKeyFromLetters(const QString &letters)
{
    if (letters.size() != LogKeyLetters)
        return std::nullopt;
    for (const QChar c : letters) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            return std::nullopt;
    }
    return letters.toLatin1() + QByteArray(2, '\0');
}
