// The failure report on Windows (FailureReport.h): the registration of the library's event
// source under HKEY_LOCAL_MACHINE, then one error event of the Application event log. Every
// registry and event log call goes through VESK_SYSTEM (Hooks.h), so that the test build
// can watch and fail each of them.

#include <cwchar>

#include "platform/FailureReport.h"
#include "platform/Hooks.h"
#include "platform/win32/WinApi.h"
#include "platform/win32/WinSystemHooks.h"

namespace {

// The event source of the library and its registration key.
const wchar_t LOG_EVENT_SOURCE[] = L"" VESK_EVENT_SOURCE_NAME;
const wchar_t LOG_EVENT_SOURCE_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" VESK_EVENT_SOURCE_NAME;
// The message file of the source, stored with its terminating zero.
const wchar_t LOG_EVENT_MESSAGE_FILE[] = L"%SystemRoot%\\System\\CLogFile";
// The types of event the source reports: error, warning and information.
const DWORD LOG_EVENT_TYPES_SUPPORTED =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
// Size of the work buffer of the message file value, in wide characters.
const int LOG_EVENT_BUFFER = 120;

// A registry key open for the report, closed when the report ends by any path.
class CKeyClose {
public:
    explicit CKeyClose(HKEY hKey) : m_hKey(hKey) {}
    ~CKeyClose() { VESK_SYSTEM(RegCloseKey(m_hKey)); }
    CKeyClose(const CKeyClose&) = delete;
    CKeyClose& operator=(const CKeyClose&) = delete;

private:
    HKEY m_hKey;
};

// The event source of the report, deregistered when the report ends by any path.
class CSourceRelease {
public:
    explicit CSourceRelease(HANDLE hEventLog) : m_hEventLog(hEventLog) {}
    ~CSourceRelease() { VESK_SYSTEM(DeregisterEventSource(m_hEventLog)); }
    CSourceRelease(const CSourceRelease&) = delete;
    CSourceRelease& operator=(const CSourceRelease&) = delete;

private:
    HANDLE m_hEventLog;
};

}  // namespace

void VeskReportFailure(const wchar_t* pszMessage) {
    HKEY hKey = NULL;
    if (VESK_SYSTEM(RegCreateKeyW(HKEY_LOCAL_MACHINE, LOG_EVENT_SOURCE_KEY, &hKey)) !=
        ERROR_SUCCESS)
        return;
    bool bStored;
    {
        const CKeyClose keyClose(hKey);
        wchar_t szMessageFile[LOG_EVENT_BUFFER];
        wcscpy(szMessageFile, LOG_EVENT_MESSAGE_FILE);
        const DWORD cbMessageFile =
            static_cast<DWORD>((wcslen(szMessageFile) + 1) * sizeof(wchar_t));
        bStored = VESK_SYSTEM(RegSetValueExW(hKey, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                             reinterpret_cast<const BYTE*>(szMessageFile),
                                             cbMessageFile)) == ERROR_SUCCESS;
        if (bStored) {
            const DWORD nTypes = LOG_EVENT_TYPES_SUPPORTED;
            bStored =
                VESK_SYSTEM(RegSetValueExW(hKey, L"TypesSupported", 0, REG_DWORD,
                                           reinterpret_cast<const BYTE*>(&nTypes),
                                           static_cast<DWORD>(sizeof(nTypes)))) == ERROR_SUCCESS;
        }
    }
    if (!bStored) return;

    HANDLE hEventLog = VESK_SYSTEM(RegisterEventSourceW(NULL, LOG_EVENT_SOURCE));
    if (hEventLog == NULL) return;
    const CSourceRelease sourceRelease(hEventLog);
    LPCWSTR apszStrings[1] = {pszMessage};
    // Whether the event was written is not looked at: there is no one to tell.
    VESK_SYSTEM(ReportEventW(hEventLog, EVENTLOG_ERROR_TYPE, 0, 0, NULL, 1, 0, apszStrings, NULL));
}
