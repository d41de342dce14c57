#ifndef LOCALADDRESS_H
#define LOCALADDRESS_H

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

// The first local IPv4 address whose subnet holds the device, as text; a
// device on loopback is reached from 127.0.0.1. Empty when none fits.
QString pickLocalAddress(const QHostAddress &device, const QList<QNetworkAddressEntry> &entries);

#endif // LOCALADDRESS_H
