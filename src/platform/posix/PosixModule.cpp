// The module state natively: the current application name is the base name of
// /proc/self/exe without its extension, unless the host sets another.

#include <unistd.h>

#include <climits>
#include <string>

#include "VeskModule.h"
#include "platform/Kernel.h"
#include "platform/Resources.h"

namespace {

const wchar_t* DefaultAppName() {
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
    const int nChars = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, s_szName, PATH_MAX);
    return nChars > 0 ? s_szName : NULL;
}

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() {
    static AFX_MODULE_STATE s_state = {DefaultAppName()};
    return &s_state;
}

bool VeskLoadStringResource(UINT nID, CString& strText) {
    return VeskFindRegisteredString(nID, strText) || VeskFindModuleString(nID, strText);
}
