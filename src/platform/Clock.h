// Clock.h: the wall clock with millisecond resolution, and the local time of a reading as
// its broken-down parts, both with 64-bit time (no year-2038 limit). The core makes the
// time text of a line from the parts itself (core/LogLayout.h). The test build of the
// library can fix the clock (see Hooks.h); the shipped one always reads it.
#pragma once

// Seconds since 1970-01-01 UTC and the milliseconds of the same reading.
struct VESK_TIMEB {
    long long time;
    unsigned short millitm;
};

// A moment in local time, by the system's time zone rules.
struct VESK_LOCAL_TIME {
    long long nYear;  // the year of the Gregorian calendar (2026)
    int nMonth;       // 1 = January to 12
    int nDay;         // 1 to 31
    int nHour;        // 0 to 23
    int nMinute;      // 0 to 59
    int nSecond;      // 0 to 60 (a leap second, where the system shows one)
};

// Reads the clock once (in the test build: the fixed reading, while a test has set one).
// Takes no lock.
void VeskReadClock(VESK_TIMEB* pTime);

// The local time of tSeconds (seconds since 1970-01-01 UTC) into *pTime. Returns false,
// leaving *pTime as it was, when the system has no local time for it (outside the range of
// its time type). Takes no lock of the library.
bool VeskLocalTime(long long tSeconds, VESK_LOCAL_TIME* pTime);
