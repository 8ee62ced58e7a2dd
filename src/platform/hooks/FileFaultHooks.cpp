// The test build's failures of file operations on demand (Hooks.h, TestHooks.h): a call of
// CFile that a test has armed fails with the error given, as if the system had reported it.

#include <atomic>

#include "platform/hooks/TestHooks.h"

namespace {

// One armed fault per operation; plain atomics, so that any thread's call may meet it.
struct CFault {
    std::atomic<int> nBefore{0};    // calls still to make before the first failure
    std::atomic<int> nLeft{0};      // failures still to make (-1: every call)
    std::atomic<long> lError{0};
    std::atomic<void (*)()> pfnOnFault{nullptr};
};

CFault g_aFaults[VESK_FILE_OPERATIONS];

}  // namespace

long VeskHookFileFault(VESK_FILE_OPERATION nOperation) {
    CFault& fault = g_aFaults[nOperation];
    if (fault.nLeft.load() == 0) return 0;
    if (fault.nBefore.load() > 0 && fault.nBefore.fetch_sub(1) > 0) return 0;
    int nLeft = fault.nLeft.load();
    while (nLeft != 0 && !fault.nLeft.compare_exchange_weak(nLeft, nLeft < 0 ? nLeft : nLeft - 1)) {
    }
    if (nLeft == 0) return 0;
    if (void (*pfnOnFault)() = fault.pfnOnFault.load()) pfnOnFault();
    return fault.lError.load();
}

void VeskTestFailFileOperation(VESK_FILE_OPERATION nOperation, int nCall, int nCount, long lError,
                               void (*pfnOnFault)()) {
    CFault& fault = g_aFaults[nOperation];
    fault.nLeft.store(0);
    fault.lError.store(lError);
    fault.pfnOnFault.store(pfnOnFault);
    fault.nBefore.store(nCall > 1 ? nCall - 1 : 0);
    fault.nLeft.store(nCount > 0 ? nCount : -1);
}

void VeskTestClearFileFaults() {
    for (CFault& fault : g_aFaults) {
        fault.nLeft.store(0);
        fault.nBefore.store(0);
        fault.pfnOnFault.store(nullptr);
    }
}
