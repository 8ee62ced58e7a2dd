// The fixed clock of the test build: read by each backend's VeskReadClock through
// VeskHookFixedClock (see Hooks.h), set by VeskTestFixClock.

#include <atomic>

#include "platform/Clock.h"
#include "platform/hooks/TestHooks.h"

namespace {

std::atomic<bool> g_bFixed{false};
std::atomic<long long> g_tFixed{0};
std::atomic<int> g_nFixedMillis{0};

}  // namespace

bool VeskHookFixedClock(VESK_TIMEB* pTime) {
    if (!g_bFixed.load()) return false;
    pTime->time = g_tFixed.load();
    pTime->millitm = static_cast<unsigned short>(g_nFixedMillis.load());
    return true;
}

void VeskTestFixClock(long long tSeconds, int nMillis) {
    g_tFixed.store(tSeconds);
    g_nFixedMillis.store(nMillis);
    g_bFixed.store(true);
}

void VeskTestReleaseClock() { g_bFixed.store(false); }
