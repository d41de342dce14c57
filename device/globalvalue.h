#ifndef GLOBALVALUE_H
#define GLOBALVALUE_H

#include <QVariant>

// Program-wide store of what every command sender needs. Written in the GUI
// thread, read by workers; one mutex guards every operation.
enum GlobalValueKey : quint32 {
    KeyDeviceAddress = 0,   // QString, IPv4 address as typed
    KeyUseHttp = 1,         // bool, true: plain HTTP, false: HTTPS
    KeyProject = 2,
    KeyMac = 3,
    KeyFirmware = 4,
    KeyMcuVersion = 5,
    KeyHardware = 6,
    KeyCertIndex = 7        // client certificate set, read as unsigned
};

QVariant getGlobalValue(quint32 key);
// Returns the value stored before, or an invalid variant for a new key.
QVariant setGlobalValue(quint32 key, QVariant value);

#endif // GLOBALVALUE_H
