// Resources.h: the lookup behind CString::LoadString.
#pragma once

#include "VeskString.h"

// Finds string resource nID: on Windows in the executable's own string table, then in the
// table registered with VeskRegisterStringTable, then in the registered modules; natively
// in the registered table, then in the registered modules. Stores the text in strText and
// returns true, or returns false and leaves strText as it was.
bool VeskLoadStringResource(UINT nID, CString& strText);

// Searches only the table registered with VeskRegisterStringTable.
bool VeskFindRegisteredString(UINT nID, CString& strText);

// Searches the string tables of the modules registered with the module state (through
// CDynLinkLibrary), in the order of the module state's list. False when none has nID.
bool VeskFindModuleString(UINT nID, CString& strText);
