// The test build's read-back of the registry on Windows: the real registry.

#include <cstring>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "platform/win32/WinApi.h"

// Reads one value below HKEY_LOCAL_MACHINE by asking for its size first and its data second. The
// result is the byte count of the whole value, even when pData received less, or -1 when the key
// or value cannot be read.
int VeskTestQueryRegistryValue(const wchar_t* pszSubKey, const wchar_t* pszValue,
                               unsigned long* pnType, void* pData, int cbData) {
    HKEY hKey = NULL;
    if (pszSubKey == NULL ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszSubKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return -1;
    DWORD dwType = REG_NONE;
    DWORD cbSize = 0;
    int nResult = -1;
    if (RegQueryValueExW(hKey, pszValue, NULL, &dwType, NULL, &cbSize) == ERROR_SUCCESS) {
        // At least one byte, since a null buffer would turn the second query into another size
        // query.
        std::vector<BYTE> data(cbSize ? cbSize : 1, 0);
        DWORD cbRead = cbSize;
        if (RegQueryValueExW(hKey, pszValue, NULL, &dwType, data.data(), &cbRead) ==
            ERROR_SUCCESS) {
            if (pnType != NULL) *pnType = dwType;
            // With 10 bytes read and cbData 4, 4 are copied but 10 returned.
            if (pData != NULL && cbData > 0 && cbRead > 0)
                memcpy(pData, data.data(), cbRead < static_cast<DWORD>(cbData) ? cbRead : cbData);
            nResult = static_cast<int>(cbRead);
        }
    }
    RegCloseKey(hKey);
    return nResult;
}
