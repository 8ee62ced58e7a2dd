// The clock on Windows: GetSystemTimeAsFileTime for the reading; the local time of a
// reading from the system's time zone rules (SystemTimeToTzSpecificLocalTime), written in
// the fixed form with English names whatever the locale. Times are 64-bit throughout:
// FILETIME reaches from 1601 to 30827.

#include "platform/Clock.h"
#include "platform/Hooks.h"
#include "platform/Kernel.h"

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

// 0 = Sunday, for a date of the Gregorian calendar (month 1 to 12).
int DayOfWeek(int nYear, int nMonth, int nDay) {
    static const int s_anOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (nMonth < 3) nYear -= 1;
    return (nYear + nYear / 4 - nYear / 100 + nYear / 400 + s_anOffsets[nMonth - 1] + nDay) % 7;
}

}  // namespace

void VeskFtime64(VESK_TIMEB* pTime) {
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

bool VeskWctime64(long long tTime, wchar_t* pszBuffer, int nCapacity) {
    if (tTime < -FILETIME_UNIX_EPOCH / FILETIME_PER_SECOND || tTime > LAST_FILETIME_SECOND)
        return false;
    const FILETIME ftUtc = TicksFileTime(tTime * FILETIME_PER_SECOND + FILETIME_UNIX_EPOCH);
    SYSTEMTIME utc;
    SYSTEMTIME local;
    if (!FileTimeToSystemTime(&ftUtc, &utc)) return false;
    if (!SystemTimeToTzSpecificLocalTime(NULL, &utc, &local)) return false;
    VeskFormatFixedTime(DayOfWeek(local.wYear, local.wMonth, local.wDay), local.wMonth - 1,
                        local.wDay, local.wHour, local.wMinute, local.wSecond, local.wYear,
                        pszBuffer, nCapacity);
    return true;
}
