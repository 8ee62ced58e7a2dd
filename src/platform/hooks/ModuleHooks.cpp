// The test build's access to the library's own module: its record, its registrations and
// its entry routine (see module/VeskLibModule.h).

#include "module/VeskLibModule.h"
#include "platform/hooks/TestHooks.h"

AFX_EXTENSION_MODULE* VeskTestExtensionModule() { return &g_ExtensionModule; }

int VeskTestModuleRegistrations() {
    int nCount = 0;
    for (const CDynLinkLibrary* pLibrary = AfxGetModuleState()->m_pFirstLibrary; pLibrary != NULL;
         pLibrary = pLibrary->m_pNextDLL) {
        if (g_ExtensionModule.hModule != NULL && pLibrary->m_hModule == g_ExtensionModule.hModule)
            ++nCount;
    }
    return nCount;
}

int VeskTestCallModuleEntry(HINSTANCE hInstance, unsigned long dwReason) {
    return VeskLibModuleEntry(hInstance, dwReason);
}
