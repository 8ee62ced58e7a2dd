// The test DLL's own operator new and delete (Windows): they allocate with malloc and count,
// and fail the allocation a test has armed (TestHooks.h). A host program's runtime does not
// share its operator new with a DLL, so the tests of running out of memory reach the
// library's allocations here. Part of the test DLL only.

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/hooks/TestHooks.h"

namespace {

// The allocation that fails, counted from the arming: 0 fails none.
std::atomic<long> g_nFailAt{0};
std::atomic<long> g_nSeen{0};
std::atomic<bool> g_bFired{false};
std::atomic<long> g_nHookAt{0};
std::atomic<long> g_nHookSeen{0};
std::atomic<void (*)()> g_pfnHook{nullptr};

void* Allocate(size_t nBytes) {
    if (g_nHookAt.load() > 0 && g_nHookSeen.fetch_add(1) + 1 == g_nHookAt.load()) {
        g_nHookAt.store(0);
        if (void (*pfnHook)() = g_pfnHook.load()) pfnHook();
    }
    if (g_nFailAt.load() > 0 && g_nSeen.fetch_add(1) + 1 == g_nFailAt.load()) {
        g_nFailAt.store(0);
        g_bFired.store(true);
        throw std::bad_alloc();
    }
    void* p = std::malloc(nBytes ? nBytes : 1);
    if (p == NULL) throw std::bad_alloc();
    return p;
}

}  // namespace

void VeskTestArmAllocation(long n) {
    g_bFired.store(false);
    g_nSeen.store(0);
    g_nFailAt.store(n);
}

bool VeskTestDisarmAllocation() { return g_nFailAt.exchange(0) != 0; }

bool VeskTestAllocationFired() { return g_bFired.load(); }

void VeskTestHookAllocation(long n, void (*pfnHook)()) {
    g_nHookAt.store(0);
    g_pfnHook.store(pfnHook);
    g_nHookSeen.store(0);
    g_nHookAt.store(n);
}

void* operator new(size_t nBytes) { return Allocate(nBytes); }
void* operator new[](size_t nBytes) { return Allocate(nBytes); }
void* operator new(size_t nBytes, const std::nothrow_t&) noexcept {
    try {
        return Allocate(nBytes);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}
void* operator new[](size_t nBytes, const std::nothrow_t&) noexcept {
    try {
        return Allocate(nBytes);
    } catch (const std::bad_alloc&) {
        return NULL;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
