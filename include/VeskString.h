// VeskString.h: CString, the wide-character string class of the library and of its
// hosts.
//
// Text is wchar_t throughout. A CString owns its buffer; copies are deep. Allocation
// failures raise std::bad_alloc, which passes to the caller. Formatting follows the
// Windows C runtime's wide printf rules on every target: "%s" and "%c" take wide text,
// "%S", "%hs" and "%hc" narrow text (see the README for the full list).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "VeskLibDefs.h"

class VESKLIB_API CString {
public:
    CString();
    // A null pointer gives an empty string.
    CString(const wchar_t* psz);
    // nRepeat copies of ch (none when nRepeat is 0 or less).
    CString(wchar_t ch, int nRepeat = 1);
    CString(const CString& strSrc);
    ~CString();

    CString& operator=(const CString& strSrc);
    CString& operator=(const wchar_t* psz);
    CString& operator+=(const CString& str);
    CString& operator+=(const wchar_t* psz);
    CString& operator+=(wchar_t ch);

    // The text, always zero-terminated; valid until the string is next changed.
    operator const wchar_t*() const { return m_pszData; }
    const wchar_t* GetString() const { return m_pszData; }

    bool IsEmpty() const { return m_nLength == 0; }
    void Empty();
    int GetLength() const { return m_nLength; }
    // The character at nIndex; nIndex must lie in 0 .. GetLength() - 1.
    wchar_t GetAt(int nIndex) const;

    // 0 when equal, negative when this string sorts first, positive otherwise.
    // Compare counts case; CompareNoCase ignores it.
    int Compare(const wchar_t* psz) const;
    int CompareNoCase(const wchar_t* psz) const;

    // Makes the string nNewLength characters long (its old text kept as far as it goes, the
    // rest unset) and returns its buffer, which holds nNewLength characters and the
    // terminator; valid until the string is next changed. ReleaseBuffer then sets the
    // length: nNewLength, or up to the first zero character when it is -1.
    wchar_t* GetBufferSetLength(int nNewLength);
    void ReleaseBuffer(int nNewLength = -1);

    // Replaces the content with the formatted text; no length limit. A null format
    // gives an empty string.
    void Format(const wchar_t* pszFormat, ...);
    void FormatV(const wchar_t* pszFormat, va_list args);

    // Replaces the content with the text of string resource nID of the host (then of the
    // registered modules) and returns TRUE; leaves the string as it was and returns FALSE
    // when there is no such resource.
    //
    // <windows.h> renames LoadString to LoadStringW by macro; the library exports both
    // names, so a host may include it before or after this header.
#ifndef LoadString
    BOOL LoadString(UINT nID);
#endif
    BOOL LoadStringW(UINT nID);

private:
    void Assign(const wchar_t* psz, int nLength);
    void Append(const wchar_t* psz, int nLength);

    wchar_t* m_pszData;  // never null: points at a shared empty text when empty
    int m_nLength;
    int m_nCapacity;  // characters that fit before the terminator; 0 for the empty text
};

VESKLIB_API bool operator==(const CString& a, const wchar_t* b);
VESKLIB_API bool operator==(const CString& a, const CString& b);
VESKLIB_API bool operator!=(const CString& a, const wchar_t* b);
