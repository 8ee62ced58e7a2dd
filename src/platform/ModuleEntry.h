// ModuleEntry.h: the load and unload of the library's own module: its instance handle, its
// two process-wide locks, and the hook that runs the module's entry routine where no loader
// does. On Windows the loader calls DllMain (win32/WinModuleEntry.cpp), which hands the call
// to the module's portable entry routine (module/VeskLibModule.h); natively the shared
// library's load and unload run that routine through CModuleEntryHook.
#pragma once

#include "VeskModule.h"

// The reasons the entry routine is called with, by the numbers of the Windows loader.
const unsigned long VESK_MODULE_DETACH = 0;
const unsigned long VESK_MODULE_ATTACH = 1;
const unsigned long VESK_THREAD_ATTACH = 2;
const unsigned long VESK_THREAD_DETACH = 3;

// The module's entry routine: its result for VESK_MODULE_ATTACH says whether the load goes
// on (non-zero) or is refused (0).
typedef BOOL (*VESK_MODULE_ENTRY)(HINSTANCE hInstance, unsigned long nReason);

// The instance handle of the library's own module: its base address (natively the shared
// library's); null when the system does not tell it.
HINSTANCE VeskLibModuleHandle();

// The module's process-wide locks, for the module's whole life. The module defines one
// object of this class as its first static: the constructor initialises the locks
// (VeskInitializeLock) before any other static of the module is constructed. On Windows the
// destructor deletes them, after every other static of the module has been destroyed: once
// the DLL is unmapped no critical section may be left in the process's list of them.
// Natively they are never deleted: a host's thread or exit code that logs after the
// library's statics are gone still finds working locks, and a pthread mutex holds nothing of
// the system's that its deletion would give back.
class CModuleLocks {
public:
    CModuleLocks(CRITICAL_SECTION* pFirst, CRITICAL_SECTION* pSecond);
    ~CModuleLocks();
    CModuleLocks(const CModuleLocks&) = delete;
    CModuleLocks& operator=(const CModuleLocks&) = delete;

private:
    CRITICAL_SECTION* m_pFirst;
    CRITICAL_SECTION* m_pSecond;
};

// Runs the entry routine of the library's module when the module's statics have been
// constructed and again before they are destroyed. The module defines one object of this
// class as its last static: it is constructed after the statics before it and destroyed
// before them, at process exit and at an unload alike.
//
// Natively the constructor registers the module's string table and calls pfnEntry with
// VESK_MODULE_ATTACH and the module's handle, and at once with VESK_MODULE_DETACH when that
// fails (as the Windows runtime does; a shared library's load cannot be refused, so the
// module then stays loaded without its record); the destructor calls it with
// VESK_MODULE_DETACH after a successful attach and removes the table. On Windows the loader
// calls DllMain itself and the module's string table is in its file: the object does
// nothing.
class CModuleEntryHook {
public:
    CModuleEntryHook(VESK_MODULE_ENTRY pfnEntry, const VESK_STRING_RESOURCE* pStrings,
                     int nStrings);
    ~CModuleEntryHook();
    CModuleEntryHook(const CModuleEntryHook&) = delete;
    CModuleEntryHook& operator=(const CModuleEntryHook&) = delete;

private:
    VESK_MODULE_ENTRY m_pfnEntry;
    bool m_bAttached;
};
