// The module's load and unload natively: the shared library's load and unload run its entry
// routine, as the Windows loader runs DllMain; its locks are never deleted; its handle is
// the shared library's base address (see ModuleEntry.h).

#include <dlfcn.h>

#include "platform/Lock.h"
#include "platform/ModuleEntry.h"
#include "platform/Resources.h"

CModuleLocks::CModuleLocks(CRITICAL_SECTION* pFirst, CRITICAL_SECTION* pSecond)
    : m_pFirst(pFirst), m_pSecond(pSecond) {
    VeskInitializeLock(m_pFirst);
    VeskInitializeLock(m_pSecond);
}

// Not deleted: threads of the host may still log while the process exits, after the
// library's statics and finalisers have run, and a pthread mutex holds nothing of the
// system's that its deletion would give back.
CModuleLocks::~CModuleLocks() {}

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
