// The locks natively: recursive pthread mutexes, entered with a short spin first. Also the
// storage of the module's two public locks, which needs the complete type.

#include "platform/posix/PosixLock.h"

#include "LogFile.h"
#include "LogFileExt.h"
#include "platform/Lock.h"

CRITICAL_SECTION CLogFile::m_csLogFileLock;
CRITICAL_SECTION CLogFileExt::m_csLogFileExtLock;

namespace {

// A logging call holds the lock while it builds its line, a microsecond or less: a thread
// that finds it taken tries again every few pauses, for up to about LOCK_SPIN_TRIES times,
// before it sleeps in the kernel. The lock then passes between threads without a sleep and
// a wake-up for every line, and a thread never pauses long after the lock is free.
const int LOCK_SPIN_TRIES = 100;
const int LOCK_SPIN_PAUSES = 8;

}  // namespace

void VeskInitializeLock(CRITICAL_SECTION* pLock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&pLock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pLock->nHolds.store(0, std::memory_order_relaxed);
}

void VeskEnterLock(CRITICAL_SECTION* pLock) {
    // A thread that holds the lock enters again at once; any other tries only when the lock
    // looks free, so that the spinners do not take the lock's line from its owner.
    for (int nTry = 0; nTry < LOCK_SPIN_TRIES; ++nTry) {
        if (pthread_mutex_trylock(&pLock->mutex) == 0) {
            pLock->nHolds.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        for (int i = 0; i < LOCK_SPIN_PAUSES; ++i) {
            VeskCpuPause();
            if (pLock->nHolds.load(std::memory_order_relaxed) == 0) break;
        }
    }
    pthread_mutex_lock(&pLock->mutex);
    pLock->nHolds.fetch_add(1, std::memory_order_relaxed);
}

void VeskLeaveLock(CRITICAL_SECTION* pLock) {
    pLock->nHolds.fetch_sub(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&pLock->mutex);
}

void VeskDeleteLock(CRITICAL_SECTION* pLock) { pthread_mutex_destroy(&pLock->mutex); }
