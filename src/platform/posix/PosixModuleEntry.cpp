// The module entry natively: the library's load and unload run its entry routine, as the
// Windows loader runs DllMain, and its locks live until the library is finalised (see
// ModuleChain.h).

#include "platform/ModuleChain.h"

namespace {

// The locks to delete when the library is finalised; set while the module is loaded.
CRITICAL_SECTION* g_apModuleLocks[2] = {NULL, NULL};

// Runs from the library's finalisation: at dlclose before the statics are destroyed (no
// call of the library can come then), at process exit after every exit handler, those
// that destroy the library's statics and any of the host's that log after them.
__attribute__((destructor)) void DeleteModuleLocks() {
    for (CRITICAL_SECTION*& pLock : g_apModuleLocks) {
        if (pLock != NULL) DeleteCriticalSection(pLock);
        pLock = NULL;
    }
}

}  // namespace

CModuleLocks::CModuleLocks(CRITICAL_SECTION* pFirst, CRITICAL_SECTION* pSecond)
    : m_pFirst(pFirst), m_pSecond(pSecond) {
    InitializeCriticalSection(m_pFirst);
    InitializeCriticalSection(m_pSecond);
    g_apModuleLocks[0] = m_pFirst;
    g_apModuleLocks[1] = m_pSecond;
}

CModuleLocks::~CModuleLocks() {}  // DeleteModuleLocks deletes them

CModuleEntryHook::CModuleEntryHook(VESK_MODULE_ENTRY pfnEntry, const VESK_STRING_RESOURCE* pStrings,
                                   int nStrings)
    : m_pfnEntry(pfnEntry), m_bAttached(false) {
    const HINSTANCE hModule = VeskLibModuleHandle();
    VeskRegisterModuleStrings(hModule, pStrings, nStrings);
    m_bAttached = m_pfnEntry(hModule, DLL_PROCESS_ATTACH, NULL) != FALSE;
    // A refused attach is followed at once by the detach, as on Windows; the load of a
    // shared library cannot be refused, so the module stays loaded without its record.
    if (!m_bAttached) m_pfnEntry(hModule, DLL_PROCESS_DETACH, NULL);
}

CModuleEntryHook::~CModuleEntryHook() {
    const HINSTANCE hModule = VeskLibModuleHandle();
    if (m_bAttached) m_pfnEntry(hModule, DLL_PROCESS_DETACH, NULL);
    VeskRegisterModuleStrings(hModule, NULL, 0);
}
