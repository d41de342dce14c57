#include "fakedevicefixture.h"

namespace fake {

bool FakeDeviceFixture::start(const TestPki *pki)
{
    m_startError.clear();
    m_device.reset();
    m_device = std::make_unique<FakeDevice>(m_address);
    QString error;
    if (m_device->start(pki, &error))
        return true;
    // The unstarted device stays, so that later tests fail instead of crashing.
    m_startError = QStringLiteral("fake device cannot listen: %1").arg(error).toUtf8();
    return false;
}

void FakeDeviceFixture::clear()
{
    m_device->clearScript();
    m_device->clearRequests();
    m_device->setHttpEnabled(true);
    m_device->setHttpsCertPolicy(FakeDevice::AcceptAny);
}

} // namespace fake
