// The test build keeps the last file failure message the appender built and counts them
// (see Hooks.h and TestHooks.h).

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
