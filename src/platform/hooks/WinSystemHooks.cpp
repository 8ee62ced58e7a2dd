// The substitutes of the test build for the registry and event log calls of the Windows
// failure report (see WinSystemHooks.h and VESK_SYSTEM in Hooks.h): each notes the call in
// the record that the tests read (TestHooks.h), fails it when a test has asked for that, and
// else makes the system's own call.

#include "platform/win32/WinSystemHooks.h"

#include <atomic>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/NoDestructor.h"
#include "platform/hooks/TestHooks.h"

namespace {

struct CRecordedEvent {
    std::wstring strSource;
    bool bLocalComputer;
    unsigned int nType;
    unsigned int nCategory;
    unsigned long nEventID;
    bool bNoUser;
    int nStrings;
    bool bHasFirstString;
    std::wstring strFirstString;
    unsigned long nDataSize;
    bool bNoData;
};

struct CSourceName {
    std::wstring strName;
    bool bLocalComputer;
};

// Everything lives in one object, made when a test first asks for the record and never
// destroyed (the test library is not unloaded while a test runs). Until a test asks for it
// nothing is recorded and nothing is allocated: a host's reports leave no trace here.
struct CEventLogRecord {
    std::mutex lock;
    std::wstring strTrace;
    std::wstring strFailCall;  // empty: nothing fails
    std::map<HANDLE, CSourceName> sources;
    std::deque<CRecordedEvent> events;  // a deque: texts handed out stay where they are
};

std::atomic<bool> g_bRecording(false);

CEventLogRecord& Record() {
    static CNoDestructor<CEventLogRecord> s_record;
    g_bRecording.store(true);
    return *s_record;
}

bool Recording() { return g_bRecording.load(); }

// "HKEY_LOCAL_MACHINE" and the other roots by name; "(key)" for any other handle.
const wchar_t* RootName(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    if (hKey == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (hKey == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    if (hKey == HKEY_USERS) return L"HKEY_USERS";
    return L"(key)";
}

// Notes one call in the trace, as one line "Name detail", and returns true when a test has
// asked calls that begin with this text to fail: the hook then fails the call without
// making it.
bool NoteCall(const wchar_t* pszCall, const wchar_t* pszDetail) {
    if (!Recording()) return false;
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    std::wstring strLine = pszCall;
    if (pszDetail != NULL) {
        strLine += L' ';
        strLine += pszDetail;
    }
    record.strTrace += strLine;
    record.strTrace += L'\n';
    return !record.strFailCall.empty() &&
           strLine.compare(0, record.strFailCall.size(), record.strFailCall) == 0;
}

// Notes the handle an event source registration returned (null handles are not noted),
// so that the events reported through it carry the source name.
void NoteSource(HANDLE hEventLog, LPCWSTR pszServer, LPCWSTR pszSource) {
    if (hEventLog == NULL || !Recording()) return;
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    CSourceName& source = record.sources[hEventLog];
    source.strName = pszSource ? pszSource : L"";
    source.bLocalComputer = pszServer == NULL;
}

// Notes one event as it is handed to ReportEventW.
void NoteEvent(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID pUserSid,
               WORD wNumStrings, DWORD dwDataSize, LPCWSTR* ppStrings, LPVOID pRawData) {
    if (!Recording()) return;
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    CRecordedEvent event;
    const auto it = record.sources.find(hEventLog);
    event.strSource = it != record.sources.end() ? it->second.strName : L"";
    event.bLocalComputer = it != record.sources.end() && it->second.bLocalComputer;
    event.nType = wType;
    event.nCategory = wCategory;
    event.nEventID = static_cast<unsigned long>(dwEventID);
    event.bNoUser = pUserSid == NULL;
    event.nStrings = wNumStrings;
    event.bHasFirstString = wNumStrings > 0 && ppStrings != NULL && ppStrings[0] != NULL;
    if (event.bHasFirstString) event.strFirstString = ppStrings[0];
    event.nDataSize = static_cast<unsigned long>(dwDataSize);
    event.bNoData = pRawData == NULL;
    record.events.push_back(event);
}

// Forgets the handle at deregistration.
void NoteDeregister(HANDLE hEventLog) {
    if (!Recording()) return;
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.sources.erase(hEventLog);
}

}  // namespace

namespace VeskTestSystem {

LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    std::wstring strDetail = RootName(hKey);
    if (lpSubKey != NULL && *lpSubKey) {
        strDetail += L'\\';
        strDetail += lpSubKey;
    }
    if (NoteCall(L"RegCreateKeyW", strDetail.c_str())) return ERROR_ACCESS_DENIED;
    return ::RegCreateKeyW(hKey, lpSubKey, phkResult);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
    if (NoteCall(L"RegSetValueExW", lpValueName ? lpValueName : L"")) return ERROR_ACCESS_DENIED;
    return ::RegSetValueExW(hKey, lpValueName, Reserved, dwType, lpData, cbData);
}

LONG RegCloseKey(HKEY hKey) {
    if (NoteCall(L"RegCloseKey", NULL)) return ERROR_INVALID_HANDLE;
    return ::RegCloseKey(hKey);
}

HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
    if (NoteCall(L"RegisterEventSourceW", lpSourceName ? lpSourceName : L"")) return NULL;
    const HANDLE hEventLog = ::RegisterEventSourceW(lpUNCServerName, lpSourceName);
    NoteSource(hEventLog, lpUNCServerName, lpSourceName);
    return hEventLog;
}

BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                  WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData) {
    if (NoteCall(L"ReportEventW", NULL)) return FALSE;
    NoteEvent(hEventLog, wType, wCategory, dwEventID, lpUserSid, wNumStrings, dwDataSize, lpStrings,
              lpRawData);
    return ::ReportEventW(hEventLog, wType, wCategory, dwEventID, lpUserSid, wNumStrings,
                          dwDataSize, lpStrings, lpRawData);
}

BOOL DeregisterEventSource(HANDLE hEventLog) {
    if (NoteCall(L"DeregisterEventSource", NULL)) return FALSE;
    NoteDeregister(hEventLog);
    return ::DeregisterEventSource(hEventLog);
}

}  // namespace VeskTestSystem

int VeskTestEventCount() {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return static_cast<int>(record.events.size());
}

BOOL VeskTestGetEvent(int nIndex, VESK_TEST_EVENT* pEvent) {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    if (pEvent == NULL || nIndex < 0 || nIndex >= static_cast<int>(record.events.size()))
        return FALSE;
    const CRecordedEvent& event = record.events[static_cast<size_t>(nIndex)];
    pEvent->pszSource = event.strSource.c_str();
    pEvent->bLocalComputer = event.bLocalComputer;
    pEvent->nType = event.nType;
    pEvent->nCategory = event.nCategory;
    pEvent->nEventID = event.nEventID;
    pEvent->bNoUser = event.bNoUser;
    pEvent->nStrings = event.nStrings;
    pEvent->pszFirstString = event.bHasFirstString ? event.strFirstString.c_str() : NULL;
    pEvent->nDataSize = event.nDataSize;
    pEvent->bNoData = event.bNoData;
    return TRUE;
}

const wchar_t* VeskTestEventLogTrace() {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.strTrace.c_str();
}

void VeskTestResetEventLog() {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strTrace.clear();
    record.strFailCall.clear();
    record.events.clear();
}

void VeskTestFailEventLogCall(const wchar_t* pszCall) {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strFailCall = pszCall ? pszCall : L"";
}
