// Number.h: the reading of a decimal number at the start of a text, as the filter text's
// component numbers are read, the same on every target and as the Windows C runtime's
// _wtoi reads it.
#pragma once

#include <climits>
#include <cstddef>
#include <cwctype>

// The value (0 to 9) of a decimal digit, or -1 for any other character. The digits are
// '0' to '9' and those of the scripts whose digits the Windows C runtime reads as numbers
// too: each run of ten characters from one of the zeros below. (Natively the filter text
// never meets the others: the C library counts only '0' to '9' as digits.)
inline int VeskDigitValue(wchar_t ch) {
    static const unsigned long s_anZeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66,
                                              0x0AE6, 0x0B66, 0x0C66, 0x0CE6, 0x0D66, 0x0E50,
                                              0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10};
    const unsigned long cp = static_cast<unsigned long>(ch);
    if (cp < 0x80) return cp >= 0x30 && cp <= 0x39 ? static_cast<int>(cp - 0x30) : -1;
    for (unsigned long nZero : s_anZeros) {
        if (cp >= nZero && cp <= nZero + 9) return static_cast<int>(cp - nZero);
    }
    return -1;
}

// The value of the decimal digits at the start of psz, after blanks (as iswspace tells
// them) and one optional sign; 0 when there are none, and for a null text. Reading stops at
// the first other character. A value beyond the range of int saturates at INT_MAX (or
// INT_MIN with a minus sign).
inline int VeskReadInt(const wchar_t* psz) {
    if (psz == NULL) return 0;
    while (iswspace(static_cast<wint_t>(*psz))) ++psz;
    bool bNegative = false;
    if (*psz == L'+' || *psz == L'-') bNegative = (*psz++ == L'-');
    long long nValue = 0;
    for (int nDigit; (nDigit = VeskDigitValue(*psz)) >= 0; ++psz) {
        nValue = nValue * 10 + nDigit;
        if (nValue > static_cast<long long>(INT_MAX) + 1)
            nValue = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNegative) return nValue > INT_MAX ? INT_MIN : -static_cast<int>(nValue);
    return nValue > INT_MAX ? INT_MAX : static_cast<int>(nValue);
}
