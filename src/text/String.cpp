// CString: a counted, zero-terminated wide string with its own heap buffer.

#include <climits>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

#include "VeskString.h"
#include "platform/Resources.h"
#include "text/Format.h"

namespace {

wchar_t g_szEmpty[1] = {0};

// CString::FormatV formats into a buffer of this many characters on the stack first, and
// allocates (once, at the exact length) only for a longer text.
const size_t FORMAT_STACK_CHARS = 512;

// The length of a text as a CString counts it; a text too long for an int cannot be held,
// which is the memory exception.
int LengthOf(const wchar_t* psz) {
    if (psz == NULL) return 0;
    const size_t nLength = wcslen(psz);
    if (nLength > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    return static_cast<int>(nLength);
}

// A buffer for nLength characters and the terminator.
std::unique_ptr<wchar_t[]> NewText(size_t nLength) {
    return std::unique_ptr<wchar_t[]>(new wchar_t[nLength + 1]);
}

}  // namespace

CString::CString() : m_pszData(g_szEmpty), m_nLength(0), m_nCapacity(0) {}

CString::CString(const wchar_t* psz) : CString() { Assign(psz, LengthOf(psz)); }

CString::CString(wchar_t ch, int nRepeat) : CString() {
    if (nRepeat <= 0) return;
    std::unique_ptr<wchar_t[]> pszNew = NewText(static_cast<size_t>(nRepeat));
    wmemset(pszNew.get(), ch, static_cast<size_t>(nRepeat));
    pszNew[nRepeat] = 0;
    m_pszData = pszNew.release();
    m_nLength = nRepeat;
    m_nCapacity = nRepeat;
}

CString::CString(const CString& strSrc) : CString() { Assign(strSrc.m_pszData, strSrc.m_nLength); }

CString::~CString() {
    if (m_nCapacity > 0) delete[] m_pszData;
}

CString& CString::operator=(const CString& strSrc) {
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

int CString::CompareNoCase(const wchar_t* psz) const {
    const wchar_t* pszOther = psz ? psz : L"";
    for (int i = 0;; ++i) {
        const wint_t a = towlower(static_cast<wint_t>(m_pszData[i]));
        const wint_t b = towlower(static_cast<wint_t>(pszOther[i]));
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
}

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
    // Most texts fit the stack buffer: formatted once, then copied in (into the string's
    // own buffer when it is large enough).
    wchar_t szStack[FORMAT_STACK_CHARS];
    const VESK_FORMAT_RESULT first =
        VeskFormatText(szStack, FORMAT_STACK_CHARS, pszFormat, args, false);
    // A refused conversion ends the text: what came before it is kept, like any text.
    if (first.nLength > static_cast<unsigned long long>(INT_MAX)) throw std::bad_alloc();
    const size_t nLength = static_cast<size_t>(first.nLength);
    if (nLength < FORMAT_STACK_CHARS) {
        Assign(szStack, static_cast<int>(nLength));
        return;
    }
    // Longer: the first run measured it, so one buffer of the exact length takes it.
    std::unique_ptr<wchar_t[]> pszNew = NewText(nLength);
    VeskFormatText(pszNew.get(), nLength + 1, pszFormat, args, false);
    if (m_nCapacity > 0) delete[] m_pszData;
    m_pszData = pszNew.release();
    m_nLength = static_cast<int>(nLength);
    m_nCapacity = static_cast<int>(nLength);
}

BOOL CString::LoadStringW(UINT nID) { return VeskLoadStringResource(nID, *this) ? TRUE : FALSE; }

#ifndef LoadString
BOOL CString::LoadString(UINT nID) { return LoadStringW(nID); }
#endif

void CString::Assign(const wchar_t* psz, int nLength) {
    if (nLength <= 0) {
        Empty();
        return;
    }
    if (nLength <= m_nCapacity && psz != m_pszData) {
        wmemmove(m_pszData, psz, nLength);
        m_pszData[nLength] = 0;
        m_nLength = nLength;
        return;
    }
    std::unique_ptr<wchar_t[]> pszNew = NewText(static_cast<size_t>(nLength));
    wmemcpy(pszNew.get(), psz, nLength);
    pszNew[nLength] = 0;
    if (m_nCapacity > 0) delete[] m_pszData;
    m_pszData = pszNew.release();
    m_nLength = nLength;
    m_nCapacity = nLength;
}

void CString::Append(const wchar_t* psz, int nLength) {
    if (nLength <= 0) return;
    // Sizes in long long: two lengths that fit an int may add up beyond it, which no
    // CString can hold (the memory exception).
    const long long nTotal = static_cast<long long>(m_nLength) + nLength;
    if (nTotal > INT_MAX) throw std::bad_alloc();
    if (nTotal <= m_nCapacity) {
        wmemmove(m_pszData + m_nLength, psz, nLength);
        m_nLength = static_cast<int>(nTotal);
        m_pszData[m_nLength] = 0;
        return;
    }
    long long nCapacity = static_cast<long long>(m_nCapacity) * 2;
    if (nCapacity < nTotal) nCapacity = nTotal;
    if (nCapacity > INT_MAX) nCapacity = INT_MAX;
    std::unique_ptr<wchar_t[]> pszNew = NewText(static_cast<size_t>(nCapacity));
    wmemcpy(pszNew.get(), m_pszData, m_nLength);
    wmemcpy(pszNew.get() + m_nLength, psz, nLength);  // psz may point into the old buffer
    pszNew[nTotal] = 0;
    if (m_nCapacity > 0) delete[] m_pszData;
    m_pszData = pszNew.release();
    m_nLength = static_cast<int>(nTotal);
    m_nCapacity = static_cast<int>(nCapacity);
}

bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
bool operator==(const CString& a, const CString& b) {
    return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
}
bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
