// VeskModule.h: the module state of the host and the host's string resources.
//
// AfxGetModuleState() gives the state of the current module; its current application
// name names the default log file and appears in the file failure message. By default it
// is the executable's base name without extension; a host may point it at a name of its
// own (the text must outlive its use), as an MFC application object does.
//
// String resources: on Windows CString::LoadString reads the real string tables of the
// executable (compiled by windres) and of registered modules. On every target a host may
// also register a string table in code with VeskRegisterStringTable; lookups search the
// executable's resources, then the table registered here, then the registered modules.
#pragma once

#include "VeskLibDefs.h"

struct AFX_MODULE_STATE {
    // Name of the host application, without path or extension; may be null.
    const wchar_t* m_lpszCurrentAppName;
};

// The module state of the host (there is one per process). Never null.
VESKLIB_API AFX_MODULE_STATE* AfxGetModuleState();

// One string resource: its number and its text.
struct VESK_STRING_RESOURCE {
    UINT nID;
    const wchar_t* pszText;
};

// Registers the host's string table: nCount entries, which must stay alive while the
// table is registered. A later call replaces the table; a null table removes it.
// Thread-safe.
VESKLIB_API void VeskRegisterStringTable(const VESK_STRING_RESOURCE* pTable, int nCount);
