// The string table a host registers in code, searched by CString::LoadString.

#include "platform/Resources.h"

#include <mutex>

#include "VeskModule.h"

namespace {

// A namespace-scope mutex is constant-initialised and trivially destroyed: usable at any
// time during load, unload and exit, and it leaves no memory behind when the library is
// unloaded (a heap one would leak at every dlclose).
std::mutex g_tableLock;
std::mutex& TableLock() { return g_tableLock; }
const VESK_STRING_RESOURCE* g_pTable = NULL;
int g_nTable = 0;

}  // namespace

void VeskRegisterStringTable(const VESK_STRING_RESOURCE* pTable, int nCount) {
    std::lock_guard<std::mutex> guard(TableLock());
    g_pTable = (pTable != NULL && nCount > 0) ? pTable : NULL;
    g_nTable = g_pTable ? nCount : 0;
}

bool VeskFindRegisteredString(UINT nID, CString& strText) {
    std::lock_guard<std::mutex> guard(TableLock());
    for (int i = 0; i < g_nTable; ++i) {
        if (g_pTable[i].nID == nID) {
            strText = g_pTable[i].pszText;
            return true;
        }
    }
    return false;
}
