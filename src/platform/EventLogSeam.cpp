// The record of the registry and event log calls of the failure report, for the tests
// (see EventLog.h and TestSeams.h).

#include <atomic>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/EventLog.h"
#include "platform/TestSeams.h"

namespace {

// One reported event, with its texts copied because the caller's pointers need not outlive the
// call. Nulls become flags, so a test can tell a null string from an empty one.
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

// What a source handle was opened with. Events arrive with the handle alone, so this supplies
// their name and server.
struct CSourceName {
    std::wstring strName;
    bool bLocalComputer;
};

// Everything lives in one heap object, made when a test first asks for the record and
// freed when the library is unloaded or the process ends (no report is recorded after
// that). Until a test asks for it nothing is recorded and nothing is allocated: a host's
// reports leave no trace here.
struct CEventLogRecord {
    // Guards every other member; the pointer to the record is atomic instead.
    std::mutex lock;
    std::wstring strTrace;
    std::wstring strFailCall;  // empty: nothing fails
    // Handles noted as opened and not yet as deregistered.
    std::map<HANDLE, CSourceName> sources;
    std::deque<CRecordedEvent> events;  // a deque: texts handed out stay where they are
};

// Null until a test function asks for the record, which also makes it the on/off switch of
// recording.
std::atomic<CEventLogRecord*> g_pRecord(NULL);

// Makes the record on first use. Test functions call it directly and so start recording; the note
// functions check Recording() first, so that they never allocate a record themselves.
CEventLogRecord& Record() {
    CEventLogRecord* pRecord = g_pRecord.load();
    if (pRecord == NULL) {
        CEventLogRecord* pNew = new CEventLogRecord;
        if (g_pRecord.compare_exchange_strong(pRecord, pNew))
            pRecord = pNew;
        else
            delete pNew;  // another thread made it first; pRecord now holds that one
    }
    return *pRecord;
}

bool Recording() { return g_pRecord.load() != NULL; }

// Swaps in null before deleting, so Recording() is false from then on.
struct CRecordRelease {
    ~CRecordRelease() { delete g_pRecord.exchange(NULL); }
} g_recordRelease;

}  // namespace

// Adds one line to the trace and returns true when the call is to fail. The trace is written
// first, so a failed call shows in it too.
bool VeskEventLogNoteCall(const wchar_t* pszCall, const wchar_t* pszDetail) {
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
    // A prefix match: "RegC" would fail both RegCreateKeyW and RegCloseKey, while a text that goes
    // on into the detail picks out one call.
    return !record.strFailCall.empty() &&
           strLine.compare(0, record.strFailCall.size(), record.strFailCall) == 0;
}

void VeskEventLogNoteSource(HANDLE hEventLog, LPCWSTR pszServer, LPCWSTR pszSource) {
    // A null handle is a failed registration and has no source to remember.
    if (hEventLog == NULL || !Recording()) return;
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    // A handle value used again overwrites its old entry.
    CSourceName& source = record.sources[hEventLog];
    source.strName = pszSource ? pszSource : L"";
    source.bLocalComputer = pszServer == NULL;
}

void VeskEventLogNoteEvent(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                           PSID pUserSid, WORD wNumStrings, DWORD dwDataSize, LPCWSTR* ppStrings,
                           LPVOID pRawData) {
    if (!Recording()) return;
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    CRecordedEvent event;
    // Looked up with find, since operator[] would add an entry for an unknown handle; such an
    // event gets an empty name and false.
    const auto it = record.sources.find(hEventLog);
    event.strSource = it != record.sources.end() ? it->second.strName : L"";
    event.bLocalComputer = it != record.sources.end() && it->second.bLocalComputer;
    event.nType = wType;
    event.nCategory = wCategory;
    event.nEventID = static_cast<unsigned long>(dwEventID);
    event.bNoUser = pUserSid == NULL;
    event.nStrings = wNumStrings;
    // The count and the array are tested before the first element is read.
    event.bHasFirstString = wNumStrings > 0 && ppStrings != NULL && ppStrings[0] != NULL;
    if (event.bHasFirstString) event.strFirstString = ppStrings[0];
    event.nDataSize = static_cast<unsigned long>(dwDataSize);
    event.bNoData = pRawData == NULL;
    record.events.push_back(event);
}

// Forgets only the handle; recorded events hold their own copy of the name.
void VeskEventLogNoteDeregister(HANDLE hEventLog) {
    if (!Recording()) return;
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.sources.erase(hEventLog);
}

const wchar_t* VeskRegistryRootName(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    if (hKey == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (hKey == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    if (hKey == HKEY_USERS) return L"HKEY_USERS";
    return L"(key)";
}

int VeskTestEventCount() {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return static_cast<int>(record.events.size());
}

// Index 0 is the oldest event. The texts handed out point into the record and last until
// VeskTestResetEventLog; on FALSE *pEvent is unchanged.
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

// The pointer is into the live trace, so a later noted call or a reset can invalidate it.
const wchar_t* VeskTestEventLogTrace() {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.strTrace.c_str();
}

// Keeps the open sources, so an event reported later through one still finds its name.
void VeskTestResetEventLog() {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strTrace.clear();
    record.strFailCall.clear();
    record.events.clear();
}

// Stays in force for every matching call until replaced or reset; null or empty text turns it off.
void VeskTestFailEventLogCall(const wchar_t* pszCall) {
    CEventLogRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strFailCall = pszCall ? pszCall : L"";
}
