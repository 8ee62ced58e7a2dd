// The file's encoding on Windows: the ANSI code page, through WideCharToMultiByte and
// MultiByteToWideChar with CP_ACP, so that the text reads as the system's programs read it.

#include "platform/FileText.h"
#include "platform/win32/WinApi.h"
#include "text/Utf.h"

int VeskWideToFileText(const wchar_t* pszText, int nChars, char* pBuffer, int nCapacity) {
    if (nChars <= 0 || nCapacity <= 0) return 0;
    return WideCharToMultiByte(CP_ACP, 0, pszText, nChars, pBuffer, nCapacity, NULL, NULL);
}

int VeskFileTextToWide(const char* pszText, int nBytes, wchar_t* pszWide, int nCapacity) {
    if (nBytes <= 0 || nCapacity <= 0) return 0;
    return MultiByteToWideChar(CP_ACP, 0, pszText, nBytes, pszWide, nCapacity);
}

size_t VeskFileTextCharBytes(const unsigned char* p) {
    if (GetACP() != CP_UTF8) return (IsDBCSLeadByte(p[0]) && p[1] != 0) ? 2 : 1;
    return VeskUtf8CharBytes(p);
}
