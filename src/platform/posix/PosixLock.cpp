// The locks natively: recursive pthread mutexes, entered with a short spin first, that know
// the thread holding them.

#include "platform/posix/PosixLock.h"

#include "platform/Lock.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// A logging call holds the lock while it puts its line together and hands it over, well
// under a microsecond: a thread that finds it taken tries again every few pauses, for up to
// about LOCK_SPIN_TRIES times, before it sleeps in the kernel. The lock then passes between
// threads without a sleep and a wake-up for every line, and a thread never pauses long after
// the lock is free.
const int LOCK_SPIN_TRIES = 100;
const int LOCK_SPIN_PAUSES = 8;

// Counts one more entry of the calling thread, which holds the mutex.
void CountEntry(CRITICAL_SECTION* pLock) {
    // The owner is stored before the count that makes it meaningful (VeskHoldsLock).
    if (pLock->nHolds.load(std::memory_order_relaxed) == 0)
        pLock->owner.store(pthread_self(), std::memory_order_relaxed);
    pLock->nHolds.fetch_add(1, std::memory_order_release);
}

}  // namespace

void VeskInitializeLock(CRITICAL_SECTION* pLock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&pLock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pLock->nHolds.store(0, std::memory_order_relaxed);
    pLock->owner.store(pthread_t(), std::memory_order_relaxed);
    pLock->nHoldsBeforeFork = 0;
}

void VeskEnterLock(CRITICAL_SECTION* pLock) {
    // A thread that holds the lock enters again at once; any other tries only when the lock
    // looks free, so that the spinners do not take the lock's line from its owner.
    for (int nTry = 0; nTry < LOCK_SPIN_TRIES; ++nTry) {
        if (pthread_mutex_trylock(&pLock->mutex) == 0) {
            CountEntry(pLock);
            return;
        }
        for (int i = 0; i < LOCK_SPIN_PAUSES; ++i) {
            VeskCpuPause();
            if (pLock->nHolds.load(std::memory_order_relaxed) == 0) break;
        }
    }
    pthread_mutex_lock(&pLock->mutex);
    CountEntry(pLock);
}

bool VeskTryEnterLock(CRITICAL_SECTION* pLock) {
    if (pthread_mutex_trylock(&pLock->mutex) != 0) return false;
    CountEntry(pLock);
    return true;
}

void VeskLeaveLock(CRITICAL_SECTION* pLock) {
    pLock->nHolds.fetch_sub(1, std::memory_order_relaxed);
    pthread_mutex_unlock(&pLock->mutex);
}

bool VeskHoldsLock(CRITICAL_SECTION* pLock) {
    // Only the owner sets the owner, before it counts its first entry, and it clears nothing
    // when it leaves: a thread that does not hold the lock may read another thread's owner,
    // never its own.
    return pLock->nHolds.load(std::memory_order_acquire) > 0 &&
           pthread_equal(pLock->owner.load(std::memory_order_relaxed), pthread_self());
}

void VeskDeleteLock(CRITICAL_SECTION* pLock) { pthread_mutex_destroy(&pLock->mutex); }

void VeskEnterLockForFork(CRITICAL_SECTION* pLock) {
    const int nHolds = VeskHoldsLock(pLock) ? pLock->nHolds.load(std::memory_order_relaxed) : 0;
    VeskEnterLock(pLock);
    pLock->nHoldsBeforeFork = nHolds;
}

void VeskLeaveLockAfterFork(CRITICAL_SECTION* pLock, bool bChild) {
    if (!bChild) {
        VeskLeaveLock(pLock);
        return;
    }
    const int nHolds = pLock->nHoldsBeforeFork;
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer would still see the mutex made anew held by the forking thread,
    // as often as it took it: it is told of as many releases first.
    for (int i = 0; i <= nHolds; ++i) {
        __tsan_mutex_pre_unlock(&pLock->mutex, 0);
        __tsan_mutex_post_unlock(&pLock->mutex, 0);
    }
#endif
    VeskInitializeLock(pLock);
    for (int i = 0; i < nHolds; ++i) VeskEnterLock(pLock);
}
