// The event log report of a file failure: registers the library's event source under
// HKEY_LOCAL_MACHINE and reports the failure message as one error event of the
// Application log (natively: the registry of the process and the system log).

#include <cstdint>
#include <cwchar>

#include "core/LogAppender.h"
#include "platform/EventLog.h"

namespace {

// The event source of the library and its registration key.
const wchar_t LOG_EVENT_SOURCE[] = L"CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2";
const wchar_t LOG_EVENT_SOURCE_KEY[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
    L"CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2";
// The message file of the source, stored with its terminating zero.
const wchar_t LOG_EVENT_MESSAGE_FILE[] = L"%SystemRoot%\\System\\CLogFile";
// The types of event the source reports: error, warning and information.
const uint32_t LOG_EVENT_TYPES_SUPPORTED =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
// Size of the work buffer of the message file value, in wide characters.
const int LOG_EVENT_BUFFER = 120;

// A registry key open for the report, closed when the report ends by any path.
class CKeyClose {
public:
    explicit CKeyClose(HKEY hKey) : m_hKey(hKey) {}
    ~CKeyClose() { RegCloseKey(m_hKey); }
    CKeyClose(const CKeyClose&) = delete;
    CKeyClose& operator=(const CKeyClose&) = delete;

private:
    HKEY m_hKey;
};

// The event source of the report, deregistered when the report ends by any path.
class CSourceRelease {
public:
    explicit CSourceRelease(HANDLE hEventLog) : m_hEventLog(hEventLog) {}
    ~CSourceRelease() { DeregisterEventSource(m_hEventLog); }
    CSourceRelease(const CSourceRelease&) = delete;
    CSourceRelease& operator=(const CSourceRelease&) = delete;

private:
    HANDLE m_hEventLog;
};

}  // namespace

void CLogAppender::ReportFailure(const wchar_t* pszMessage) {
    // Every failure ends the report silently: the caller goes on as before. A failure to
    // allocate passes to the caller, with the key closed and the source released.
    HKEY hKey = NULL;
    if (RegCreateKeyW(HKEY_LOCAL_MACHINE, LOG_EVENT_SOURCE_KEY, &hKey) != ERROR_SUCCESS) return;
    bool bStored;
    {
        const CKeyClose keyClose(hKey);
        wchar_t szMessageFile[LOG_EVENT_BUFFER];
        wcscpy(szMessageFile, LOG_EVENT_MESSAGE_FILE);
        const DWORD cbMessageFile =
            static_cast<DWORD>((wcslen(szMessageFile) + 1) * sizeof(wchar_t));
        bStored = RegSetValueExW(hKey, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                 reinterpret_cast<const BYTE*>(szMessageFile),
                                 cbMessageFile) == ERROR_SUCCESS;
        if (bStored) {
            const uint32_t nTypes = LOG_EVENT_TYPES_SUPPORTED;
            bStored = RegSetValueExW(hKey, L"TypesSupported", 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&nTypes),
                                     static_cast<DWORD>(sizeof(nTypes))) == ERROR_SUCCESS;
        }
    }
    if (!bStored) return;

    HANDLE hEventLog = RegisterEventSourceW(NULL, LOG_EVENT_SOURCE);
    if (hEventLog == NULL) return;
    const CSourceRelease sourceRelease(hEventLog);
    LPCWSTR apszStrings[1] = {pszMessage};
    // Whether the event was written is not looked at: there is no one to tell.
    ReportEventW(hEventLog, EVENTLOG_ERROR_TYPE, 0, 0, NULL, 1, 0, apszStrings, NULL);
}
