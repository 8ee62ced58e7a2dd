// PosixLock.h: the lock type natively. The public headers only name CRITICAL_SECTION; its
// layout is the backend's: one recursive pthread mutex (see Lock.h).
#pragma once

#include <pthread.h>

#include "VeskLibDefs.h"

struct _RTL_CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
