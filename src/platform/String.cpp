// CString: a counted, zero-terminated wide string with its own heap buffer.

#include <cwchar>
#include <cwctype>
#include <new>

#include "VeskString.h"
#include "platform/Format.h"
#include "platform/Resources.h"

namespace {

// A string here is either this shared array with capacity 0 or an owned heap array of capacity + 1
// characters. Capacity 0 therefore marks text that must not be deleted, and it is tested before
// each delete of m_pszData. Construction starts from the shared state; assignment and += then go
// through Assign and Append, while FormatV and GetBufferSetLength install buffers of their own.
wchar_t g_szEmpty[1] = {0};

int LengthOf(const wchar_t* psz) { return psz ? static_cast<int>(wcslen(psz)) : 0; }

}  // namespace

CString::CString() : m_pszData(g_szEmpty), m_nLength(0), m_nCapacity(0) {}

CString::CString(const wchar_t* psz) : CString() { Assign(psz, LengthOf(psz)); }

CString::CString(wchar_t ch, int nRepeat) : CString() {
    for (int i = 0; i < nRepeat; ++i) Append(&ch, 1);
}

CString::CString(const CString& strSrc) : CString() { Assign(strSrc.m_pszData, strSrc.m_nLength); }

CString::~CString() {
    if (m_nCapacity > 0) delete[] m_pszData;
}

CString& CString::operator=(const CString& strSrc) {
    // Assign would survive self-assignment, but only by allocating a second buffer for the same
    // text.
    if (this != &strSrc) Assign(strSrc.m_pszData, strSrc.m_nLength);
    return *this;
}

CString& CString::operator=(const wchar_t* psz) {
    Assign(psz, LengthOf(psz));
    return *this;
}

CString& CString::operator+=(const CString& str) {
    Append(str.m_pszData, str.m_nLength);
    return *this;
}

CString& CString::operator+=(const wchar_t* psz) {
    Append(psz, LengthOf(psz));
    return *this;
}

CString& CString::operator+=(wchar_t ch) {
    Append(&ch, 1);
    return *this;
}

void CString::Empty() {
    if (m_nCapacity > 0) delete[] m_pszData;
    m_pszData = g_szEmpty;
    m_nLength = 0;
    m_nCapacity = 0;
}

wchar_t CString::GetAt(int nIndex) const {
    return (nIndex >= 0 && nIndex < m_nLength) ? m_pszData[nIndex] : L'\0';
}

int CString::Compare(const wchar_t* psz) const { return wcscmp(m_pszData, psz ? psz : L""); }

// The shorter text sorts first because its terminator is compared too: "AB" against "abc" gives -1
// at index 2.
int CString::CompareNoCase(const wchar_t* psz) const {
    const wchar_t* pszOther = psz ? psz : L"";
    for (int i = 0;; ++i) {
        const wint_t a = towlower(static_cast<wint_t>(m_pszData[i]));
        const wint_t b = towlower(static_cast<wint_t>(pszOther[i]));
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
}

// Old text is kept, but characters between the old and the new length are uninitialised until the
// caller writes them. Length 0 on a string without a buffer returns the shared array.
wchar_t* CString::GetBufferSetLength(int nNewLength) {
    if (nNewLength < 0) nNewLength = 0;
    if (nNewLength > m_nCapacity) {
        wchar_t* pszNew = new wchar_t[static_cast<size_t>(nNewLength) + 1];
        wmemcpy(pszNew, m_pszData, static_cast<size_t>(m_nLength));
        if (m_nCapacity > 0) delete[] m_pszData;
        m_pszData = pszNew;
        m_nCapacity = nNewLength;
    }
    if (m_nCapacity > 0) {
        m_nLength = nNewLength;
        m_pszData[m_nLength] = 0;
    }
    return m_pszData;
}

void CString::ReleaseBuffer(int nNewLength) {
    if (m_nCapacity == 0) return;
    // A negative or too large length means the text ends at its first zero: after
    // GetBufferSetLength(10) and a write of "abc" with its terminator, -1 gives length 3.
    if (nNewLength < 0 || nNewLength > m_nCapacity) nNewLength = LengthOf(m_pszData);
    m_nLength = nNewLength;
    m_pszData[m_nLength] = 0;
}

void CString::Format(const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::FormatV(const wchar_t* pszFormat, va_list args) {
    va_list measure;
    // Measuring consumes a va_list, so it runs on a copy and args stays fresh for the real pass.
    va_copy(measure, args);
    const int nNeeded = VeskFormatV(NULL, 0, pszFormat, measure);
    va_end(measure);
    if (nNeeded >= 0) {
        wchar_t* pszBuffer = new wchar_t[static_cast<size_t>(nNeeded) + 1];
        VeskFormatV(pszBuffer, static_cast<size_t>(nNeeded) + 1, pszFormat, args);
        // The old text is freed only after formatting, since an argument may point into it.
        Empty();
        // A buffer kept with capacity 0 would pass for the shared array and never be freed.
        if (nNeeded == 0) {
            delete[] pszBuffer;
            return;
        }
        m_pszData = pszBuffer;
        m_nLength = nNeeded;
        m_nCapacity = nNeeded;
        return;
    }
    // Refused (a "%n" conversion, or text beyond the int range): keep the text formatted
    // before the refusal, growing the buffer until that text fits or the limit is reached.
    const size_t nLimit = static_cast<size_t>(1) << 26;
    for (size_t nCapacity = 256;; nCapacity *= 2) {
        wchar_t* pszBuffer = new wchar_t[nCapacity];
        va_list again;
        va_copy(again, args);
        VeskFormatV(pszBuffer, nCapacity, pszFormat, again);
        va_end(again);
        const int nLength = LengthOf(pszBuffer);
        // A text that fills the buffer may have been cut, so at least one spare character is
        // required: 255 characters in 256 cause a retry with 512, while 254 are accepted.
        if (static_cast<size_t>(nLength) + 1 < nCapacity || nCapacity >= nLimit) {
            Assign(pszBuffer, nLength);
            delete[] pszBuffer;
            return;
        }
        delete[] pszBuffer;
    }
}

BOOL CString::LoadStringW(UINT nID) { return VeskLoadStringResource(nID, *this) ? TRUE : FALSE; }

#ifndef LoadString
// Where LoadString is a macro for LoadStringW, this would define the same method twice.
BOOL CString::LoadString(UINT nID) { return LoadStringW(nID); }
#endif

void CString::Assign(const wchar_t* psz, int nLength) {
    if (nLength <= 0) {
        Empty();
        return;
    }
    // Reuses the buffer when the text fits; wmemmove allows a source inside it. Otherwise the new
    // buffer is filled before the old one is deleted, for the same reason.
    if (nLength <= m_nCapacity && psz != m_pszData) {
        wmemmove(m_pszData, psz, nLength);
        m_pszData[nLength] = 0;
        m_nLength = nLength;
        return;
    }
    wchar_t* pszNew = new wchar_t[nLength + 1];
    wmemcpy(pszNew, psz, nLength);
    pszNew[nLength] = 0;
    if (m_nCapacity > 0) delete[] m_pszData;
    m_pszData = pszNew;
    m_nLength = nLength;
    m_nCapacity = nLength;
}

void CString::Append(const wchar_t* psz, int nLength) {
    if (nLength <= 0) return;
    if (m_nLength + nLength <= m_nCapacity) {
        wmemmove(m_pszData + m_nLength, psz, nLength);
        m_nLength += nLength;
        m_pszData[m_nLength] = 0;
        return;
    }
    // Doubling keeps repeated short appends cheap, and the exact need wins when larger: with
    // capacity and length 4, adding 1 gives 8, adding 10 gives 14.
    int nCapacity = m_nCapacity * 2;
    if (nCapacity < m_nLength + nLength) nCapacity = m_nLength + nLength;
    wchar_t* pszNew = new wchar_t[nCapacity + 1];
    wmemcpy(pszNew, m_pszData, m_nLength);
    wmemcpy(pszNew + m_nLength, psz, nLength);  // psz may point into the old buffer
    pszNew[m_nLength + nLength] = 0;
    if (m_nCapacity > 0) delete[] m_pszData;
    m_pszData = pszNew;
    m_nLength += nLength;
    m_nCapacity = nCapacity;
}

bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
bool operator==(const CString& a, const CString& b) {
    // The length test also separates texts that differ only after an embedded zero, where Compare
    // stops.
    return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
}
bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
