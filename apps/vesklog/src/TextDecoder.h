// TextDecoder.h: the log's 8-bit encoding turned into UTF-8, one line at a time.
//
// The library writes its log in the ANSI code page: on Windows the system's code page, natively
// UTF-8. The reader decodes with the same rule unless told otherwise. Bytes that are not
// text in the encoding become U+FFFD, so nothing is dropped silently.
#pragma once

#include <string>

class CTextDecoder {
public:
    CTextDecoder();
    ~CTextDecoder();
    CTextDecoder(const CTextDecoder&) = delete;
    CTextDecoder& operator=(const CTextDecoder&) = delete;

    // Chooses the encoding: "ansi" (the library's own rule, the default), "utf-8", "cp1252"
    // (also "windows-1252"), "latin1" (also "iso-8859-1"); on Windows any code page as
    // "cpNNN" or its number, natively any name that iconv knows. False with a message for an
    // encoding that the system does not have.
    bool Select(const std::string& strName, std::string& strError);

    // The UTF-8 form of one line of the file: ASCII as it is, the rest by DecodeAll.
    std::string Decode(const std::string& bytes) const;
    // The same into out (its storage reused).
    void Decode(const char* p, size_t n, std::string& out) const;
    // The UTF-8 form of bytes by the encoding, ASCII included.
    std::string DecodeAll(const std::string& bytes) const;

private:
    int m_nKind;
    unsigned m_nCodePage;
    void* m_pConverter;
};

// An encoding's name as the decoders compare it: lower case, without '-' and '_'.
std::string VeskEncodingKey(const std::string& strName);
// True when every byte is ASCII (the same text in every encoding the reader knows).
bool VeskIsAscii(const std::string& bytes);
bool VeskIsAscii(const char* p, size_t n);

// Appends the UTF-8 form of a code point (U+FFFD for what is no character).
void VeskAppendUtf8(unsigned long nCodePoint, std::string& out);
// The UTF-8 form of wide text (UTF-16 on Windows, UTF-32 natively); lone surrogates
// become U+FFFD.
std::string VeskWideToUtf8(const wchar_t* psz, size_t nLength);
// The wide form of UTF-8 text; what is not UTF-8 becomes U+FFFD.
std::wstring VeskUtf8ToWide(const std::string& str);
