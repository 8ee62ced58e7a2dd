// WinSystemHooks.h: the substitutes that the test build puts in place of the system calls
// the Windows backend makes through VESK_SYSTEM (Hooks.h), with the signatures of the calls
// themselves. Each records the call, fails it without making it when a test has asked
// (hooks/TestHooks.h), and else makes the real call (hooks/WinSystemHooks.cpp). The shipped
// build declares nothing here: VESK_SYSTEM(call) is the call.
#pragma once

#include "platform/win32/WinApi.h"

#if defined(VESKLIB_TEST_HOOKS)

namespace VeskTestSystem {

LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegCloseKey(HKEY hKey);
HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                  WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);
BOOL DeregisterEventSource(HANDLE hEventLog);

}  // namespace VeskTestSystem

#endif
