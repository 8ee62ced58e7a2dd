// The locks natively: recursive pthread mutexes, entered with a short spin first. Also the
// storage of the module's two public locks, which needs the complete type.

#include "platform/posix/PosixLock.h"

#include "LogFile.h"
#include "LogFileExt.h"
#include "platform/Lock.h"

CRITICAL_SECTION CLogFile::m_csLogFileLock;
CRITICAL_SECTION CLogFileExt::m_csLogFileExtLock;

namespace {

// A logging call holds the lock for one open, write and close of the log, a few
// microseconds: a thread that finds it taken tries again for about as long, pausing a
// little longer each time, before it sleeps in the kernel. The lock then passes between
// threads without a sleep and a wake-up for every line.
const int LOCK_SPIN_ROUNDS = 4;

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

}  // namespace

void VeskInitializeLock(CRITICAL_SECTION* pLock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&pLock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void VeskEnterLock(CRITICAL_SECTION* pLock) {
    for (int nRound = 0, nPauses = 1; nRound < LOCK_SPIN_ROUNDS; ++nRound, nPauses *= 2) {
        if (pthread_mutex_trylock(&pLock->mutex) == 0) return;
        for (int i = 0; i < nPauses; ++i) CpuPause();
    }
    pthread_mutex_lock(&pLock->mutex);
}

void VeskLeaveLock(CRITICAL_SECTION* pLock) { pthread_mutex_unlock(&pLock->mutex); }

void VeskDeleteLock(CRITICAL_SECTION* pLock) { pthread_mutex_destroy(&pLock->mutex); }
