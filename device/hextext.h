#ifndef HEXTEXT_H
#define HEXTEXT_H

#include <QByteArray>

// Upper-case hexadecimal, two characters per byte, high digit first.
void toHexString(const QByteArray &in, QByteArray &out);
// Unvalidated decode as the device firmware does it: an odd last character is
// ignored and characters outside [0-9A-Fa-f] still yield a byte.
void fromHexString(const QByteArray &hex, QByteArray &out);

#endif // HEXTEXT_H
