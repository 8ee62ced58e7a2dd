// Decoding natively: UTF-8 (the library's 8-bit encoding here) through the library's codec,
// code page 1252 and Latin-1 from tables, anything else through iconv.

#include <errno.h>
#include <iconv.h>

#include <vector>

#include "TextDecoder.h"

namespace {

enum { DECODE_UTF8, DECODE_CP1252, DECODE_LATIN1, DECODE_ICONV };

// Code page 1252 at 0x80 to 0x9F; the five bytes it leaves unassigned stand for the
// control characters of the same value, as Windows maps them.
const unsigned short CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

CTextDecoder::CTextDecoder() : m_nKind(DECODE_UTF8), m_nCodePage(0), m_pConverter(NULL) {}

CTextDecoder::~CTextDecoder() {
    if (m_pConverter) iconv_close(static_cast<iconv_t>(m_pConverter));
}

bool CTextDecoder::Select(const std::string& strName, std::string& strError) {
    const std::string strKey = VeskEncodingKey(strName);
    if (m_pConverter) iconv_close(static_cast<iconv_t>(m_pConverter));
    m_pConverter = NULL;
    if (strKey == "ansi" || strKey == "utf8") {
        m_nKind = DECODE_UTF8;
    } else if (strKey == "cp1252" || strKey == "windows1252" || strKey == "1252") {
        m_nKind = DECODE_CP1252;
    } else if (strKey == "latin1" || strKey == "iso88591") {
        m_nKind = DECODE_LATIN1;
    } else {
        const iconv_t converter = iconv_open("WCHAR_T", strName.c_str());
        if (converter == reinterpret_cast<iconv_t>(-1)) {
            strError = "unknown encoding '" + strName + "'";
            return false;
        }
        m_pConverter = converter;
        m_nKind = DECODE_ICONV;
    }
    return true;
}

std::string CTextDecoder::DecodeAll(const std::string& bytes) const {
    std::string out;
    switch (m_nKind) {
        case DECODE_UTF8: {
            // The codec turns what is not UTF-8 into U+FFFD.
            const std::wstring wide = VeskUtf8ToWide(bytes);
            return VeskWideToUtf8(wide.data(), wide.size());
        }
        case DECODE_CP1252:
        case DECODE_LATIN1:
            for (char c : bytes) {
                const unsigned char b = static_cast<unsigned char>(c);
                unsigned long cp = b;
                if (m_nKind == DECODE_CP1252 && b >= 0x80 && b < 0xA0) cp = CP1252_HIGH[b - 0x80];
                VeskAppendUtf8(cp, out);
            }
            return out;
        default: {
            const iconv_t converter = static_cast<iconv_t>(m_pConverter);
            iconv(converter, NULL, NULL, NULL, NULL);
            std::vector<char> input(bytes.begin(), bytes.end());
            char* pIn = input.data();
            size_t nIn = input.size();
            std::wstring wide;
            while (nIn > 0) {
                wchar_t buffer[256];
                char* pOut = reinterpret_cast<char*>(buffer);
                size_t nOut = sizeof(buffer);
                const size_t nResult = iconv(converter, &pIn, &nIn, &pOut, &nOut);
                wide.append(buffer, (sizeof(buffer) - nOut) / sizeof(wchar_t));
                if (nResult == static_cast<size_t>(-1) && errno != E2BIG) {
                    // A byte that is no text here, or an incomplete sequence at the end.
                    wide += static_cast<wchar_t>(0xFFFD);
                    ++pIn;
                    --nIn;
                    iconv(converter, NULL, NULL, NULL, NULL);
                }
            }
            return VeskWideToUtf8(wide.data(), wide.size());
        }
    }
}
