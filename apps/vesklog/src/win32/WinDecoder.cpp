// Decoding on Windows: any code page through MultiByteToWideChar; by default the system's
// ANSI code page, as the library writes its log.

#include <cstdlib>
#include <vector>

#include "TextDecoder.h"
#include "platform/win32/WinApi.h"

CTextDecoder::CTextDecoder() : m_nKind(0), m_nCodePage(CP_ACP), m_pConverter(NULL) {}

CTextDecoder::~CTextDecoder() {}

bool CTextDecoder::Select(const std::string& strName, std::string& strError) {
    const std::string strKey = VeskEncodingKey(strName);
    unsigned nCodePage = 0;
    if (strKey == "ansi") {
        nCodePage = CP_ACP;
    } else if (strKey == "utf8") {
        nCodePage = CP_UTF8;
    } else if (strKey == "latin1" || strKey == "iso88591") {
        nCodePage = 28591;
    } else {
        std::string strNumber = strKey;
        if (strNumber.compare(0, 2, "cp") == 0)
            strNumber.erase(0, 2);
        else if (strNumber.compare(0, 7, "windows") == 0)
            strNumber.erase(0, 7);
        char* pEnd = NULL;
        const unsigned long n = strNumber.empty() ? 0 : strtoul(strNumber.c_str(), &pEnd, 10);
        if (n == 0 || *pEnd != 0 || n > 65535 || !IsValidCodePage(static_cast<UINT>(n))) {
            strError = "unknown encoding '" + strName + "'";
            return false;
        }
        nCodePage = static_cast<unsigned>(n);
    }
    m_nCodePage = nCodePage;
    return true;
}

std::string CTextDecoder::DecodeAll(const std::string& bytes) const {
    if (bytes.empty()) return bytes;
    // Without MB_ERR_INVALID_CHARS what is not text in the code page becomes U+FFFD (or the
    // code page's own replacement), never nothing.
    const int n =
        MultiByteToWideChar(m_nCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), NULL, 0);
    if (n <= 0) return std::string("\xEF\xBF\xBD");
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    const int nDone = MultiByteToWideChar(m_nCodePage, 0, bytes.data(),
                                          static_cast<int>(bytes.size()), wide.data(), n);
    return VeskWideToUtf8(wide.data(), static_cast<size_t>(nDone > 0 ? nDone : 0));
}
