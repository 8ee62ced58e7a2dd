// Threads.h: what the hand-over of lines between threads needs from the system beyond its
// locks: a thread that sleeps on a word until another changes it, the calling thread's
// identity, whether the process is ending, and the handlers run around fork. Nothing here
// allocates or takes a lock of the library.
#pragma once

#include <atomic>
#include <cstdint>

// Sleeps while *pWord holds nValue: returns once another thread has changed it and called
// VeskWakeWord, and possibly earlier (the caller looks at the word again). Natively a futex;
// on Windows a condition variable of the backend shared by all words.
void VeskWaitWord(std::atomic<unsigned>* pWord, unsigned nValue);
// Wakes the threads asleep in VeskWaitWord on pWord. The word itself is not read: it may
// belong to a thread that has already gone on (a line record on its stack).
void VeskWakeWord(std::atomic<unsigned>* pWord);

// A number for the calling thread, unique among the threads alive, never 0.
uintptr_t VeskCurrentThreadId();

// Nanoseconds of a clock that only moves forward, for measuring short waits.
unsigned long long VeskMonotonicNanos();
// The processors this process may run on (at least 1); read once.
unsigned VeskProcessorCount();

// True once the process has begun to end in a way that stops its other threads where they
// are: on Windows ExitProcess, which ends every other thread before the modules are
// detached (a thread of the library may have been ended in the middle of its work).
// Natively threads run on while the process exits: always false.
bool VeskProcessIsEnding();

// Natively registers the three handlers to run around fork (pthread_atfork): pfnPrepare in
// the forking thread before the fork, pfnParent in the parent and pfnChild in the child
// after it. On Windows, which has no fork, nothing.
void VeskAtFork(void (*pfnPrepare)(), void (*pfnParent)(), void (*pfnChild)());
