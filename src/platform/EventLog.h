// EventLog.h: the registry and event log services that the file failure report calls by
// their Windows names (RegCreateKeyW, RegSetValueExW, RegCloseKey, RegisterEventSourceW,
// ReportEventW, DeregisterEventSource).
//
// On Windows they are the system's own; natively the stand-ins of posix/PosixApi.h. Each
// name is given through VESK_HOOKED (Hooks.h): in the shipped library it is the service
// itself, in the test build the hook of the same signature declared below, which records
// the call (and fails it when a test asks) before it makes it. Include this header only
// where the report is made; a file that defines the services or calls the real ones
// defines VESK_EVENTLOG_REAL_NAMES first.
#pragma once

#include "platform/Hooks.h"
#include "platform/Kernel.h"

// "HKEY_LOCAL_MACHINE" and the other roots by name; "(key)" for any other handle.
inline const wchar_t* VeskRegistryRootName(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    if (hKey == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (hKey == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    if (hKey == HKEY_USERS) return L"HKEY_USERS";
    return L"(key)";
}

// The hooks of the test build (hooks/EventLogHooks.cpp), with the signatures of the
// services they stand in front of.
LONG VeskHookRegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG VeskHookRegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                            const BYTE* lpData, DWORD cbData);
LONG VeskHookRegCloseKey(HKEY hKey);
HANDLE VeskHookRegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
BOOL VeskHookReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                          PSID lpUserSid, WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings,
                          LPVOID lpRawData);
BOOL VeskHookDeregisterEventSource(HANDLE hEventLog);

#ifndef VESK_EVENTLOG_REAL_NAMES
#define RegCreateKeyW VESK_HOOKED(RegCreateKeyW)
#define RegSetValueExW VESK_HOOKED(RegSetValueExW)
#define RegCloseKey VESK_HOOKED(RegCloseKey)
#define RegisterEventSourceW VESK_HOOKED(RegisterEventSourceW)
#define ReportEventW VESK_HOOKED(ReportEventW)
#define DeregisterEventSource VESK_HOOKED(DeregisterEventSource)
#endif
