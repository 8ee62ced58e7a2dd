// Clock.h: the wall clock with millisecond resolution and the fixed-form local time
// text, both with 64-bit time (no year-2038 limit). The test build of the library can fix
// the clock (see Hooks.h); the shipped one always reads it.
#pragma once

// Seconds since 1970-01-01 UTC and the milliseconds of the same reading.
struct VESK_TIMEB {
    long long time;
    unsigned short millitm;
};

// Reads the clock once (in the test build: the fixed reading, while a test has set one).
void VeskFtime64(VESK_TIMEB* pTime);

// Writes the local time of tTime as the fixed form "Wed Mar 07 09:15:02 2026\n" (English
// names whatever the locale, day of the month as two digits, 24-hour clock), zero
// terminated, into pszBuffer (at least 26 characters; a year beyond 9999 takes more
// digits, so 32 are passed by the library). Returns false, writing nothing, when the time
// cannot be turned into local time.
bool VeskWctime64(long long tTime, wchar_t* pszBuffer, int nCapacity);

// The English three-letter name of nMonth (0 = January), whatever the locale.
const wchar_t* VeskMonthName(int nMonth);

// Turns the broken-down time into the fixed form of VeskWctime64; shared by the backends.
// nWeekday 0 = Sunday, nMonth 0 = January.
void VeskFormatFixedTime(int nWeekday, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                         long long nYear, wchar_t* pszBuffer, int nCapacity);
