// String resources natively: the tables registered in code, the host's own
// (VeskRegisterStringTable) and those of the modules (VeskRegisterModuleStrings), where
// Windows keeps them in the module's file.

#include <map>
#include <mutex>

#include "platform/NoDestructor.h"
#include "platform/Resources.h"

namespace {

struct CModuleTable {
    const VESK_STRING_RESOURCE* pTable;
    int nCount;
};

CNoDestructor<std::mutex> g_moduleTablesLock;

// The registered tables, by module. Made at the first registration; the map is emptied,
// and freed, when its last table is removed, so that an unloaded library leaves nothing.
std::map<HINSTANCE, CModuleTable>* g_pModuleTables = NULL;

}  // namespace

bool VeskLoadStringResource(UINT nID, CString& strText) {
    return VeskFindRegisteredString(nID, strText) || VeskFindModuleString(nID, strText);
}

void VeskRegisterModuleStrings(HINSTANCE hModule, const VESK_STRING_RESOURCE* pTable, int nCount) {
    std::lock_guard<std::mutex> guard(*g_moduleTablesLock);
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
    std::lock_guard<std::mutex> guard(*g_moduleTablesLock);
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
