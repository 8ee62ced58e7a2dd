// Keeps the last file failure message for the tests (see TestSeams.h).

#include <mutex>

#include "VeskString.h"
#include "platform/TestSeams.h"

namespace {

// A namespace-scope mutex is constant-initialised and trivially destroyed: usable at any
// time during load, unload and exit, and it leaves no memory behind when the library is
// unloaded (a heap one would leak at every dlclose).
std::mutex g_seamLock;
std::mutex& SeamLock() { return g_seamLock; }
// Made at the first failure and freed when the library is unloaded or the process ends
// (a failure after that makes it again), so that an unloaded library leaves nothing
// behind. Guarded by SeamLock.
CString* g_pLastFailure = NULL;
struct CLastFailureRelease {
    ~CLastFailureRelease() {
        std::lock_guard<std::mutex> guard(g_seamLock);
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
    std::lock_guard<std::mutex> guard(SeamLock());
    LastFailure() = pszMessage;
    ++g_nFailures;
}

const wchar_t* VeskTestLastFileFailure() {
    std::lock_guard<std::mutex> guard(SeamLock());
    return LastFailure();
}

int VeskTestFileFailureCount() {
    std::lock_guard<std::mutex> guard(SeamLock());
    return g_nFailures;
}

void VeskTestResetFileFailure() {
    std::lock_guard<std::mutex> guard(SeamLock());
    LastFailure().Empty();
    g_nFailures = 0;
}
