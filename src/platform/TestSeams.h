// TestSeams.h: hooks for the library's own tests. Exported, but not part of the public
// headers; a host that does not call them is unaffected.
#pragma once

#include "VeskLibDefs.h"
#include "VeskModule.h"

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

// The registry and event log calls of the file failure report, as the platform layer saw
// them: around the real calls on Windows, in the stand-ins natively. Nothing is recorded
// until a test first calls one of the five functions below (a host's reports leave no
// trace); from then on everything is kept until VeskTestResetEventLog.

// One event handed to ReportEventW. The texts stay valid until VeskTestResetEventLog.
struct VESK_TEST_EVENT {
    const wchar_t* pszSource;     // the name its handle was registered under ("" if none)
    int bLocalComputer;           // the registration named no server
    unsigned int nType;           // wType
    unsigned int nCategory;       // wCategory
    unsigned long nEventID;       // dwEventID
    int bNoUser;                  // lpUserSid was null
    int nStrings;                 // wNumStrings
    const wchar_t* pszFirstString;  // lpStrings[0], or null when there is none
    unsigned long nDataSize;      // dwDataSize
    int bNoData;                  // lpRawData was null
};

// The number of events reported so far.
VESKLIB_API int VeskTestEventCount();
// Event nIndex (0 is the first); FALSE when there is no such event.
VESKLIB_API BOOL VeskTestGetEvent(int nIndex, VESK_TEST_EVENT* pEvent);
// Every call made, in order, one line each ending in "\n":
//     "RegCreateKeyW HKEY_LOCAL_MACHINE\<subkey>", "RegSetValueExW <value name>",
//     "RegCloseKey", "RegisterEventSourceW <source>", "ReportEventW",
//     "DeregisterEventSource".
VESKLIB_API const wchar_t* VeskTestEventLogTrace();
// Forgets the trace and the events and disarms VeskTestFailEventLogCall.
VESKLIB_API void VeskTestResetEventLog();
// From now on every call whose trace line begins with pszCall (e.g. L"RegCreateKeyW" or
// L"RegSetValueExW TypesSupported") fails without being made, as the system would fail it
// (an error code, or a null handle). Null makes every call again.
VESKLIB_API void VeskTestFailEventLogCall(const wchar_t* pszCall);

// Reads value pszValue of key pszSubKey under HKEY_LOCAL_MACHINE from where the registry
// calls store it: the real registry on Windows (RegQueryValueExW), the process's own store
// natively. Sets *pnType and copies up to cbData bytes to pData; returns the value's size in
// bytes, or -1 when there is no such key or value. The Windows registry is shared by the
// test programs that run at the same time, the native store is not: only natively does a
// value that is missing mean that this process did not store it.
VESKLIB_API int VeskTestQueryRegistryValue(const wchar_t* pszSubKey, const wchar_t* pszValue,
                                           unsigned long* pnType, void* pData, int cbData);

// The library's module, for tests that load it at run time. These are exported by their
// plain names (GetProcAddress, dlsym), and none of them needs the library's other
// exports.
extern "C" {
// The library's extension module record.
VESKLIB_API const AFX_EXTENSION_MODULE* VeskTestExtensionModule();
// The registrations of the library's module in the current module state's list.
VESKLIB_API int VeskTestModuleRegistrations();
// Calls the module's entry routine as the loader would, with the handle and reason given;
// returns its result.
VESKLIB_API int VeskTestCallModuleEntry(HINSTANCE hInstance, unsigned long dwReason);
// Logs pszText at the information level through a CLogFile with the prefix "Host", after
// pointing the log file at pszLogFile (unless it is null). Copies the returned line to
// pszLine (cchLine characters with the terminator, cut when longer) and returns its length.
VESKLIB_API int VeskTestLogLine(const wchar_t* pszLogFile, const wchar_t* pszText,
                                wchar_t* pszLine, int cchLine);
// CString::LoadString(nID): copies the text as VeskTestLogLine does and returns its length,
// or -1 when no string resource has nID.
VESKLIB_API int VeskTestLoadString(UINT nID, wchar_t* pszText, int cchText);
}
