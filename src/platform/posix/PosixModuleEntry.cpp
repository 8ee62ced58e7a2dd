// The module's load and unload natively: the shared library's load and unload run its entry
// routine, as the Windows loader runs DllMain; its locks live until the library is
// finalised; its handle is the shared library's base address (see ModuleEntry.h).

#include <dlfcn.h>

#include "platform/Lock.h"
#include "platform/ModuleEntry.h"
#include "platform/Resources.h"

namespace {

// The locks to delete when the library is finalised; set while the module is loaded.
CRITICAL_SECTION* g_apModuleLocks[2] = {NULL, NULL};

// Runs from the library's finalisation: at dlclose before the statics are destroyed (no
// call of the library can come then), at process exit after every exit handler, those
// that destroy the library's statics and any of the host's that log after them.
__attribute__((destructor)) void DeleteModuleLocks() {
    for (CRITICAL_SECTION*& pLock : g_apModuleLocks) {
        if (pLock != NULL) VeskDeleteLock(pLock);
        pLock = NULL;
    }
}

}  // namespace

CModuleLocks::CModuleLocks(CRITICAL_SECTION* pFirst, CRITICAL_SECTION* pSecond)
    : m_pFirst(pFirst), m_pSecond(pSecond) {
    VeskInitializeLock(m_pFirst);
    VeskInitializeLock(m_pSecond);
    g_apModuleLocks[0] = m_pFirst;
    g_apModuleLocks[1] = m_pSecond;
}

CModuleLocks::~CModuleLocks() {}  // DeleteModuleLocks deletes them

CModuleEntryHook::CModuleEntryHook(VESK_MODULE_ENTRY pfnEntry, const VESK_STRING_RESOURCE* pStrings,
                                   int nStrings)
    : m_pfnEntry(pfnEntry), m_bAttached(false) {
    const HINSTANCE hModule = VeskLibModuleHandle();
    VeskRegisterModuleStrings(hModule, pStrings, nStrings);
    m_bAttached = m_pfnEntry(hModule, VESK_MODULE_ATTACH) != FALSE;
    // A refused attach is followed at once by the detach, as on Windows; the load of a
    // shared library cannot be refused, so the module stays loaded without its record.
    if (!m_bAttached) m_pfnEntry(hModule, VESK_MODULE_DETACH);
}

CModuleEntryHook::~CModuleEntryHook() {
    const HINSTANCE hModule = VeskLibModuleHandle();
    if (m_bAttached) m_pfnEntry(hModule, VESK_MODULE_DETACH);
    VeskRegisterModuleStrings(hModule, NULL, 0);
}

HINSTANCE VeskLibModuleHandle() {
    // Any address inside the library names it; a datum of its own avoids converting a
    // function pointer.
    static const char s_cInside = 0;
    Dl_info info;
    if (dladdr(&s_cInside, &info) == 0) return NULL;
    return static_cast<HINSTANCE>(info.dli_fbase);
}
