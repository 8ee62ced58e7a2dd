// UTF-8 and wide text, shared by both targets, through the library's codec (text/Utf.h).

#include <cctype>
#include <cwchar>

#include "TextDecoder.h"
#include "text/Utf.h"

std::string VeskEncodingKey(const std::string& strName) {
    std::string out;
    for (char c : strName)
        if (c != '-' && c != '_') out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string CTextDecoder::Decode(const std::string& bytes) const {
    // The encodings that the reader takes keep ASCII as it is (VeskLogApp.cpp checks).
    if (VeskIsAscii(bytes)) return bytes;
    return DecodeAll(bytes);
}

bool VeskIsAscii(const std::string& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void VeskAppendUtf8(unsigned long cp, std::string& out) {
    char sz[4];
    const size_t n = VeskPutUtf8Or(cp, VESK_UTF_REPLACEMENT_CHARACTER, sz);
    out.append(sz, n);
}

std::string VeskWideToUtf8(const wchar_t* psz, size_t n) {
    return VeskUtf8String(psz, n, VESK_UTF_REPLACEMENT_CHARACTER);
}

std::wstring VeskUtf8ToWide(const std::string& str) {
    return VeskWideString(str.data(), str.size());
}
