// The system's text of an error code on Windows.

#include "WinSystemMessage.h"

#include "TextDecoder.h"
#include "platform/win32/WinApi.h"

std::string VeskSystemMessage(unsigned long dwError) {
    wchar_t* pszText = NULL;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        NULL, dwError, 0, reinterpret_cast<wchar_t*>(&pszText), 0, NULL);
    std::string strText = n ? VeskWideToUtf8(pszText, n) : std::string();
    if (pszText) LocalFree(pszText);
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' ||
                                strText.back() == ' ' || strText.back() == '.'))
        strText.pop_back();
    return strText.empty() ? "error " + std::to_string(dwError) : strText;
}
