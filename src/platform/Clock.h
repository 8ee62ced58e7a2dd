// Clock.h: the wall clock with millisecond resolution and the fixed-form local time
// text, both with 64-bit time (no year-2038 limit). A test may fix the clock
// (TestSeams.h); hosts that do not see nothing of it.
#pragma once

// Seconds since 1970-01-01 UTC and the milliseconds of the same reading.
struct VESK_TIMEB {
    long long time;
    unsigned short millitm;
};

// Reads the clock once (or the fixed reading a test has set).
void VeskFtime64(VESK_TIMEB* pTime);

// Writes the local time of tTime as the fixed form "Wed Mar 07 09:15:02 2026\n" (English
// names whatever the locale, day of the month as two digits, 24-hour clock), zero
// terminated, into pszBuffer (at least 26 characters; a year beyond 9999 takes more
// digits, so 32 are passed by the library). Returns false, writing nothing, when the time
// cannot be turned into local time.
bool VeskWctime64(long long tTime, wchar_t* pszBuffer, int nCapacity);

// Fills pTime and returns true while a test has fixed the clock.
bool VeskReadFixedClock(VESK_TIMEB* pTime);

// The English three-letter name of nMonth (0 = January), whatever the locale.
const wchar_t* VeskMonthName(int nMonth);

// Turns the broken-down time into the fixed form of VeskWctime64; shared by the backends.
// nWeekday 0 = Sunday, nMonth 0 = January.
void VeskFormatFixedTime(int nWeekday, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                         long long nYear, wchar_t* pszBuffer, int nCapacity);
