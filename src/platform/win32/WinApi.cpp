// What the Win32 backend adds to the kernel services of <windows.h>: the path separator of
// the default log file and the system's temporary directory as the fallback for it.
// The services themselves (critical sections, OutputDebugStringW, WideCharToMultiByte,
// _wgetenv, _wtoi ...) are the real ones and need no code here.

#include "platform/Kernel.h"

const wchar_t VESK_PATH_SEPARATOR = L'\\';

const wchar_t* VeskTempDirectoryFallback() {
    // Read anew on every call (the caller holds the shared lock), so that a change of TMP
    // or TEMP is seen; the text stays valid until the next call.
    static wchar_t s_szTemp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, s_szTemp);
    if (n == 0 || n > MAX_PATH) return L".";
    // GetTempPathW ends the path with a backslash; the log file format adds its own.
    DWORD nLength = n;
    while (nLength > 1 && s_szTemp[nLength - 1] == L'\\' && s_szTemp[nLength - 2] != L':')
        s_szTemp[--nLength] = 0;
    return s_szTemp;
}
