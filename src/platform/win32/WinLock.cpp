// The locks on Windows: the kernel's critical sections, with a spin count. Also the storage
// of the module's two public locks, which needs the complete type from <windows.h>.

#include "LogFile.h"
#include "LogFileExt.h"
#include "platform/Lock.h"
#include "platform/win32/WinApi.h"

CRITICAL_SECTION CLogFile::m_csLogFileLock;
CRITICAL_SECTION CLogFileExt::m_csLogFileExtLock;

namespace {

// A logging call holds a lock for one open, write and close of the log: a thread that
// finds it taken spins this many rounds before it waits in the kernel, so that the lock
// passes between threads without a sleep and a wake-up for every line.
const DWORD LOCK_SPIN_COUNT = 4000;

}  // namespace

void VeskInitializeLock(CRITICAL_SECTION* pLock) {
    InitializeCriticalSectionAndSpinCount(pLock, LOCK_SPIN_COUNT);
}

void VeskEnterLock(CRITICAL_SECTION* pLock) { EnterCriticalSection(pLock); }

void VeskLeaveLock(CRITICAL_SECTION* pLock) { LeaveCriticalSection(pLock); }

void VeskDeleteLock(CRITICAL_SECTION* pLock) { DeleteCriticalSection(pLock); }
