// Threads on Windows: the system's wait on an address (or a condition variable) to sleep on
// a word, the thread id, and the loader's own answer to whether the process is ending.

#include "platform/Threads.h"
#include "platform/win32/WinApi.h"

namespace {

// Sleeping on a word: the system's WaitOnAddress where it has one (Windows 8 and later, and
// wine), found at run time so that the DLL loads on older systems too; else a slim
// reader/writer lock and a condition variable shared by every word (a thread that wakes
// looks at its own word again, so the wake of another word costs it a look, never a line).
// The pair starts as zero bytes, constant initialised: usable before and after the module's
// statics.
SRWLOCK g_wordLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_wordChanged = CONDITION_VARIABLE_INIT;

typedef BOOL(WINAPI* PFN_WAIT_ON_ADDRESS)(volatile VOID*, PVOID, SIZE_T, DWORD);
typedef VOID(WINAPI* PFN_WAKE_BY_ADDRESS)(PVOID);
typedef BOOLEAN(WINAPI* PFN_SHUTDOWN_IN_PROGRESS)();

// One function pointer type to another: the address is the function's.
template <typename TFunction>
TFunction Lookup(const wchar_t* pszModule, const char* pszName) {
    const HMODULE hModule = GetModuleHandleW(pszModule);
    return hModule == NULL ? TFunction(NULL)
                           : reinterpret_cast<TFunction>(
                                 reinterpret_cast<void (*)()>(GetProcAddress(hModule, pszName)));
}

struct CAddressWait {
    PFN_WAIT_ON_ADDRESS pfnWait;
    PFN_WAKE_BY_ADDRESS pfnWakeAll;
};

const CAddressWait& AddressWait() {
    static const CAddressWait s_wait = [] {
        CAddressWait wait = {Lookup<PFN_WAIT_ON_ADDRESS>(L"kernelbase.dll", "WaitOnAddress"),
                             Lookup<PFN_WAKE_BY_ADDRESS>(L"kernelbase.dll", "WakeByAddressAll")};
        if (wait.pfnWait == NULL || wait.pfnWakeAll == NULL) wait.pfnWait = NULL;
        return wait;
    }();
    return s_wait;
}

}  // namespace

void VeskWaitWord(std::atomic<unsigned>* pWord, unsigned nValue) {
    const CAddressWait& wait = AddressWait();
    if (wait.pfnWait != NULL) {
        wait.pfnWait(reinterpret_cast<volatile VOID*>(pWord), &nValue, sizeof(nValue), INFINITE);
        return;
    }
    AcquireSRWLockExclusive(&g_wordLock);
    // A change made before the lock was taken is seen here; one made after it wakes this
    // thread, since the waker takes the lock before it wakes.
    if (pWord->load() == nValue) SleepConditionVariableSRW(&g_wordChanged, &g_wordLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&g_wordLock);
}

void VeskWakeWord(std::atomic<unsigned>* pWord) {
    const CAddressWait& wait = AddressWait();
    if (wait.pfnWait != NULL) {
        // Only the address is looked at: the word may be gone already.
        wait.pfnWakeAll(reinterpret_cast<PVOID>(pWord));
        return;
    }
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
    static const PFN_SHUTDOWN_IN_PROGRESS s_pfnInProgress =
        Lookup<PFN_SHUTDOWN_IN_PROGRESS>(L"ntdll.dll", "RtlDllShutdownInProgress");
    return s_pfnInProgress != NULL && s_pfnInProgress() != 0;
}

void VeskAtFork(void (*)(), void (*)(), void (*)()) {}
