// VeskLibModule.h: the library's own module: its extension module record, its entry
// routine and its string table.
#pragma once

#include "VeskModule.h"
#include "platform/ModuleEntry.h"

// The library's record. All zero at load; filled by AfxInitExtensionModule when the
// module is loaded, handed to each CDynLinkLibrary made by VeskLibInit and to
// AfxTermExtensionModule when it is unloaded. Nothing else touches it.
extern AFX_EXTENSION_MODULE g_ExtensionModule;

// The module's entry routine, the same on every target: called with the module's instance
// handle and a reason by the Windows loader (through DllMain) and natively by the load and
// unload of the shared library (ModuleEntry.h):
//     VESK_MODULE_ATTACH  AfxInitExtensionModule(g_ExtensionModule, hInstance); 1 when it
//                         succeeds, else 0 (the load fails)
//     VESK_MODULE_DETACH  AfxTermExtensionModule(g_ExtensionModule, FALSE): releases this
//                         module's registrations only; 1
//     VESK_THREAD_ATTACH, VESK_THREAD_DETACH, and any other reason: nothing; 1
// It never adds the module to the host's chain; only VeskLibInit does.
BOOL VeskLibModuleEntry(HINSTANCE hInstance, unsigned long nReason);

// The module's string table in code, for the targets where a module's resources are not
// in its file (see ModuleEntry.h).
extern const VESK_STRING_RESOURCE g_aVeskLibStrings[];
extern const int g_nVeskLibStrings;
