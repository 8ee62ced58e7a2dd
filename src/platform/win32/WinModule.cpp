// The module state and string resources on Windows: the current application name is the
// executable's base name without extension (from GetModuleFileNameW), unless the host sets
// another; string resources come from the executable's own string table (LoadStringW),
// then from the table registered in code, then from the registered modules.

#include <string>

#include "VeskModule.h"
#include "platform/Kernel.h"
#include "platform/Resources.h"

namespace {

const wchar_t* DefaultAppName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(NULL, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return NULL;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        // Cut at the buffer: try again with a larger one, up to the longest path there is.
        if (path.size() >= 32768) return NULL;
        path.resize(path.size() * 2);
    }
    const size_t nSeparator = path.find_last_of(L"\\/:");
    if (nSeparator != std::wstring::npos) path.erase(0, nSeparator + 1);
    const size_t nDot = path.rfind(L'.');
    if (nDot != std::wstring::npos && nDot > 0) path.erase(nDot);
    // Lives as long as the process: the module state may be read during unload.
    return (new std::wstring(path))->c_str();
}

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
    static AFX_MODULE_STATE s_state = {DefaultAppName(), NULL};
    return &s_state;
}

bool VeskLoadStringResource(UINT nID, CString& strText) {
    // With a buffer size of 0 LoadStringW hands out a read-only pointer to the resource
    // text itself, which is not zero-terminated; its length is the result.
    const wchar_t* pszResource = NULL;
    const int nLength =
        LoadStringW(GetModuleHandleW(NULL), nID, reinterpret_cast<LPWSTR>(&pszResource), 0);
    if (nLength > 0 && pszResource != NULL) {
        strText = std::wstring(pszResource, static_cast<size_t>(nLength)).c_str();
        return true;
    }
    return VeskFindRegisteredString(nID, strText) || VeskFindModuleString(nID, strText);
}
