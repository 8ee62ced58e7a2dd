// The locks on Windows: the kernel's critical sections, with a spin count.

#include "platform/Lock.h"
#include "platform/win32/WinApi.h"

namespace {

// A logging call holds the shared lock while it puts its line together and hands it over,
// and a writer's open of the log lasts a round trip to the system or more (under wine, to
// the wine server): a thread that finds the lock taken spins this many rounds before it
// waits in the kernel, so that the lock passes between threads without a sleep and a
// wake-up for every line.
const DWORD LOCK_SPIN_COUNT = 4000;

}  // namespace

void VeskInitializeLock(CRITICAL_SECTION* pLock) {
    InitializeCriticalSectionAndSpinCount(pLock, LOCK_SPIN_COUNT);
}

void VeskEnterLock(CRITICAL_SECTION* pLock) { EnterCriticalSection(pLock); }

bool VeskTryEnterLock(CRITICAL_SECTION* pLock) { return TryEnterCriticalSection(pLock) != FALSE; }

void VeskLeaveLock(CRITICAL_SECTION* pLock) { LeaveCriticalSection(pLock); }

bool VeskHoldsLock(CRITICAL_SECTION* pLock) {
    // The kernel keeps the owner's thread id in the section while it is held.
    return pLock->OwningThread ==
           reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

void VeskDeleteLock(CRITICAL_SECTION* pLock) { DeleteCriticalSection(pLock); }

// Windows has no fork.
void VeskEnterLockForFork(CRITICAL_SECTION*) {}
void VeskLeaveLockAfterFork(CRITICAL_SECTION*, bool) {}
