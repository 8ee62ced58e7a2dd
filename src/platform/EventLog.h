// EventLog.h: the registry and event log services that the file failure report calls by
// their Windows names (RegCreateKeyW, RegSetValueExW, RegCloseKey, RegisterEventSourceW,
// ReportEventW, DeregisterEventSource), and the record of those calls that the library's
// tests read (TestSeams.h).
//
// On Windows the names lead to thin wrappers around the real services: each notes the
// call and then makes it. Natively they are the stand-ins of posix/PosixApi.h, which note
// their calls the same way. Include this header only where the report is made.
#pragma once

#include "platform/Kernel.h"

// The record, kept by EventLogSeam.cpp. Every function below is thread-safe.

// Notes one call in the trace, as one line "Name detail" (see VeskTestEventLogTrace), and
// returns true when a test has asked calls that begin with this text to fail: the caller
// then fails the call without making it.
bool VeskEventLogNoteCall(const wchar_t* pszCall, const wchar_t* pszDetail);
// Notes the handle an event source registration returned (null handles are not noted),
// so that the events reported through it carry the source name.
void VeskEventLogNoteSource(HANDLE hEventLog, LPCWSTR pszServer, LPCWSTR pszSource);
// Notes one event as it is handed to ReportEventW.
void VeskEventLogNoteEvent(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                           PSID pUserSid, WORD wNumStrings, DWORD dwDataSize, LPCWSTR* ppStrings,
                           LPVOID pRawData);
// Forgets the handle at deregistration.
void VeskEventLogNoteDeregister(HANDLE hEventLog);
// "HKEY_LOCAL_MACHINE" and the other roots by name; "(key)" for any other handle.
const wchar_t* VeskRegistryRootName(HKEY hKey);

#if defined(_WIN32)
// The recording wrappers of win32/WinEventLog.cpp, with the signatures of the real calls.
LONG VeskRegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG VeskRegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                        const BYTE* lpData, DWORD cbData);
LONG VeskRegCloseKey(HKEY hKey);
HANDLE VeskRegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
BOOL VeskReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                      WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);
BOOL VeskDeregisterEventSource(HANDLE hEventLog);

#ifndef VESK_EVENTLOG_REAL_NAMES
// <windows.h> declares the real calls under these names; the report reaches them through
// the wrappers above.
#undef RegCreateKeyW
#undef RegSetValueExW
#undef RegCloseKey
#undef RegisterEventSourceW
#undef ReportEventW
#undef DeregisterEventSource
#define RegCreateKeyW VeskRegCreateKeyW
#define RegSetValueExW VeskRegSetValueExW
#define RegCloseKey VeskRegCloseKey
#define RegisterEventSourceW VeskRegisterEventSourceW
#define ReportEventW VeskReportEventW
#define DeregisterEventSource VeskDeregisterEventSource
#endif
#endif
