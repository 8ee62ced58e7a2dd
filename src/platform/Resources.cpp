// The string table a host registers in code, searched by CString::LoadString.

#include "platform/Resources.h"

#include <mutex>

#include "VeskModule.h"
#include "platform/NoDestructor.h"

namespace {

// Registration swaps a pointer and a count under one lock, and a lookup scans that pair under the
// same lock, the first match winning.
CNoDestructor<std::mutex> g_tableLock;
const VESK_STRING_RESOURCE* g_pTable = NULL;
int g_nTable = 0;

}  // namespace

void VeskRegisterStringTable(const VESK_STRING_RESOURCE* pTable, int nCount) {
    std::lock_guard<std::mutex> guard(*g_tableLock);
    // A null table or a count below 1 ends as null and 0 together, so the search loop runs zero
    // times.
    g_pTable = (pTable != NULL && nCount > 0) ? pTable : NULL;
    g_nTable = g_pTable ? nCount : 0;
}

bool VeskFindRegisteredString(UINT nID, CString& strText) {
    std::lock_guard<std::mutex> guard(*g_tableLock);
    for (int i = 0; i < g_nTable; ++i) {
        if (g_pTable[i].nID == nID) {
            strText = g_pTable[i].pszText;
            return true;
        }
    }
    return false;
}
