// HostModule.h: a module of a host, linked with the shipped library in the ordinary way
// (its import library on Windows), that the tests of loading at run time load beside the
// library: LoadLibraryW or dlopen, then GetProcAddress or dlsym by these plain names. Its
// functions reach the library only through what the library exports to every host.
#pragma once

#include "VeskModule.h"

#if defined(_WIN32)
#define HOST_MODULE_API extern "C" __declspec(dllexport)
#else
#define HOST_MODULE_API extern "C" __attribute__((visibility("default")))
#endif

// The registrations of module hModule in the current module state's list as VeskLibInit
// makes them: with hModule as module and resource handle, not a system module, linked
// into the current state.
HOST_MODULE_API int HostModuleRegistrations(HINSTANCE hModule);
typedef int (*HOST_MODULE_REGISTRATIONS)(HINSTANCE);

// Logs pszText at the information level through a CLogFile with the prefix "Host", after
// pointing the log file at pszLogFile (unless it is null). Copies the returned line to
// pszLine (cchLine characters with the terminator, cut when longer) and returns its length.
HOST_MODULE_API int HostModuleLogLine(const wchar_t* pszLogFile, const wchar_t* pszText,
                                      wchar_t* pszLine, int cchLine);
typedef int (*HOST_MODULE_LOG_LINE)(const wchar_t*, const wchar_t*, wchar_t*, int);

// CString::LoadString(nID): copies the text as HostModuleLogLine does and returns its
// length, or -1 when no string resource has nID.
HOST_MODULE_API int HostModuleLoadString(UINT nID, wchar_t* pszText, int cchText);
typedef int (*HOST_MODULE_LOAD_STRING)(UINT, wchar_t*, int);
