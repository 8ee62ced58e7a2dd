// The environment on Windows: the C runtime's _wgetenv (which finds a name without regard to
// case), the system's temporary directory, and the executable's name from
// GetModuleFileNameW.

#include <stdlib.h>

#include <string>

#include "platform/Environment.h"
#include "platform/NoDestructor.h"
#include "platform/win32/WinApi.h"

const wchar_t VESK_PATH_SEPARATOR = L'\\';

std::wstring VeskTempDirectory() {
    const wchar_t* pszTemp = _wgetenv(L"Temp");
    if (pszTemp != NULL) return pszTemp;
    wchar_t szTemp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, szTemp);
    if (n == 0 || n > MAX_PATH) return L".";
    // GetTempPathW ends the path with a backslash; the log file's path adds its own.
    DWORD nLength = n;
    while (nLength > 1 && szTemp[nLength - 1] == L'\\' && szTemp[nLength - 2] != L':') --nLength;
    return std::wstring(szTemp, nLength);
}

const wchar_t* VeskExecutableName() {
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
    // Never destroyed: the module state may be read during unload and after it.
    static CNoDestructor<std::wstring> s_name(path);
    return s_name->c_str();
}
