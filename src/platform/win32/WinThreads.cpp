// Threads on Windows: a slim reader/writer lock and a condition variable of the kernel to
// sleep on a word, the thread id, and the loader's own answer to whether the process is
// ending.

#include "platform/Threads.h"
#include "platform/win32/WinApi.h"

namespace {

// One pair serves every word: a thread that wakes looks at its own word again, so the wake
// of another word costs it a look, never a line. Both start as zero bytes, constant
// initialised: usable before and after the module's statics.
SRWLOCK g_wordLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_wordChanged = CONDITION_VARIABLE_INIT;

typedef BOOLEAN(WINAPI* PFN_SHUTDOWN_IN_PROGRESS)();

}  // namespace

void VeskWaitWord(std::atomic<unsigned>* pWord, unsigned nValue) {
    AcquireSRWLockExclusive(&g_wordLock);
    // A change made before the lock was taken is seen here; one made after it wakes this
    // thread, since the waker takes the lock before it wakes.
    if (pWord->load() == nValue) SleepConditionVariableSRW(&g_wordChanged, &g_wordLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&g_wordLock);
}

void VeskWakeWord(std::atomic<unsigned>*) {
    AcquireSRWLockExclusive(&g_wordLock);
    ReleaseSRWLockExclusive(&g_wordLock);
    WakeAllConditionVariable(&g_wordChanged);
}

uintptr_t VeskCurrentThreadId() { return static_cast<uintptr_t>(GetCurrentThreadId()); }

unsigned long long VeskMonotonicNanos() {
    static const unsigned long long s_nPerSecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<unsigned long long>(frequency.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const unsigned long long nTicks = static_cast<unsigned long long>(now.QuadPart);
    return nTicks / s_nPerSecond * 1000000000ull + nTicks % s_nPerSecond * 1000000000ull / s_nPerSecond;
}

unsigned VeskProcessorCount() {
    static const unsigned s_nProcessors = [] {
        DWORD_PTR nProcess = 0;
        DWORD_PTR nSystem = 0;
        unsigned n = 0;
        if (GetProcessAffinityMask(GetCurrentProcess(), &nProcess, &nSystem))
            for (; nProcess != 0; nProcess &= nProcess - 1) ++n;
        return n > 0 ? n : 1u;
    }();
    return s_nProcessors;
}

bool VeskProcessIsEnding() {
    // ntdll's RtlDllShutdownInProgress is true from the moment ExitProcess has ended the
    // other threads; it is looked up once.
    static const PFN_SHUTDOWN_IN_PROGRESS s_pfnInProgress = [] {
        const HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
        // One function pointer type to another: the address is the function's.
        return hNtdll == NULL ? PFN_SHUTDOWN_IN_PROGRESS(NULL)
                              : reinterpret_cast<PFN_SHUTDOWN_IN_PROGRESS>(reinterpret_cast<void (*)()>(
                                    GetProcAddress(hNtdll, "RtlDllShutdownInProgress")));
    }();
    return s_pfnInProgress != NULL && s_pfnInProgress() != 0;
}

void VeskAtFork(void (*)(), void (*)(), void (*)()) {}
