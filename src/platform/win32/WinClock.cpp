// The clock on Windows: GetSystemTimeAsFileTime for the reading; the local time of a
// reading from the system's time zone rules (SystemTimeToTzSpecificLocalTime). Times are
// 64-bit throughout: FILETIME reaches from 1601 to 30827.

#include "platform/Clock.h"
#include "platform/Hooks.h"
#include "platform/win32/WinApi.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01 (UTC), and in one second.
const long long FILETIME_UNIX_EPOCH = 116444736000000000LL;
const long long FILETIME_PER_SECOND = 10000000LL;
// The largest seconds value whose FILETIME still fits in 63 bits.
const long long LAST_FILETIME_SECOND =
    (0x7FFFFFFFFFFFFFFFLL - FILETIME_UNIX_EPOCH) / FILETIME_PER_SECOND;

long long FileTimeTicks(const FILETIME& ft) {
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    return static_cast<long long>(u.QuadPart);
}

FILETIME TicksFileTime(long long nTicks) {
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<unsigned long long>(nTicks);
    FILETIME ft;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    return ft;
}

}  // namespace

void VeskReadClock(VESK_TIMEB* pTime) {
    if (VeskHookFixedClock(pTime)) return;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const long long nTicks = FileTimeTicks(ft) - FILETIME_UNIX_EPOCH;
    long long nSeconds = nTicks / FILETIME_PER_SECOND;
    long long nRest = nTicks % FILETIME_PER_SECOND;
    if (nRest < 0) {
        nRest += FILETIME_PER_SECOND;
        nSeconds -= 1;
    }
    pTime->time = nSeconds;
    pTime->millitm = static_cast<unsigned short>(nRest / 10000);
}

bool VeskLocalTime(long long tSeconds, VESK_LOCAL_TIME* pTime) {
    if (tSeconds < -FILETIME_UNIX_EPOCH / FILETIME_PER_SECOND || tSeconds > LAST_FILETIME_SECOND)
        return false;
    const FILETIME ftUtc = TicksFileTime(tSeconds * FILETIME_PER_SECOND + FILETIME_UNIX_EPOCH);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    if (!FileTimeToSystemTime(&ftUtc, &utc)) return false;
    if (!SystemTimeToTzSpecificLocalTime(NULL, &utc, &local)) return false;
    pTime->nYear = local.wYear;
    pTime->nMonth = local.wMonth;
    pTime->nDay = local.wDay;
    pTime->nHour = local.wHour;
    pTime->nMinute = local.wMinute;
    pTime->nSecond = local.wSecond;
    return true;
}
