// TestSeams.h: hooks for the library's own tests. Exported, but not part of the public
// headers; a host that does not call them is unaffected.
#pragma once

#include "VeskLibDefs.h"

// Fixes the clock at tSeconds (since 1970 UTC) and nMillis until VeskTestReleaseClock.
VESKLIB_API void VeskTestFixClock(long long tSeconds, int nMillis);
VESKLIB_API void VeskTestReleaseClock();
// The seconds since 1970 UTC of the given local time (month 1 to 12), by the platform's
// own local-time rules; -1 when it has none.
VESKLIB_API long long VeskTestLocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute,
                                        int nSecond);

// The last file failure message the appender built, or an empty text; cleared by
// VeskTestResetFileFailure. Lets tests read the message on every target.
VESKLIB_API const wchar_t* VeskTestLastFileFailure();
VESKLIB_API int VeskTestFileFailureCount();
VESKLIB_API void VeskTestResetFileFailure();

// Called by the appender with every failure message it builds.
void VeskNoteFileFailure(const wchar_t* pszMessage);
