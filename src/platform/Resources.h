// Resources.h: the string resources behind CString::LoadString: the host's own (the
// executable's string table on Windows), the table a host registers in code
// (VeskRegisterStringTable, Resources.cpp), and those of the modules registered with the
// module state through CDynLinkLibrary (ModuleChain.cpp), searched in that order. Each
// function stores the text in strText and returns true, or returns false and leaves strText
// as it was. Thread-safe.
#pragma once

#include "VeskModule.h"
#include "VeskString.h"

// Finds string resource nID: on Windows in the executable's own string table, then in the
// table registered with VeskRegisterStringTable, then in the registered modules; natively
// in the registered table, then in the registered modules.
bool VeskLoadStringResource(UINT nID, CString& strText);

// Searches only the table registered with VeskRegisterStringTable.
bool VeskFindRegisteredString(UINT nID, CString& strText);

// Searches the string tables of the modules registered with the module state (through
// CDynLinkLibrary), in the order of the module state's list. False when none has nID.
bool VeskFindModuleString(UINT nID, CString& strText);

// Finds string resource nID among the resources of module hModule: its string table on
// Windows (LoadStringW), the table registered for it with VeskRegisterModuleStrings
// natively.
bool VeskLoadModuleString(HINSTANCE hModule, UINT nID, CString& strText);

// Natively: makes pTable (nCount entries, which must stay alive while registered) the
// string table of module hModule, where Windows would find the module's own resources in
// its file; a null table removes it. On Windows it does nothing.
void VeskRegisterModuleStrings(HINSTANCE hModule, const VESK_STRING_RESOURCE* pTable, int nCount);
