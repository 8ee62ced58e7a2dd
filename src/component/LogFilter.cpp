// CLogFileExt's filter operations: the parser of the filter text, the array form, and
// the setting of flag ranges they share.
//
// A filter text is applied to a copy of the flags, which is stored whole once the text has
// been read: a text that fails part-way (no memory for a token) leaves the flags as they
// were, and a reader, who takes the component lock, sees the flags from before or after the
// whole text.

#include <cwctype>

#include "LogFileExt.h"
#include "component/Components.h"
#include "text/Number.h"

const wchar_t CLogFileExt::SET_ALL_FILTER_COMPONENTS[] = L"ALL";

namespace {

bool IsTokenCharacter(wchar_t ch) {
    return iswdigit(static_cast<wint_t>(ch)) || iswalpha(static_cast<wint_t>(ch));
}

// Sets abFlags[nFrom] to abFlags[nTo], both included, when the range lies in the table;
// a range reaching outside it (negative numbers lie above the last component) or reversed
// is ignored whole.
void SetFlagRange(bool* abFlags, int nFrom, int nTo, bool bValue) {
    if (!IsComponent(nFrom) || !IsComponent(nTo) || nFrom > nTo) return;
    for (int i = nFrom; i <= nTo; ++i) StoreFlag(abFlags[i], bValue);
}

// Applies one entry given as its two tokens (see SetComponentFlagRange).
void SetFlagEntry(bool* abFlags, const CString& strFrom, const CString& strTo, bool bValue,
                  const wchar_t* pszAll) {
    if (strFrom.IsEmpty()) return;
    if (strFrom.CompareNoCase(pszAll) == 0) {
        // The keyword sets every component, whatever the sign of its entry.
        SetFlagRange(abFlags, 0, LOG_LAST_COMPONENT, true);
        return;
    }
    // The leading digits count: a token that starts with a letter gives 0, letters after
    // the digits are ignored, and a number beyond int saturates (naming nothing).
    const int nFrom = VeskReadInt(strFrom);
    if (!strTo.IsEmpty())
        SetFlagRange(abFlags, nFrom, VeskReadInt(strTo), bValue);
    else if (IsComponent(nFrom))
        StoreFlag(abFlags[nFrom], bValue);
}

}  // namespace

void CLogFileExt::SetLoggingFilter(const CString& strFilter) {
    CCritical lock(&m_csLogFileExtLock);
    if (strFilter.IsEmpty()) {
        SetComponentFlagRange(0, LOG_LAST_COMPONENT, true);
        return;
    }
    bool abFlags[LOG_LAST_COMPONENT + 1];
    for (int i = 0; i <= LOG_LAST_COMPONENT; ++i) abFlags[i] = IsFlagSet(m_abLogComponentFilter[i]);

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
            SetFlagEntry(abFlags, strFrom, strTo, bValue, SET_ALL_FILTER_COMPONENTS);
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
    SetFlagEntry(abFlags, strFrom, strTo, bValue, SET_ALL_FILTER_COMPONENTS);
    for (int i = 0; i <= LOG_LAST_COMPONENT; ++i) StoreFlag(m_abLogComponentFilter[i], abFlags[i]);
}

void CLogFileExt::SetLoggingFilter(const bool* const abFilter) {
    if (abFilter == NULL) return;
    CCritical lock(&m_csLogFileExtLock);
    // Read as bytes: any non-zero byte sets the flag, and the flags hold true or false.
    for (int i = 0; i <= LOG_LAST_COMPONENT; ++i)
        StoreFlag(m_abLogComponentFilter[i], IsFlagSet(abFilter[i]));
}

void CLogFileExt::SetComponentFlagRange(int nFrom, int nTo, bool bValue) {
    SetFlagRange(m_abLogComponentFilter, nFrom, nTo, bValue);
}

void CLogFileExt::SetComponentFlagRange(const CString& strFrom, const CString& strTo, bool bValue) {
    SetFlagEntry(m_abLogComponentFilter, strFrom, strTo, bValue, SET_ALL_FILTER_COMPONENTS);
}

bool CLogFileExt::IsValidFilterComponent() const { return IsComponent(m_nLogComponent); }

bool CLogFileExt::IsValidFilterComponent(int nComponent) const { return IsComponent(nComponent); }
