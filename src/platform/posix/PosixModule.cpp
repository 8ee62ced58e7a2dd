// The module state natively: the current application name is the base name of
// /proc/self/exe without its extension, unless the host sets another. Also the string
// tables of the modules (registered in code, where Windows keeps them in the module's
// file) and the library's own instance handle: the base address of the shared library.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "VeskModule.h"
#include "platform/Kernel.h"
#include "platform/ModuleChain.h"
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
    static AFX_MODULE_STATE s_state = {DefaultAppName(), NULL};
    return &s_state;
}

bool VeskLoadStringResource(UINT nID, CString& strText) {
    return VeskFindRegisteredString(nID, strText) || VeskFindModuleString(nID, strText);
}

namespace {

struct CModuleTable {
    const VESK_STRING_RESOURCE* pTable;
    int nCount;
};

std::mutex g_moduleTablesLock;  // constant-initialised, trivially destroyed

// The registered tables, by module. Made at the first registration; the map is emptied,
// and freed, when its last table is removed, so that an unloaded library leaves nothing.
std::map<HINSTANCE, CModuleTable>* g_pModuleTables = NULL;

}  // namespace

void VeskRegisterModuleStrings(HINSTANCE hModule, const VESK_STRING_RESOURCE* pTable, int nCount) {
    std::lock_guard<std::mutex> guard(g_moduleTablesLock);
    if (pTable != NULL && nCount > 0) {
        if (g_pModuleTables == NULL) g_pModuleTables = new std::map<HINSTANCE, CModuleTable>;
        (*g_pModuleTables)[hModule] = CModuleTable{pTable, nCount};
    } else if (g_pModuleTables != NULL) {
        g_pModuleTables->erase(hModule);
        if (g_pModuleTables->empty()) {
            delete g_pModuleTables;
            g_pModuleTables = NULL;
        }
    }
}

bool VeskLoadModuleString(HINSTANCE hModule, UINT nID, CString& strText) {
    std::lock_guard<std::mutex> guard(g_moduleTablesLock);
    if (g_pModuleTables == NULL) return false;
    const auto it = g_pModuleTables->find(hModule);
    if (it == g_pModuleTables->end()) return false;
    for (int i = 0; i < it->second.nCount; ++i) {
        if (it->second.pTable[i].nID == nID) {
            strText = it->second.pTable[i].pszText;
            return true;
        }
    }
    return false;
}

HINSTANCE VeskLibModuleHandle() {
    // Any address inside the library names it; a datum of its own avoids converting a
    // function pointer.
    static const char s_cInside = 0;
    Dl_info info;
    if (dladdr(&s_cInside, &info) == 0) return NULL;
    return static_cast<HINSTANCE>(info.dli_fbase);
}
