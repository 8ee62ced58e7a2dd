// UTF-8 and wide text, shared by both targets, through the library's codec (text/Utf.h).

#include <cctype>
#include <cstring>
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
    // The encodings that the reader takes keep ASCII as it is (its options' checks).
    if (VeskIsAscii(bytes)) return bytes;
    return DecodeAll(bytes);
}

void CTextDecoder::Decode(const char* p, size_t n, std::string& out) const {
    if (VeskIsAscii(p, n))
        out.assign(p, n);
    else
        out = DecodeAll(std::string(p, n));
}

bool VeskIsAscii(const std::string& bytes) { return VeskIsAscii(bytes.data(), bytes.size()); }

bool VeskIsAscii(const char* p, size_t n) {
    // The high bits of all bytes together, eight at a time.
    unsigned long long nBits = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned long long nWord;
        memcpy(&nWord, p + i, 8);
        nBits |= nWord;
    }
    for (; i < n; ++i) nBits |= static_cast<unsigned char>(p[i]);
    return (nBits & 0x8080808080808080ull) == 0;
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
