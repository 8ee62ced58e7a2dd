// Hooks.h: the one place that decides whether the library's calls reach the real thing
// or the hooks of its test build.
//
// The library's sources are compiled twice: plainly for the shipped library, and with
// VESKLIB_TEST_HOOKS defined for the test library that the library's own tests link
// (only the test build sets it). The points below are where the two differ:
//
// - VESK_SYSTEM(call): a system call that a test must be able to watch and fail is written
//   VESK_SYSTEM(Name(arguments)) where it is made (the Windows failure report's registry and
//   event log calls). Shipped, that is ::Name(arguments), the system's own function. In the
//   test build it is VeskTestSystem::Name(arguments): a substitute of the same signature
//   (declared beside the backend that makes the calls, defined in platform/hooks/) that
//   records the call, fails it without making it when a test asks, and else makes the
//   real call. No system name is ever redefined.
// - the clock reading: each backend's VeskReadClock asks VeskHookFixedClock first;
// - the file failure message: the appender hands each one to VeskNoteFileFailure;
// - the file operations: each of CFile's calls on the system asks VeskHookFileFault first,
//   so that a test can make it fail where no real file would (a close that reports EIO);
// - internal functions that the tests call directly are marked VESKLIB_TEST_API.
//
// Shipped build: the hooks are empty inline functions that the compiler removes,
// VESK_SYSTEM(call) is the call itself and VESKLIB_TEST_API marks nothing, so nothing is
// recorded, nothing can be fixed or failed, and nothing is exported for a test.
//
// Test build: the same calls reach the hooks of platform/hooks/, compiled into the test
// library only. Their controls are the functions of hooks/TestHooks.h, exported by the test
// library together with its read-back of the registry and access to the module's record and
// entry routine.
#pragma once

#include "VeskLibDefs.h"

struct VESK_TIMEB;

// The file operations of CFile that a test can make fail (VeskTestFailFileOperation).
enum VESK_FILE_OPERATION {
    VESK_FILE_OPEN,        // an open that would succeed (the file is taken, then let go)
    VESK_FILE_APPEND,      // Append
    VESK_FILE_SEEK,        // Seek, and the seek to the end that measures a length
    VESK_FILE_READ,        // Read
    VESK_FILE_WRITE,       // Write (at the position: a trim)
    VESK_FILE_SET_LENGTH,  // SetLength
    VESK_FILE_CLOSE,       // Close (the handle is closed, then the failure raised)
    VESK_FILE_OPERATIONS
};

#if defined(VESKLIB_TEST_HOOKS)

#define VESK_SYSTEM(call) VeskTestSystem::call
#define VESKLIB_TEST_API VESKLIB_API

// Fills pTime with the reading a test has fixed and returns true; false while the clock
// runs (ClockHooks.cpp).
bool VeskHookFixedClock(VESK_TIMEB* pTime);
// Keeps the message for VeskTestLastFileFailure and counts it (FailureHooks.cpp).
void VeskNoteFileFailure(const wchar_t* pszMessage);
// Count the lines that each open of the log carried, for VeskTestOpenLines
// (FailureHooks.cpp): a line written through the open, and the open's end.
void VeskNoteLineWritten();
void VeskNoteOpenEnd();
// Counts a trim of the log, for VeskTestTrimCount (FailureHooks.cpp).
void VeskNoteTrim();
// The operating-system error a test has this call of operation nOperation fail with, or 0:
// make the call (FileFaultHooks.cpp).
long VeskHookFileFault(VESK_FILE_OPERATION nOperation);

#else

#define VESK_SYSTEM(call) ::call
#define VESKLIB_TEST_API

inline bool VeskHookFixedClock(VESK_TIMEB*) { return false; }
inline void VeskNoteFileFailure(const wchar_t*) {}
inline void VeskNoteLineWritten() {}
inline void VeskNoteOpenEnd() {}
inline void VeskNoteTrim() {}
inline long VeskHookFileFault(VESK_FILE_OPERATION) { return 0; }

#endif
