// The file's encoding natively: UTF-8, through the library's codec (text/Utf.h).

#include "platform/FileText.h"
#include "text/Utf.h"

int VeskWideToFileText(const wchar_t* pszText, int nChars, char* pBuffer, int nCapacity) {
    // Tested before the casts below, since a negative count turned into size_t would become a huge
    // length.
    if (nChars <= 0 || nCapacity <= 0) return 0;
    const size_t nBytes = VeskWideToUtf8(pszText, static_cast<size_t>(nChars), pBuffer,
                                         static_cast<size_t>(nCapacity));
    // Text that does not fit gives 0, as empty input does, so the result alone cannot tell a
    // caller which happened.
    return nBytes == VESK_UTF_NO_ROOM ? 0 : static_cast<int>(nBytes);
}

int VeskFileTextToWide(const char* pszText, int nBytes, wchar_t* pszWide, int nCapacity) {
    // Returns before either pointer is used, so both may be null when a size is zero.
    if (nBytes <= 0 || nCapacity <= 0) return 0;
    const size_t nChars = VeskUtf8ToWide(pszText, static_cast<size_t>(nBytes), pszWide,
                                         static_cast<size_t>(nCapacity));
    return nChars == VESK_UTF_NO_ROOM ? 0 : static_cast<int>(nChars);
}

size_t VeskFileTextCharBytes(const unsigned char* p) { return VeskUtf8CharBytes(p); }
