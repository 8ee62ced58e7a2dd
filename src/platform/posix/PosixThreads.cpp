// Threads natively: the futex of Linux to sleep on a word, pthread_self for the thread's
// identity, pthread_atfork.

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Threads.h"

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned),
              "the futex word is the atomic's own storage");

namespace {

long Futex(std::atomic<unsigned>* pWord, int nOperation, unsigned nValue) {
    return syscall(SYS_futex, reinterpret_cast<unsigned*>(pWord), nOperation | FUTEX_PRIVATE_FLAG,
                   nValue, nullptr, nullptr, 0);
}

}  // namespace

void VeskWaitWord(std::atomic<unsigned>* pWord, unsigned nValue) {
    // Returns at once when the word no longer holds the value (EAGAIN), or on a signal.
    Futex(pWord, FUTEX_WAIT, nValue);
}

void VeskWakeWord(std::atomic<unsigned>* pWord) {
    // The kernel only looks for sleepers on the address; it reads nothing there.
    Futex(pWord, FUTEX_WAKE, ~0u >> 1);
}

uintptr_t VeskCurrentThreadId() { return static_cast<uintptr_t>(pthread_self()); }

unsigned long long VeskMonotonicNanos() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
           static_cast<unsigned long long>(now.tv_nsec);
}

unsigned VeskProcessorCount() {
    static const unsigned s_nProcessors = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? static_cast<unsigned>(n) : 1u;
    }();
    return s_nProcessors;
}

bool VeskProcessIsEnding() { return false; }

void VeskAtFork(void (*pfnPrepare)(), void (*pfnParent)(), void (*pfnChild)()) {
    pthread_atfork(pfnPrepare, pfnParent, pfnChild);
}
