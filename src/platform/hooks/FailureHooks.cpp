// The test build keeps the last file failure message the appender built and counts them,
// and counts the appender's opens of the log by the lines each carried (see Hooks.h and
// TestHooks.h).

#include <atomic>
#include <mutex>

#include "VeskString.h"
#include "platform/NoDestructor.h"
#include "platform/hooks/TestHooks.h"

namespace {

// Made at the first use and never destroyed, so that a failure noted from a host's exit
// code, after the library's statics are gone, still finds it.
struct CFailureRecord {
    std::mutex lock;
    CString strLast;
    int nCount = 0;
};

CFailureRecord& Record() {
    static CNoDestructor<CFailureRecord> s_record;
    return *s_record;
}

}  // namespace

void VeskNoteFileFailure(const wchar_t* pszMessage) {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strLast = pszMessage;
    ++record.nCount;
}

const wchar_t* VeskTestLastFileFailure() {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.strLast;
}

int VeskTestFileFailureCount() {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    return record.nCount;
}

void VeskTestResetFileFailure() {
    CFailureRecord& record = Record();
    std::lock_guard<std::mutex> guard(record.lock);
    record.strLast.Empty();
    record.nCount = 0;
}

namespace {

std::atomic<long> g_anOpenLines[VESK_TEST_OPEN_LINES_MAX + 1];
// The lines written through the open now in use; only the appender's writer, one thread at a
// time, counts them.
std::atomic<int> g_nLinesOfThisOpen(0);
std::atomic<long> g_nTrims(0);

}  // namespace

void VeskNoteLineWritten() { g_nLinesOfThisOpen.fetch_add(1); }

void VeskNoteOpenEnd() {
    int nLines = g_nLinesOfThisOpen.exchange(0);
    if (nLines > VESK_TEST_OPEN_LINES_MAX) nLines = VESK_TEST_OPEN_LINES_MAX;
    g_anOpenLines[nLines].fetch_add(1);
}

long VeskTestOpenLines(int nLines) {
    if (nLines < 0 || nLines > VESK_TEST_OPEN_LINES_MAX) return 0;
    return g_anOpenLines[nLines].load();
}

void VeskNoteTrim() { g_nTrims.fetch_add(1); }

long VeskTestTrimCount() { return g_nTrims.load(); }
