// The module's load and unload on Windows: the loader calls DllMain, which hands the call to
// the module's portable entry routine; the module's locks are critical sections made and
// deleted with its statics; the entry hook does nothing, since the loader runs DllMain.

#include "module/VeskLibModule.h"
#include "platform/Lock.h"
#include "platform/ModuleEntry.h"
#include "platform/win32/WinApi.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    // The loader's reasons are the entry routine's own numbers.
    return VeskLibModuleEntry(hInstance, dwReason);
}

CModuleLocks::CModuleLocks(CRITICAL_SECTION* pFirst, CRITICAL_SECTION* pSecond)
    : m_pFirst(pFirst), m_pSecond(pSecond) {
    VeskInitializeLock(m_pFirst);
    VeskInitializeLock(m_pSecond);
}

CModuleLocks::~CModuleLocks() {
    VeskDeleteLock(m_pSecond);
    VeskDeleteLock(m_pFirst);
}

CModuleEntryHook::CModuleEntryHook(VESK_MODULE_ENTRY pfnEntry, const VESK_STRING_RESOURCE*, int)
    : m_pfnEntry(pfnEntry), m_bAttached(false) {}

CModuleEntryHook::~CModuleEntryHook() {}

HINSTANCE VeskLibModuleHandle() {
    // Any address inside the library names it; a datum of its own avoids converting a
    // function pointer.
    static const char s_cInside = 0;
    HMODULE hModule = NULL;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&s_cInside), &hModule))
        return NULL;
    return hModule;
}
