#include "timescale.h"

#include <atomic>

namespace {
std::atomic<int> timeDivisor{1};
}

int scaledDelay(int ms)
{
    const int divisor = timeDivisor.load(std::memory_order_relaxed);
    if (divisor <= 1 || ms <= 0)
        return ms;
    // A wait never collapses to zero: order between steps is kept.
    return ms / divisor > 0 ? ms / divisor : 1;
}

void setTimeScaleForTests(int divisor)
{
    timeDivisor.store(divisor > 1 ? divisor : 1, std::memory_order_relaxed);
}
