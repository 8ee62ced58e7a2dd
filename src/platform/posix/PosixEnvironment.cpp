// The environment natively: variables looked up without regard to the case of their
// names, as Windows does, and the executable's name from /proc/self/exe.

#include <unistd.h>

#include <climits>
#include <cstring>
#include <cwctype>
#include <string>

#include "platform/Environment.h"
#include "text/Utf.h"

extern char** environ;

const wchar_t VESK_PATH_SEPARATOR = L'/';

namespace {

bool SameNameNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (towupper(static_cast<wint_t>(a[i])) != towupper(static_cast<wint_t>(b[i])))
            return false;
    return i == a.size() && b[i] == 0;
}

// The value of the variable pszName (names and values are UTF-8 in the environment): an
// exact match wins, else the first whose name differs only in case. False when none is set.
bool FindVariable(const wchar_t* pszName, std::wstring& strValue) {
    const char* pszFound = NULL;
    for (char** pp = environ; pp && *pp; ++pp) {
        const char* pszEq = strchr(*pp, '=');
        if (pszEq == NULL) continue;
        const std::wstring name = VeskWideString(*pp, static_cast<size_t>(pszEq - *pp));
        if (name == pszName) {
            pszFound = pszEq + 1;
            break;
        }
        if (pszFound == NULL && SameNameNoCase(name, pszName)) pszFound = pszEq + 1;
    }
    if (pszFound == NULL) return false;
    strValue = VeskWideString(pszFound, strlen(pszFound));
    return true;
}

}  // namespace

std::wstring VeskTempDirectory() {
    std::wstring strDir;
    if (FindVariable(L"Temp", strDir)) return strDir;
    if (FindVariable(L"TMPDIR", strDir) && !strDir.empty()) return strDir;
    return L"/tmp";
}

const wchar_t* VeskExecutableName() {
    static wchar_t s_szName[PATH_MAX];
    char szPath[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", szPath, sizeof(szPath) - 1);
    if (n <= 0) return NULL;
    szPath[n] = 0;
    std::string name(szPath);
    const size_t nSlash = name.rfind('/');
    if (nSlash != std::string::npos) name.erase(0, nSlash + 1);
    const size_t nDot = name.rfind('.');
    if (nDot != std::string::npos && nDot > 0) name.erase(nDot);
    const size_t nChars = VeskUtf8ToWide(name.data(), name.size(), s_szName, PATH_MAX - 1);
    if (nChars == VESK_UTF_NO_ROOM) return NULL;
    s_szName[nChars] = 0;
    return s_szName;
}
