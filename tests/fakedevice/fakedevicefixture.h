#ifndef FAKEDEVICEFIXTURE_H
#define FAKEDEVICEFIXTURE_H

#include <QByteArray>
#include <QHostAddress>

#include <memory>

#include "fakedevice.h"
#include "testaddresses.h"

namespace fake {

// A test program's fake device on the program's own address, used like a
// pointer to the device once started. Where its ports cannot be had (no
// root for 80 and 443, or another program holds them) the test is skipped:
//     if (!device.start(&pki))
//         QSKIP(device.startError());
class FakeDeviceFixture
{
public:
    explicit FakeDeviceFixture(TestHost host) : m_address(testAddress(host)) {}

    // Lifetime: start() makes a new device (the previous one goes first and
    // frees its ports), so it also serves to restart with another PKI.
    bool start(const TestPki *pki = nullptr);
    void stop() { m_device.reset(); }
    const char *startError() const { return m_startError.constData(); }

    // Between tests: no script, no requests, both sides answering anyone.
    void clear();

    // The device
    FakeDevice *get() const { return m_device.get(); }
    FakeDevice *operator->() const { return m_device.get(); }

private:
    QHostAddress m_address;
    std::unique_ptr<FakeDevice> m_device;
    QByteArray m_startError;
};

} // namespace fake

#endif // FAKEDEVICEFIXTURE_H
