// The module entry natively: the library's load and unload run its entry routine, as the
// Windows loader runs DllMain (see ModuleChain.h).

#include "platform/ModuleChain.h"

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
