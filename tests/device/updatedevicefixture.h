#ifndef UPDATEDEVICEFIXTURE_H
#define UPDATEDEVICEFIXTURE_H

#include <memory>

#include "fakedevicefixture.h"
#include "fakeupdatedevice.h"
#include "globalvalue.h"
#include "timescale.h"

// The fake device as the update workers meet it: named in the value store
// and reached over plain HTTP, the workers' long waits scaled down, and a
// firmware and OTA side made afresh for each test, so that what that side
// records belongs to the test alone.
class UpdateDeviceFixture : public fake::FakeDeviceFixture
{
public:
    using fake::FakeDeviceFixture::FakeDeviceFixture;

    // Before the first test; false with startError() as the skip reason.
    bool startForWorkers(int timeDivisor)
    {
        setTimeScaleForTests(timeDivisor);
        if (!start())
            return false;
        setGlobalValue(KeyDeviceAddress, get()->address().toString());
        setGlobalValue(KeyUseHttp, true);
        return true;
    }

    // Each test: a cleared device with a new firmware side, dropped at its end.
    fake::FakeUpdateDevice *renewUpdateSide()
    {
        clear();
        m_update = std::make_unique<fake::FakeUpdateDevice>(get());
        return m_update.get();
    }
    void dropUpdateSide() { m_update.reset(); }

private:
    std::unique_ptr<fake::FakeUpdateDevice> m_update;
};

#endif // UPDATEDEVICEFIXTURE_H
