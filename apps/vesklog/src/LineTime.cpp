// The full time of a log line: the year from the file's time, the offset from the time zone.

#include "LineTime.h"

#include <chrono>
#include <cstdio>

#include "platform/Clock.h"

namespace {

const long long DAY_SECONDS = 24 * 60 * 60;

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (a day beyond the
// month's end counts on into the next month).
long long DaysFromCivil(long long nYear, int nMonth, int nDay) {
    nYear -= nMonth <= 2;
    const long long nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
    const long long nYearOfEra = nYear - nEra * 400;
    const long long nDayOfYear = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    const long long nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    return nEra * 146097 + nDayOfEra - 719468;
}

bool IsLeapYear(long long nYear) {
    return nYear % 4 == 0 && (nYear % 100 != 0 || nYear % 400 == 0);
}

// The local time's parts as seconds counted like UTC's.
long long WallSeconds(const VESK_LOCAL_TIME& local) {
    return DaysFromCivil(local.nYear, local.nMonth, local.nDay) * DAY_SECONDS + local.nHour * 3600 +
           local.nMinute * 60 + local.nSecond;
}

// The offset of local time from UTC at the instant t, in seconds.
bool OffsetAt(long long t, long long& nOffset) {
    VESK_LOCAL_TIME local;
    if (!VeskLocalTime(t, &local)) return false;
    nOffset = WallSeconds(local) - t;
    return true;
}

// The offset of a local time given as seconds counted like UTC's: of the offsets the zone
// has around it, those that give back that local time; the first coming of a time that
// comes twice, and the offset from before a change for a time that never comes.
bool OffsetOfWall(long long nWall, long long& nOffset) {
    long long anCandidates[3];
    if (!OffsetAt(nWall - DAY_SECONDS, anCandidates[0]) ||
        !OffsetAt(nWall + DAY_SECONDS, anCandidates[1]) || !OffsetAt(nWall, anCandidates[2]))
        return false;
    bool bFound = false;
    for (long long nCandidate : anCandidates) {
        long long nAt = 0;
        if (!OffsetAt(nWall - nCandidate, nAt) || nAt != nCandidate) continue;
        // The larger offset is the earlier instant.
        if (!bFound || nCandidate > nOffset) nOffset = nCandidate;
        bFound = true;
    }
    if (!bFound) nOffset = anCandidates[0];
    return true;
}

// The last answers, for the next line, which is nearly always of the same file's time and
// the same minute.
struct CACHE {
    bool bReference = false;
    long long tReference = 0;
    VESK_LOCAL_TIME reference = {};
    bool bMinute = false;
    long long nWallMinute = 0;
    long long nOffset = 0;
};
thread_local CACHE g_cache;

}  // namespace

bool VeskLineInstant(const VESKLOG_TIME& time, long long tReference,
                     VESKLOG_LINE_INSTANT& instant) {
    CACHE& cache = g_cache;
    if (!cache.bReference || cache.tReference != tReference) {
        if (!VeskLocalTime(tReference, &cache.reference)) return false;
        cache.bReference = true;
        cache.tReference = tReference;
    }
    const VESK_LOCAL_TIME& reference = cache.reference;
    long long nYear = reference.nYear;
    if (time.nMonth > reference.nMonth ||
        (time.nMonth == reference.nMonth && time.nDay > reference.nDay))
        --nYear;
    if (time.nMonth == 2 && time.nDay == 29)
        while (!IsLeapYear(nYear)) --nYear;

    const long long nWall =
        DaysFromCivil(nYear, time.nMonth, time.nDay) * DAY_SECONDS + time.nMillis / 1000;
    const long long nWallMinute = nWall / 60 - (nWall % 60 < 0);
    if (!cache.bMinute || cache.nWallMinute != nWallMinute) {
        if (!OffsetOfWall(nWallMinute * 60, cache.nOffset)) {
            cache.bMinute = false;
            return false;
        }
        cache.bMinute = true;
        cache.nWallMinute = nWallMinute;
    }
    instant.nYear = nYear;
    instant.nOffsetMinutes = static_cast<int>(cache.nOffset / 60);
    instant.nUtcMillis = (nWall - cache.nOffset) * 1000 + time.nMillis % 1000;
    return true;
}

std::string VeskLineTimestamp(const VESKLOG_TIME& time, long long tReference) {
    VESKLOG_LINE_INSTANT instant;
    if (!VeskLineInstant(time, tReference, instant)) return std::string();
    const long nSeconds = time.nMillis / 1000;
    const int nOffset =
        instant.nOffsetMinutes < 0 ? -instant.nOffsetMinutes : instant.nOffsetMinutes;
    char szText[64];
    snprintf(szText, sizeof(szText), "%04lld-%02d-%02dT%02ld:%02ld:%02ld.%03ld%c%02d:%02d",
             instant.nYear, time.nMonth, time.nDay, nSeconds / 3600, nSeconds / 60 % 60,
             nSeconds % 60, time.nMillis % 1000, instant.nOffsetMinutes < 0 ? '-' : '+',
             nOffset / 60, nOffset % 60);
    return szText;
}

long long VeskNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
