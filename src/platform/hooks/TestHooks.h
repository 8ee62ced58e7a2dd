// TestHooks.h: the controls of the test build's hooks (see Hooks.h), for the library's own
// tests. Exported by the test library (libVeskLibTest.so, VeskLibTest.dll) only; the
// shipped library has none of them.
#pragma once

#include "VeskLibDefs.h"
#include "VeskModule.h"
#include "platform/Hooks.h"

// Fixes the clock at tSeconds (since 1970 UTC) and nMillis until VeskTestReleaseClock.
VESKLIB_TEST_API void VeskTestFixClock(long long tSeconds, int nMillis);
VESKLIB_TEST_API void VeskTestReleaseClock();

// The last file failure message the appender built, or an empty text; cleared by
// VeskTestResetFileFailure. Lets tests read the message on every target.
VESKLIB_TEST_API const wchar_t* VeskTestLastFileFailure();
VESKLIB_TEST_API int VeskTestFileFailureCount();
VESKLIB_TEST_API void VeskTestResetFileFailure();

// How many opens of the log by the appender carried nLines lines each (nLines up to
// VESK_TEST_OPEN_LINES_MAX; an open of more lines counts there), since the start.
const int VESK_TEST_OPEN_LINES_MAX = 64;
VESKLIB_TEST_API long VeskTestOpenLines(int nLines);

// How many trims of the log this process has made since the start.
VESKLIB_TEST_API long VeskTestTrimCount();

// From the nCall-th call of operation nOperation on (1: the next one), nCount calls fail with
// the operating-system error lError (errno natively, a GetLastError code on Windows); a
// count of 0 fails every call until VeskTestClearFileFaults. pfnOnFault, when given, is
// called on the failing call's thread each time, before the failure is raised: a test arms
// its failure of allocations there, to fail the Nth allocation after the fault.
VESKLIB_TEST_API void VeskTestFailFileOperation(VESK_FILE_OPERATION nOperation, int nCall,
                                                int nCount, long lError, void (*pfnOnFault)());
// Makes every file operation again, and forgets the faults.
VESKLIB_TEST_API void VeskTestClearFileFaults();

#if defined(_WIN32)
// The test DLL's own allocations (operator new, which a host's runtime does not share with
// the DLL's): from now, allocation number n (1: the next) fails with std::bad_alloc; 0
// fails none. VeskTestDisarmAllocation returns true when the armed allocation was not
// reached. (Natively a test program replaces operator new for the whole process, the
// library's included: support/posix/FailingAllocator.h.)
VESKLIB_TEST_API void VeskTestArmAllocation(long n);
VESKLIB_TEST_API bool VeskTestDisarmAllocation();
// Whether the armed allocation failed since the last arming.
VESKLIB_TEST_API bool VeskTestAllocationFired();
// A host's own code run on the library's path: at the DLL's allocation number n from now,
// pfnHook is called once, then the allocation goes on as usual.
VESKLIB_TEST_API void VeskTestHookAllocation(long n, void (*pfnHook)());
#endif

#if defined(_WIN32)
// The registry and event log calls of the Windows failure report, as their substitutes at
// VESK_SYSTEM saw them (natively the report is one datagram to the system log, which the
// tests read at a socket of their own). Nothing is recorded until a test first calls one of
// the five functions below; from then on everything is kept until VeskTestResetEventLog.

// One event handed to ReportEventW. The texts stay valid until VeskTestResetEventLog.
struct VESK_TEST_EVENT {
    const wchar_t* pszSource;       // the name its handle was registered under ("" if none)
    int bLocalComputer;             // the registration named no server
    unsigned int nType;             // wType
    unsigned int nCategory;         // wCategory
    unsigned long nEventID;         // dwEventID
    int bNoUser;                    // lpUserSid was null
    int nStrings;                   // wNumStrings
    const wchar_t* pszFirstString;  // lpStrings[0], or null when there is none
    unsigned long nDataSize;        // dwDataSize
    int bNoData;                    // lpRawData was null
};

// The number of events reported so far.
VESKLIB_TEST_API int VeskTestEventCount();
// Event nIndex (0 is the first); FALSE when there is no such event.
VESKLIB_TEST_API BOOL VeskTestGetEvent(int nIndex, VESK_TEST_EVENT* pEvent);
// Every call made, in order, one line each ending in "\n":
//     "RegCreateKeyW HKEY_LOCAL_MACHINE\<subkey>", "RegSetValueExW <value name>",
//     "RegCloseKey", "RegisterEventSourceW <source>", "ReportEventW",
//     "DeregisterEventSource".
VESKLIB_TEST_API const wchar_t* VeskTestEventLogTrace();
// Forgets the trace and the events and disarms VeskTestFailEventLogCall.
VESKLIB_TEST_API void VeskTestResetEventLog();
// From now on every call whose trace line begins with pszCall (e.g. L"RegCreateKeyW" or
// L"RegSetValueExW TypesSupported") fails without being made, as the system would fail it
// (an error code, or a null handle). Null makes every call again.
VESKLIB_TEST_API void VeskTestFailEventLogCall(const wchar_t* pszCall);

// Reads value pszValue of key pszSubKey under HKEY_LOCAL_MACHINE from the real registry
// (RegQueryValueExW). Sets *pnType and copies up to cbData bytes to pData; returns the
// value's size in bytes, or -1 when there is no such key or value. The registry is shared by
// the test programs that run at the same time: a value that is missing means that no process
// stored it, unless the test gave its process a registry of its own
// (RegOverridePredefKey).
VESKLIB_TEST_API int VeskTestQueryRegistryValue(const wchar_t* pszSubKey, const wchar_t* pszValue,
                                                unsigned long* pnType, void* pData, int cbData);
#endif

// The library's own module (see module/VeskLibModule.h).

// The library's extension module record.
VESKLIB_TEST_API AFX_EXTENSION_MODULE* VeskTestExtensionModule();
// The registrations of the library's module in the current module state's list.
VESKLIB_TEST_API int VeskTestModuleRegistrations();
// Calls the module's entry routine as the loader would, with the handle and reason given;
// returns its result.
VESKLIB_TEST_API int VeskTestCallModuleEntry(HINSTANCE hInstance, unsigned long dwReason);
