// CLogFileExt's filter operations: the parser of the filter text, the array form, and
// the setting of flag ranges they share.

#include <cwctype>

#include "LogFileExt.h"
#include "platform/Kernel.h"

const wchar_t CLogFileExt::SET_ALL_FILTER_COMPONENTS[] = L"ALL";

namespace {

// Components are 0 to LOG_LAST_COMPONENT; the filter text and the array set only these.
const unsigned int LOG_LAST_COMPONENT = 99;

bool IsTokenCharacter(wchar_t ch) {
    return iswdigit(static_cast<wint_t>(ch)) || iswalpha(static_cast<wint_t>(ch));
}

}  // namespace

void CLogFileExt::SetLoggingFilter(const CString& strFilter) {
    CCritical lock(&m_csLogFileExtLock);
    if (strFilter.IsEmpty()) {
        SetComponentFlagRange(0, static_cast<int>(LOG_LAST_COMPONENT), true);
        return;
    }

    // The entry being read: its two tokens, its sign, and which token takes the next digit
    // or letter. Characters other than "+", "-", "," and digits and letters are skipped
    // without splitting anything.
    CString strFrom;
    CString strTo;
    bool bValue = true;
    bool bFillingTo = false;
    const int nLength = strFilter.GetLength();
    for (int i = 0; i < nLength; ++i) {
        const wchar_t ch = strFilter.GetAt(i);
        if (ch == L'+') {
            bValue = true;
        } else if (ch == L'-') {
            // Before the entry's first digit or letter a minus switches it off; after it,
            // it separates the range. Further minus signs change nothing.
            if (!bFillingTo && strFrom.IsEmpty())
                bValue = false;
            else
                bFillingTo = true;
        } else if (ch == L',') {
            SetComponentFlagRange(strFrom, strTo, bValue);
            strFrom.Empty();
            strTo.Empty();
            bValue = true;
            bFillingTo = false;
        } else if (IsTokenCharacter(ch)) {
            if (bFillingTo)
                strTo += ch;
            else
                strFrom += ch;
        }
    }
    if (!strFrom.IsEmpty()) SetComponentFlagRange(strFrom, strTo, bValue);
}

void CLogFileExt::SetLoggingFilter(const bool* const abFilter) {
    if (abFilter == NULL) return;
    CCritical lock(&m_csLogFileExtLock);
    // Read as bytes: any non-zero byte sets the flag, and the flags hold true or false.
    const unsigned char* pbyFilter = reinterpret_cast<const unsigned char*>(abFilter);
    for (unsigned int i = 0; i <= LOG_LAST_COMPONENT; ++i)
        m_abLogComponentFilter[i] = pbyFilter[i] != 0;
}

void CLogFileExt::SetComponentFlagRange(int nFrom, int nTo, bool bValue) {
    // Taken as unsigned, negative numbers lie above the last component.
    if (static_cast<unsigned int>(nFrom) > LOG_LAST_COMPONENT ||
        static_cast<unsigned int>(nTo) > LOG_LAST_COMPONENT || nFrom > nTo)
        return;
    for (int i = nFrom; i <= nTo; ++i) m_abLogComponentFilter[i] = bValue;
}

void CLogFileExt::SetComponentFlagRange(const CString& strFrom, const CString& strTo, bool bValue) {
    if (strFrom.IsEmpty()) return;
    if (strFrom.CompareNoCase(SET_ALL_FILTER_COMPONENTS) == 0) {
        // The keyword sets every component, whatever the sign of its entry.
        SetComponentFlagRange(0, static_cast<int>(LOG_LAST_COMPONENT), true);
        return;
    }
    // _wtoi takes the leading digits: a token that starts with a letter gives 0, letters
    // after the digits are ignored, and a number beyond int saturates (naming nothing).
    const int nFrom = _wtoi(strFrom);
    if (!strTo.IsEmpty())
        SetComponentFlagRange(nFrom, _wtoi(strTo), bValue);
    else if (static_cast<unsigned int>(nFrom) <= LOG_LAST_COMPONENT)
        m_abLogComponentFilter[nFrom] = bValue;
}

bool CLogFileExt::IsValidFilterComponent() const {
    return m_nLogComponent >= 0 && m_nLogComponent < static_cast<int>(LOG_LAST_COMPONENT) + 1;
}

bool CLogFileExt::IsValidFilterComponent(int nComponent) const {
    return static_cast<unsigned int>(nComponent) <= LOG_LAST_COMPONENT;
}
