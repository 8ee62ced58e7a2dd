// The test build's read-back of the registry natively: the process's own store, which
// the stand-ins of posix/PosixEventLog.cpp keep.

#include <cstring>
#include <string>

#include "platform/hooks/TestHooks.h"
#include "platform/posix/PosixEventLog.h"

// Searches the process's store under its lock, passing both the key path and the value name
// through VeskRegistryName first; a null value name counts as the empty one. The copy is cut to
// cbData but the full size is returned: 10 stored bytes with cbData 4 copy 4 and return 10. A
// failed lookup leaves the outputs untouched.
int VeskTestQueryRegistryValue(const wchar_t* pszSubKey, const wchar_t* pszValue,
                               unsigned long* pnType, void* pData, int cbData) {
    CEventLogState* pState = VeskEventLogState();
    if (pState == NULL || pszSubKey == NULL) return -1;
    std::lock_guard<std::mutex> guard(pState->lock);
    const auto key =
        pState->keys.find(VeskRegistryName(std::wstring(L"HKEY_LOCAL_MACHINE\\") + pszSubKey));
    if (key == pState->keys.end()) return -1;
    const auto value = key->second.find(VeskRegistryName(pszValue ? pszValue : L""));
    if (value == key->second.end()) return -1;
    if (pnType != NULL) *pnType = value->second.dwType;
    const int nSize = static_cast<int>(value->second.data.size());
    if (pData != NULL && cbData > 0 && nSize > 0)
        memcpy(pData, value->second.data.data(),
               static_cast<size_t>(nSize < cbData ? nSize : cbData));
    return nSize;
}
