// The full time of a log line: the year from the file's time, the offset from the time zone.

#include "LineTime.h"

#include <chrono>
#include <cstring>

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

size_t VeskFormatLineTimestamp(const VESKLOG_TIME& time, long long tReference,
                               char (&szText)[VESKLOG_TIMESTAMP_SIZE]) {
    // The text up to the minute and the offset are those of the last line, nearly always.
    struct LAST {
        bool bSet = false;
        long long tReference = 0;
        int nMonth = 0;
        int nDay = 0;
        long nMinute = 0;
        char szText[VESKLOG_TIMESTAMP_SIZE];
        size_t nLength = 0;
    };
    thread_local LAST last;
    const long nMinute = time.nMillis / 60000;
    const long nMillisOfMinute = time.nMillis % 60000;
    if (last.bSet && last.tReference == tReference && last.nMonth == time.nMonth &&
        last.nDay == time.nDay && last.nMinute == nMinute && nMillisOfMinute < 60000) {
        memcpy(szText, last.szText, last.nLength + 1);
        // "...HH:MM:" then "SS.mmm" and the offset.
        char* p = szText + last.nLength - 12;
        const long nSecond = nMillisOfMinute / 1000;
        const long nMillis = nMillisOfMinute % 1000;
        p[0] = static_cast<char>('0' + nSecond / 10);
        p[1] = static_cast<char>('0' + nSecond % 10);
        p[3] = static_cast<char>('0' + nMillis / 100);
        p[4] = static_cast<char>('0' + nMillis / 10 % 10);
        p[5] = static_cast<char>('0' + nMillis % 10);
        return last.nLength;
    }
    VESKLOG_LINE_INSTANT instant;
    if (!VeskLineInstant(time, tReference, instant)) return 0;
    char* p = szText;
    // The year: at least four digits.
    unsigned long long nYear = instant.nYear < 0
                                   ? 0ull - static_cast<unsigned long long>(instant.nYear)
                                   : static_cast<unsigned long long>(instant.nYear);
    if (instant.nYear < 0) *p++ = '-';
    char szYear[24];
    size_t nDigits = 0;
    do {
        szYear[nDigits++] = static_cast<char>('0' + nYear % 10);
        nYear /= 10;
    } while (nYear > 0 || nDigits < 4);
    while (nDigits > 0) *p++ = szYear[--nDigits];
    const auto Two = [&p](long nValue) {
        *p++ = static_cast<char>('0' + nValue / 10 % 10);
        *p++ = static_cast<char>('0' + nValue % 10);
    };
    const long nSeconds = time.nMillis / 1000;
    *p++ = '-';
    Two(time.nMonth);
    *p++ = '-';
    Two(time.nDay);
    *p++ = 'T';
    Two(nSeconds / 3600);
    *p++ = ':';
    Two(nSeconds / 60 % 60);
    *p++ = ':';
    Two(nSeconds % 60);
    *p++ = '.';
    const long nMillis = time.nMillis % 1000;
    *p++ = static_cast<char>('0' + nMillis / 100);
    Two(nMillis);
    const int nOffset =
        instant.nOffsetMinutes < 0 ? -instant.nOffsetMinutes : instant.nOffsetMinutes;
    *p++ = instant.nOffsetMinutes < 0 ? '-' : '+';
    Two(nOffset / 60);
    *p++ = ':';
    Two(nOffset % 60);
    *p = 0;
    const size_t nLength = static_cast<size_t>(p - szText);
    last.bSet = true;
    last.tReference = tReference;
    last.nMonth = time.nMonth;
    last.nDay = time.nDay;
    last.nMinute = nMinute;
    memcpy(last.szText, szText, nLength + 1);
    last.nLength = nLength;
    return nLength;
}

std::string VeskLineTimestamp(const VESKLOG_TIME& time, long long tReference) {
    char szText[VESKLOG_TIMESTAMP_SIZE];
    const size_t nLength = VeskFormatLineTimestamp(time, tReference, szText);
    return std::string(szText, nLength);
}

long long VeskNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
