// VeskLibModule.h: the library's own module: its extension module record, its entry
// routine and its string table.
#pragma once

#include "VeskModule.h"
#include "platform/Kernel.h"

// The library's record. All zero at load; filled by AfxInitExtensionModule when the
// module is loaded, handed to each CDynLinkLibrary made by VeskLibInit and to
// AfxTermExtensionModule when the module is unloaded. Nothing else touches it.
extern AFX_EXTENSION_MODULE g_ExtensionModule;

// The module's entry routine, called by the Windows loader (and natively by the load and
// unload of the shared library) with the module's instance handle and a reason:
//     DLL_PROCESS_ATTACH  AfxInitExtensionModule(g_ExtensionModule, hInstance); 1 when it
//                         succeeds, else 0 (the load fails)
//     DLL_PROCESS_DETACH  AfxTermExtensionModule(g_ExtensionModule, FALSE): releases this
//                         module's registrations only; 1
//     DLL_THREAD_ATTACH, DLL_THREAD_DETACH, and any other reason: nothing; 1
// It never adds the module to the host's chain; only VeskLibInit does.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

// The module's string table in code, for the targets where a module's resources are not
// in its file (see ModuleChain.h).
extern const VESK_STRING_RESOURCE g_aVeskLibStrings[];
extern const int g_nVeskLibStrings;
