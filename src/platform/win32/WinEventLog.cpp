// The registry and event log on Windows: the real calls, each noted for the tests before
// it is made (see EventLog.h), and the tests' read-back of the registry.

#define VESK_EVENTLOG_REAL_NAMES
#include <cstring>
#include <string>
#include <vector>

#include "platform/EventLog.h"
#include "platform/TestSeams.h"

// Stands between the failure report and the system's registry and event log: each wrapper first
// announces its call by name through VeskEventLogNoteCall, and a true answer makes it return a
// failure value without touching the system. Otherwise the arguments pass unchanged to the real
// function, whose result is returned. The read-back at the end bypasses the notes, so checking the
// registry adds none.
LONG VeskRegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    // A null or empty subkey leaves the root's name alone, without a trailing backslash.
    std::wstring strDetail = VeskRegistryRootName(hKey);
    if (lpSubKey != NULL && *lpSubKey) {
        strDetail += L'\\';
        strDetail += lpSubKey;
    }
    if (VeskEventLogNoteCall(L"RegCreateKeyW", strDetail.c_str())) return ERROR_ACCESS_DENIED;
    return RegCreateKeyW(hKey, lpSubKey, phkResult);
}

LONG VeskRegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                        const BYTE* lpData, DWORD cbData) {
    if (VeskEventLogNoteCall(L"RegSetValueExW", lpValueName ? lpValueName : L""))
        return ERROR_ACCESS_DENIED;
    return RegSetValueExW(hKey, lpValueName, Reserved, dwType, lpData, cbData);
}

LONG VeskRegCloseKey(HKEY hKey) {
    // A simulated failure returns before the real close, so the key stays open.
    if (VeskEventLogNoteCall(L"RegCloseKey", NULL)) return ERROR_INVALID_HANDLE;
    return RegCloseKey(hKey);
}

HANDLE VeskRegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
    if (VeskEventLogNoteCall(L"RegisterEventSourceW", lpSourceName ? lpSourceName : L""))
        return NULL;
    const HANDLE hEventLog = RegisterEventSourceW(lpUNCServerName, lpSourceName);
    // Noted after the call because the handle exists only then; a NULL from a failed registration
    // is passed on too.
    VeskEventLogNoteSource(hEventLog, lpUNCServerName, lpSourceName);
    return hEventLog;
}

BOOL VeskReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                      WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData) {
    if (VeskEventLogNoteCall(L"ReportEventW", NULL)) return FALSE;
    // The event is noted before it is sent, so the note is made even if ReportEventW then fails.
    VeskEventLogNoteEvent(hEventLog, wType, wCategory, dwEventID, lpUserSid, wNumStrings,
                          dwDataSize, lpStrings, lpRawData);
    return ReportEventW(hEventLog, wType, wCategory, dwEventID, lpUserSid, wNumStrings, dwDataSize,
                        lpStrings, lpRawData);
}

BOOL VeskDeregisterEventSource(HANDLE hEventLog) {
    if (VeskEventLogNoteCall(L"DeregisterEventSource", NULL)) return FALSE;
    VeskEventLogNoteDeregister(hEventLog);
    return DeregisterEventSource(hEventLog);
}

// Returns the value's full size in bytes, or -1 if the key or value cannot be read. The copy stops
// at cbData: a 4-byte value read with cbData 2 copies 2 bytes and still returns 4.
int VeskTestQueryRegistryValue(const wchar_t* pszSubKey, const wchar_t* pszValue,
                               unsigned long* pnType, void* pData, int cbData) {
    HKEY hKey = NULL;
    if (pszSubKey == NULL ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszSubKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return -1;
    DWORD dwType = REG_NONE;
    DWORD cbSize = 0;
    int nResult = -1;
    // Without a data buffer this query yields only the size.
    if (RegQueryValueExW(hKey, pszValue, NULL, &dwType, NULL, &cbSize) == ERROR_SUCCESS) {
        // At least one byte, so that an empty value still gives the second query a real buffer.
        std::vector<BYTE> data(cbSize ? cbSize : 1, 0);
        // Holds the capacity going in and the size read coming out; a value that grew since the
        // first query fails here and leaves -1.
        DWORD cbRead = cbSize;
        if (RegQueryValueExW(hKey, pszValue, NULL, &dwType, data.data(), &cbRead) ==
            ERROR_SUCCESS) {
            if (pnType != NULL) *pnType = dwType;
            if (pData != NULL && cbData > 0 && cbRead > 0)
                memcpy(pData, data.data(), cbRead < static_cast<DWORD>(cbData) ? cbRead : cbData);
            nResult = static_cast<int>(cbRead);
        }
    }
    RegCloseKey(hKey);
    return nResult;
}
