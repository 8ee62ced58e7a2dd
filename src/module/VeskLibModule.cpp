// The library as an extension module of its host: the module record, the entry routine
// and VeskLibInit.

#include "module/VeskLibModule.h"

#include <new>

#include "module/VeskLibResource.h"

AFX_EXTENSION_MODULE g_ExtensionModule = {FALSE, NULL, NULL};

BOOL VeskLibModuleEntry(HINSTANCE hInstance, unsigned long nReason) {
    switch (nReason) {
        case VESK_MODULE_ATTACH:
            return AfxInitExtensionModule(g_ExtensionModule, hInstance) ? 1 : 0;
        case VESK_MODULE_DETACH:
            AfxTermExtensionModule(g_ExtensionModule, FALSE);
            return 1;
        default:  // VESK_THREAD_ATTACH, VESK_THREAD_DETACH
            return 1;
    }
}

extern "C" int VESKLIB_CDECL VeskLibInit() {
    // The object links itself into the current module state's list; the platform deletes
    // it when the module is unloaded. Without an object nothing is registered, and the
    // host is not told.
    new (std::nothrow) CDynLinkLibrary(g_ExtensionModule, FALSE);
    return 1;
}

const VESK_STRING_RESOURCE g_aVeskLibStrings[] = {
    {IDS_VESKLIB_LIBRARY, L"" VESKLIB_TEXT_LIBRARY},
};
const int g_nVeskLibStrings =
    static_cast<int>(sizeof(g_aVeskLibStrings) / sizeof(g_aVeskLibStrings[0]));
