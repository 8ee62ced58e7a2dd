// VeskModule.h: the module state of the host, the host's string resources, and the
// library as an extension module of its host.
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
//
// Extension modules: a module (the library itself, or one of the host's) keeps one
// AFX_EXTENSION_MODULE record, filled by AfxInitExtensionModule when the module is loaded
// and handed to AfxTermExtensionModule when it is unloaded. A CDynLinkLibrary made for the
// record links the module into the current module state's list of libraries, which the
// string lookup searches after the host's own strings, newest first. The library makes
// one such registration for itself each time the host calls VeskLibInit, and releases
// them all when it is unloaded.
#pragma once

#include "VeskLibDefs.h"

// A module's instance handle, declared as <windows.h> declares it: on Windows the base
// address of the loaded module; natively that of the loaded shared library.
struct HINSTANCE__;
typedef struct HINSTANCE__* HINSTANCE;

class CDynLinkLibrary;

struct AFX_MODULE_STATE {
    // Name of the host application, without path or extension; may be null.
    const wchar_t* m_lpszCurrentAppName;
    // The first of the libraries registered with this state (through CDynLinkLibrary),
    // the most recent first; null when there is none. Changed only by CDynLinkLibrary and
    // AfxTermExtensionModule, under a lock of the platform.
    CDynLinkLibrary* m_pFirstLibrary;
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

// The record of one extension module. All zero until AfxInitExtensionModule fills it.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;    // AfxInitExtensionModule has filled the record
    HINSTANCE hModule;    // the module's instance handle
    HINSTANCE hResource;  // where the module's resources are looked up (the module itself)
};

// Fills state for the module hModule and returns TRUE; a record already filled is left as
// it is (TRUE). Returns FALSE, leaving the record empty, for a null handle. Registers
// nothing: that is CDynLinkLibrary's part.
VESKLIB_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HINSTANCE hModule);
// Releases registrations of the current module state: with bAll FALSE those made for
// state's module (each of its CDynLinkLibrary objects is unlinked and deleted), with bAll
// TRUE every one. The record itself stays as it is.
VESKLIB_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

// One registration of a module with the module state that is current when it is made:
// the constructor links the object at the head of that state's list of libraries, the
// destructor unlinks it. Made on the heap; AfxTermExtensionModule deletes the objects of
// its module, so the maker keeps no pointer. Not copyable.
class VESKLIB_API CDynLinkLibrary {
public:
    // bSystem marks a module of the system (the library passes FALSE).
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
    virtual ~CDynLinkLibrary();

    HINSTANCE m_hModule;
    HINSTANCE m_hResource;
    BOOL m_bSystem;
    CDynLinkLibrary* m_pNextDLL;       // the next (older) library of the module state's list
    AFX_MODULE_STATE* m_pModuleState;  // the state this object is linked into

private:
    CDynLinkLibrary(const CDynLinkLibrary&);
    CDynLinkLibrary& operator=(const CDynLinkLibrary&);
};

// Adds the library to the resource chain of the module state that is current: makes one
// CDynLinkLibrary for the library's module and returns 1. Each call adds one more
// registration; when no object can be obtained nothing is registered and the result is
// still 1. Exported by this plain, undecorated name, for hosts that look it up at run
// time (GetProcAddress, dlsym).
extern "C" VESKLIB_API int VESKLIB_CDECL VeskLibInit();
