// PosixLock.h: the lock type natively. The public headers only name CRITICAL_SECTION; its
// layout is the backend's: one recursive pthread mutex, the thread that holds it, and a hint
// for the threads that wait for it (see Lock.h).
#pragma once

#include <pthread.h>

#include <atomic>

#include "VeskLibDefs.h"

// A line of its own (the threads that wait for it spin on it), so that no other datum is
// slowed by them.
struct alignas(64) _RTL_CRITICAL_SECTION {
    pthread_mutex_t mutex;
    std::atomic<int> nHolds;          // the owner's entries; 0 while free (a hint for spinners)
    std::atomic<pthread_t> owner;     // the thread that holds it; meaningful while nHolds > 0
    int nHoldsBeforeFork;             // the forking thread's entries before it took it for fork
};
