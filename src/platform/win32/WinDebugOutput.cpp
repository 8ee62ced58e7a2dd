// The debugger output on Windows: OutputDebugStringW itself.

#include "platform/DebugOutput.h"
#include "platform/win32/WinApi.h"

void VeskDebugOutput(const wchar_t* pszText) {
    if (pszText != NULL) OutputDebugStringW(pszText);
}
