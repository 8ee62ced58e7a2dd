// ModuleChain.h: the platform's side of the library as an extension module: the string
// lookup in one registered module, the module's own instance handle, and the hook that
// runs the module's entry routine at load and unload where no loader does.
#pragma once

#include "VeskModule.h"
#include "VeskString.h"
#include "platform/Kernel.h"

// Finds string resource nID among the resources of module hModule: its string table on
// Windows (LoadStringW), the table registered for it with VeskRegisterModuleStrings
// natively. Stores the text in strText and returns true, or returns false and leaves
// strText as it was.
bool VeskLoadModuleString(HINSTANCE hModule, UINT nID, CString& strText);

// Natively: makes pTable (nCount entries, which must stay alive while registered) the
// string table of module hModule, where Windows would find the module's own resources in
// its file; a null table removes it. Thread-safe. On Windows it does nothing.
void VeskRegisterModuleStrings(HINSTANCE hModule, const VESK_STRING_RESOURCE* pTable, int nCount);

// The instance handle of the library's own module.
HINSTANCE VeskLibModuleHandle();

// The module's process-wide locks, for the module's whole life. The module defines one
// object of this class as its first static: the constructor initialises the locks before
// any other static of the module is constructed. On Windows the destructor deletes them,
// after every other static of the module has been destroyed. Natively they are deleted
// later still, when the shared library itself is finalised (at its dlclose, or after the
// process's exit handlers): a host's exit code that runs after the library's statics are
// gone still finds working locks.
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

// The module's entry routine, DllMain's type.
typedef BOOL(WINAPI* VESK_MODULE_ENTRY)(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

// Runs the entry routine of the library's module when the module's statics have been
// constructed and again before they are destroyed. The module defines one object of this
// class as its last static: it is constructed after the statics before it and destroyed
// before them, at process exit and at an unload alike.
//
// Natively the constructor registers the module's string table and calls pfnEntry with
// DLL_PROCESS_ATTACH and the module's handle, and at once with DLL_PROCESS_DETACH when
// that fails (as the Windows runtime does; a shared library's load cannot be refused, so
// the module then stays loaded without its record); the destructor calls it with
// DLL_PROCESS_DETACH after a successful attach and removes the table. On Windows the loader calls
// DllMain itself and the module's string table is in its file: the object does nothing.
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
