// Keeps the last file failure message for the tests (see TestSeams.h).

#include <mutex>

#include "VeskString.h"
#include "platform/TestSeams.h"

namespace {

std::mutex& SeamLock() {
    static std::mutex* s_pLock = new std::mutex;  // never destroyed: usable at exit
    return *s_pLock;
}
CString& LastFailure() {
    static CString* s_pLast = new CString;
    return *s_pLast;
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
