// Lock.h: the library's locks, on the public CRITICAL_SECTION: a critical section of the
// kernel on Windows; natively a recursive pthread mutex (posix/PosixLock.h). Both are
// re-entrant: the thread that holds a lock may enter it again, and leaves it as often.
//
// The module's two locks (CLogFile::m_csLogFileLock and CLogFileExt::m_csLogFileExtLock)
// are defined with the module's other statics (module/ModuleStatics.cpp, which gets the
// complete type from LockType.h), and made and deleted with these functions by the module's
// load and unload (ModuleEntry.h). Nothing here allocates.
#pragma once

#include "VeskLibDefs.h"

// Makes pLock ready for use. A thread that finds it taken spins briefly before it waits in
// the kernel, so that a lock held for one line passes between threads without a sleep and
// a wake-up for every line.
void VeskInitializeLock(CRITICAL_SECTION* pLock);
// Takes pLock, waiting as long as another thread holds it.
void VeskEnterLock(CRITICAL_SECTION* pLock);
// Takes pLock only if that needs no wait: it is free, or the calling thread holds it
// already. True when taken (leave it with VeskLeaveLock).
bool VeskTryEnterLock(CRITICAL_SECTION* pLock);
// Gives back one VeskEnterLock (or successful VeskTryEnterLock) of the calling thread.
void VeskLeaveLock(CRITICAL_SECTION* pLock);
// True when the calling thread holds pLock (a host may have entered it itself).
bool VeskHoldsLock(CRITICAL_SECTION* pLock);

// Around fork (natively; nothing on Windows, which has none): VeskEnterLockForFork takes
// pLock as VeskEnterLock does, before the process forks, so that no other thread holds it
// then. VeskLeaveLockAfterFork gives it back: in the parent as VeskLeaveLock; in the child,
// whose only thread is the one that forked, it makes the lock anew and held by that thread
// as often as it held it before VeskEnterLockForFork (a mutex that a thread of the parent
// took cannot be given back by the child's).
void VeskEnterLockForFork(CRITICAL_SECTION* pLock);
void VeskLeaveLockAfterFork(CRITICAL_SECTION* pLock, bool bChild);
// Ends pLock, which no thread may hold; it may be made again with VeskInitializeLock.
void VeskDeleteLock(CRITICAL_SECTION* pLock);

// One short pause of a thread that spins on a lock or a flag, telling the processor so
// where it can be told (a few dozen nanoseconds).
inline void VeskCpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}
