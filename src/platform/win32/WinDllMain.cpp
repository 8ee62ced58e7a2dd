// The module on Windows: the loader calls DllMain itself and finds the module's string
// table in its file (VeskLib.rc), so the entry hook does nothing; a registered module's
// strings are read with LoadStringW.

#include <string>

#include "platform/ModuleChain.h"

namespace {

// A logging call holds a lock for one open, write and close of the log: a thread that
// finds it taken spins this many rounds before it waits in the kernel, so that the lock
// passes between threads without a sleep and a wake-up for every line.
const DWORD MODULE_LOCK_SPIN_COUNT = 4000;

}  // namespace

// The locks are deleted with the module's statics: once the DLL is unmapped no critical
// section may be left in the process's list of them.
CModuleLocks::CModuleLocks(CRITICAL_SECTION* pFirst, CRITICAL_SECTION* pSecond)
    : m_pFirst(pFirst), m_pSecond(pSecond) {
    InitializeCriticalSectionAndSpinCount(m_pFirst, MODULE_LOCK_SPIN_COUNT);
    InitializeCriticalSectionAndSpinCount(m_pSecond, MODULE_LOCK_SPIN_COUNT);
}

CModuleLocks::~CModuleLocks() {
    DeleteCriticalSection(m_pSecond);
    DeleteCriticalSection(m_pFirst);
}

CModuleEntryHook::CModuleEntryHook(VESK_MODULE_ENTRY pfnEntry, const VESK_STRING_RESOURCE*, int)
    : m_pfnEntry(pfnEntry), m_bAttached(false) {}

CModuleEntryHook::~CModuleEntryHook() {}

void VeskRegisterModuleStrings(HINSTANCE, const VESK_STRING_RESOURCE*, int) {}

bool VeskLoadModuleString(HINSTANCE hModule, UINT nID, CString& strText) {
    // With a buffer size of 0 LoadStringW hands out a read-only pointer to the resource
    // text itself, which is not zero-terminated; its length is the result.
    const wchar_t* pszResource = NULL;
    const int nLength = LoadStringW(hModule, nID, reinterpret_cast<LPWSTR>(&pszResource), 0);
    if (nLength <= 0 || pszResource == NULL) return false;
    strText = std::wstring(pszResource, static_cast<size_t>(nLength)).c_str();
    return true;
}

HINSTANCE VeskLibModuleHandle() {
    // Any address inside the library names it; a datum of its own avoids converting a
    // function pointer.
    static const char s_cInside = 0;
    HMODULE hModule = NULL;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&s_cInside), &hModule))
        return NULL;
    return hModule;
}
