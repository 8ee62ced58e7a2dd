// The clock natively: clock_gettime for the reading, localtime_r (64-bit time_t) for
// the local time text.

#include <time.h>

#include "platform/Clock.h"
#include "platform/Hooks.h"

void VeskFtime64(VESK_TIMEB* pTime) {
    if (VeskHookFixedClock(pTime)) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    pTime->time = static_cast<long long>(now.tv_sec);
    pTime->millitm = static_cast<unsigned short>(now.tv_nsec / 1000000);
}

bool VeskWctime64(long long tTime, wchar_t* pszBuffer, int nCapacity) {
    const time_t t = static_cast<time_t>(tTime);
    if (static_cast<long long>(t) != tTime) return false;
    struct tm local;
    if (localtime_r(&t, &local) == NULL) return false;
    VeskFormatFixedTime(local.tm_wday, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, 1900LL + local.tm_year, pszBuffer, nCapacity);
    return true;
}
