// Number.h: the reading of a decimal number at the start of a text, as the filter text's
// component numbers are read: the same on every target.
#pragma once

#include <climits>
#include <cwctype>

// The value of the decimal digits '0' to '9' at the start of psz, after blanks (as iswspace
// tells them) and one optional sign; 0 when there are none, and for a null text. Reading
// stops at the first other character. A value beyond the range of int saturates at INT_MAX
// (or INT_MIN with a minus sign).
inline int VeskReadInt(const wchar_t* psz) {
    if (psz == NULL) return 0;
    while (iswspace(static_cast<wint_t>(*psz))) ++psz;
    bool bNegative = false;
    if (*psz == L'+' || *psz == L'-') bNegative = (*psz++ == L'-');
    long long nValue = 0;
    for (; *psz >= L'0' && *psz <= L'9'; ++psz) {
        nValue = nValue * 10 + (*psz - L'0');
        if (nValue > static_cast<long long>(INT_MAX) + 1)
            nValue = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNegative) return nValue > INT_MAX ? INT_MIN : -static_cast<int>(nValue);
    return nValue > INT_MAX ? INT_MAX : static_cast<int>(nValue);
}
