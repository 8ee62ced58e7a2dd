// UTF-8 and wide text, shared by both targets.

#include <cctype>
#include <cwchar>

#include "TextDecoder.h"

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
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string VeskWideToUtf8(const wchar_t* psz, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned long cp = static_cast<unsigned long>(psz[i]);
        if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
            const unsigned long lo = static_cast<unsigned long>(psz[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        VeskAppendUtf8(cp, out);
    }
    return out;
}

std::wstring VeskUtf8ToWide(const std::string& str) {
    std::wstring out;
    out.reserve(str.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(str.data());
    const size_t n = str.size();
    for (size_t i = 0; i < n;) {
        unsigned long cp = p[i];
        size_t nExtra = 0;
        unsigned long nMin = 0;
        if (cp < 0x80) {
            nExtra = 0;
        } else if ((cp & 0xE0) == 0xC0) {
            nExtra = 1, cp &= 0x1F, nMin = 0x80;
        } else if ((cp & 0xF0) == 0xE0) {
            nExtra = 2, cp &= 0x0F, nMin = 0x800;
        } else if ((cp & 0xF8) == 0xF0) {
            nExtra = 3, cp &= 0x07, nMin = 0x10000;
        } else {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= nExtra && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        i += k;
        if (k <= nExtra || cp < nMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += static_cast<wchar_t>(0xFFFD);
        } else if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}
