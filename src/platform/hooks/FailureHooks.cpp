// The test build keeps the last file failure message the appender built and counts them,
// and counts the appender's opens of the log by the lines each carried (see Hooks.h and
// TestHooks.h).

#include <atomic>
#include <mutex>

#include "VeskString.h"
#include "platform/hooks/TestHooks.h"

namespace {

// A namespace-scope mutex is constant-initialised and trivially destroyed: usable at any
// time during load, unload and exit, and it leaves no memory behind when the library is
// unloaded (a heap one would leak at every dlclose).
std::mutex g_hookLock;
std::mutex& HookLock() { return g_hookLock; }
// Made at the first failure and freed when the library is unloaded or the process ends
// (a failure after that makes it again), so that an unloaded library leaves nothing
// behind. Guarded by HookLock.
CString* g_pLastFailure = NULL;
struct CLastFailureRelease {
    ~CLastFailureRelease() {
        std::lock_guard<std::mutex> guard(g_hookLock);
        delete g_pLastFailure;
        g_pLastFailure = NULL;
    }
} g_lastFailureRelease;
CString& LastFailure() {
    if (g_pLastFailure == NULL) g_pLastFailure = new CString;
    return *g_pLastFailure;
}
int g_nFailures = 0;

}  // namespace

void VeskNoteFileFailure(const wchar_t* pszMessage) {
    std::lock_guard<std::mutex> guard(HookLock());
    LastFailure() = pszMessage;
    ++g_nFailures;
}

const wchar_t* VeskTestLastFileFailure() {
    std::lock_guard<std::mutex> guard(HookLock());
    return LastFailure();
}

int VeskTestFileFailureCount() {
    std::lock_guard<std::mutex> guard(HookLock());
    return g_nFailures;
}

void VeskTestResetFileFailure() {
    std::lock_guard<std::mutex> guard(HookLock());
    LastFailure().Empty();
    g_nFailures = 0;
}

namespace {

std::atomic<long> g_anOpenLines[VESK_TEST_OPEN_LINES_MAX + 1];

}  // namespace

void VeskNoteOpenLines(int nLines) {
    if (nLines < 0) nLines = 0;
    if (nLines > VESK_TEST_OPEN_LINES_MAX) nLines = VESK_TEST_OPEN_LINES_MAX;
    g_anOpenLines[nLines].fetch_add(1);
}

long VeskTestOpenLines(int nLines) {
    if (nLines < 0 || nLines > VESK_TEST_OPEN_LINES_MAX) return 0;
    return g_anOpenLines[nLines].load();
}

void VeskTestResetOpenLines() {
    for (std::atomic<long>& n : g_anOpenLines) n.store(0);
}
