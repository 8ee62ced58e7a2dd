// Lock.h: the library's locks, on the public CRITICAL_SECTION: a critical section of the
// kernel on Windows; natively a recursive pthread mutex (posix/PosixLock.h). Both are
// re-entrant: the thread that holds a lock may enter it again, and leaves it as often.
//
// The module's two locks (CLogFile::m_csLogFileLock and CLogFileExt::m_csLogFileExtLock)
// are stored by the backend, where the type is complete, and made and deleted with these
// functions by the module's load and unload (ModuleEntry.h). Nothing here allocates.
#pragma once

#include "VeskLibDefs.h"

// Makes pLock ready for use. A thread that finds it taken spins briefly before it waits in
// the kernel, so that a lock held for one line passes between threads without a sleep and
// a wake-up for every line.
void VeskInitializeLock(CRITICAL_SECTION* pLock);
// Takes pLock, waiting as long as another thread holds it.
void VeskEnterLock(CRITICAL_SECTION* pLock);
// Gives back one VeskEnterLock of the calling thread.
void VeskLeaveLock(CRITICAL_SECTION* pLock);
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
