// The clock natively: clock_gettime for the reading, localtime_r (64-bit time_t) for the
// local time.

#include <time.h>

#include "platform/Clock.h"
#include "platform/Hooks.h"

// Reads the wall clock as seconds and milliseconds, unless a hook supplies the time, and
// separately splits seconds into local calendar fields.
void VeskReadClock(VESK_TIMEB* pTime) {
    if (VeskHookFixedClock(pTime)) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    pTime->time = static_cast<long long>(now.tv_sec);
    // Truncates, so 999999999 ns gives 999, never 1000.
    pTime->millitm = static_cast<unsigned short>(now.tv_nsec / 1000000);
}

bool VeskLocalTime(long long tSeconds, VESK_LOCAL_TIME* pTime) {
    const time_t t = static_cast<time_t>(tSeconds);
    // Refuses seconds that a narrower time_t would change.
    if (static_cast<long long>(t) != tSeconds) return false;
    struct tm local;
    if (localtime_r(&t, &local) == NULL) return false;
    // tm_year counts from 1900, tm_mon from 0: 124 and 0 give 2024 and 1.
    pTime->nYear = 1900LL + local.tm_year;
    pTime->nMonth = local.tm_mon + 1;
    pTime->nDay = local.tm_mday;
    pTime->nHour = local.tm_hour;
    pTime->nMinute = local.tm_min;
    pTime->nSecond = local.tm_sec;
    return true;
}
