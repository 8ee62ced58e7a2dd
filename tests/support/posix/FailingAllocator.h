// FailingAllocator.h: the program's own operator new, which can fail one chosen allocation,
// for the tests of running out of memory, and a test of whether a lock is free.
//
// Include this header in exactly one source file of a test program: it defines the
// replacement operators, which the shared library's allocations reach too natively (the
// program's definition takes the place of the C++ runtime's). Disarmed, it allocates with
// malloc and only counts.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/posix/PosixLock.h"
#include "support/VeskTest.h"

namespace TestAllocator {

// The allocation that fails, counted from Arm: 0 fails none.
inline std::atomic<long> g_nFailAt{0};
inline std::atomic<long> g_nSeen{0};
// The one thread whose allocations count (ArmOnThisThread), or 0 for every thread.
inline std::atomic<unsigned long> g_nOnlyThread{0};
// The armed allocation has failed since the last arming.
inline std::atomic<bool> g_bFired{false};
// Blocks taken and not given back.
inline std::atomic<long> g_nLive{0};

// Makes allocation number n (from 1, counted from now) fail with std::bad_alloc.
inline void Arm(long n) {
    g_nOnlyThread.store(0);
    g_bFired.store(false);
    g_nSeen.store(0);
    g_nFailAt.store(n);
}
// The same, counting only the allocations of the calling thread.
inline void ArmOnThisThread(long n) {
    g_nFailAt.store(0);
    g_bFired.store(false);
    g_nSeen.store(0);
    g_nOnlyThread.store(static_cast<unsigned long>(pthread_self()));
    g_nFailAt.store(n);
}
// Disarms an arming of the calling thread (ArmOnThisThread), so that what the thread does
// next is not failed; other armings stay.
inline void DisarmIfThisThread() {
    if (g_nOnlyThread.load() == static_cast<unsigned long>(pthread_self())) g_nFailAt.store(0);
}
// Whether the armed allocation failed since the last arming.
inline bool Fired() { return g_bFired.load(); }

// A host's own code run at an allocation (a hook on the library's path): at allocation
// number n of the calling thread, from now, pfnHook is called once, then the allocation goes
// on as usual.
inline std::atomic<long> g_nHookAt{0};
inline std::atomic<long> g_nHookSeen{0};
inline std::atomic<unsigned long> g_nHookThread{0};
inline std::atomic<void (*)()> g_pfnHook{nullptr};
inline void HookOnThisThread(long n, void (*pfnHook)()) {
    g_nHookAt.store(0);
    g_pfnHook.store(pfnHook);
    g_nHookSeen.store(0);
    g_nHookThread.store(static_cast<unsigned long>(pthread_self()));
    g_nHookAt.store(n);
}
// Disarms; true when the armed allocation has not been reached (the call completed before
// it), false when it failed.
inline bool Disarm() { return g_nFailAt.exchange(0) != 0; }
// Allocations seen since Arm.
inline long Seen() { return g_nSeen.load(); }
inline long Live() { return g_nLive.load(); }

inline void* Allocate(size_t nBytes) {
    if (g_nHookAt.load() > 0 &&
        g_nHookThread.load() == static_cast<unsigned long>(pthread_self()) &&
        g_nHookSeen.fetch_add(1) + 1 == g_nHookAt.load()) {
        g_nHookAt.store(0);
        if (void (*pfnHook)() = g_pfnHook.load()) pfnHook();
    }
    if (g_nFailAt.load() > 0 &&
        (g_nOnlyThread.load() == 0 ||
         g_nOnlyThread.load() == static_cast<unsigned long>(pthread_self())) &&
        g_nSeen.fetch_add(1) + 1 == g_nFailAt.load()) {
        g_nFailAt.store(0);
        g_bFired.store(true);
        // As the standard operator new does: the new-handler first, if the program set one.
        if (std::new_handler pfnHandler = std::get_new_handler()) pfnHandler();
        throw std::bad_alloc();
    }
    void* p = std::malloc(nBytes ? nBytes : 1);
    if (p == NULL) throw std::bad_alloc();
    ++g_nLive;
    return p;
}

inline void Release(void* p) {
    if (p == NULL) return;
    --g_nLive;
    std::free(p);
}

// True when another thread can take the lock at once: the calling thread holds none of it.
inline bool IsFree(CRITICAL_SECTION* pLock) { return TestLockIsFree(pLock); }

}  // namespace TestAllocator

void* operator new(size_t nBytes) { return TestAllocator::Allocate(nBytes); }
void* operator new[](size_t nBytes) { return TestAllocator::Allocate(nBytes); }
void* operator new(size_t nBytes, const std::nothrow_t&) noexcept {
    try {
        return TestAllocator::Allocate(nBytes);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}
void* operator new[](size_t nBytes, const std::nothrow_t&) noexcept {
    try {
        return TestAllocator::Allocate(nBytes);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}
void operator delete(void* p) noexcept { TestAllocator::Release(p); }
void operator delete[](void* p) noexcept { TestAllocator::Release(p); }
void operator delete(void* p, size_t) noexcept { TestAllocator::Release(p); }
void operator delete[](void* p, size_t) noexcept { TestAllocator::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { TestAllocator::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { TestAllocator::Release(p); }
