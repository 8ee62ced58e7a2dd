// String resources on Windows: the executable's own string table and those of the
// registered modules, read with LoadStringW from the files themselves (compiled in by
// windres), then the table registered in code.

#include <string>

#include "platform/Resources.h"
#include "platform/win32/WinApi.h"

namespace {

// Resource nID of module hModule, from its string table.
bool LoadFromModule(HINSTANCE hModule, UINT nID, CString& strText) {
    // With a buffer size of 0 LoadStringW hands out a read-only pointer to the resource
    // text itself, which is not zero-terminated; its length is the result.
    const wchar_t* pszResource = NULL;
    const int nLength = LoadStringW(hModule, nID, reinterpret_cast<LPWSTR>(&pszResource), 0);
    if (nLength <= 0 || pszResource == NULL) return false;
    strText = std::wstring(pszResource, static_cast<size_t>(nLength)).c_str();
    return true;
}

}  // namespace

bool VeskLoadStringResource(UINT nID, CString& strText) {
    return LoadFromModule(GetModuleHandleW(NULL), nID, strText) ||
           VeskFindRegisteredString(nID, strText) || VeskFindModuleString(nID, strText);
}

bool VeskLoadModuleString(HINSTANCE hModule, UINT nID, CString& strText) {
    return LoadFromModule(hModule, nID, strText);
}

void VeskRegisterModuleStrings(HINSTANCE, const VESK_STRING_RESOURCE*, int) {}
