// Format.cpp: the library's wide printf engine (see Format.h for the rules it follows).
//
// The engine parses each conversion itself and produces integers, characters, strings and
// pointers on its own; only the digits of floating-point values come from the narrow C
// snprintf, which is handed the flags and precision and whose text is then padded here.
// Output goes through CFormatOutput, which stores what fits and counts the rest, so one
// pass both fills the buffer and measures the whole text.
#include "platform/Format.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "platform/Kernel.h"

static_assert(sizeof(intmax_t) <= sizeof(long long), "intmax_t must fit in long long");
static_assert(sizeof(void*) <= sizeof(unsigned long long), "pointers must fit in 64 bits");

namespace {

// Stores up to nCapacity - 1 characters and counts every character put, stored or not.
class CFormatOutput {
public:
    CFormatOutput(wchar_t* pszBuffer, size_t nCapacity)
        : m_pszBuffer(nCapacity > 0 ? pszBuffer : NULL),
          m_nRoom(m_pszBuffer != NULL ? nCapacity - 1 : 0),
          m_nStored(0),
          m_nLength(0) {}

    void Put(wchar_t ch) {
        if (m_nStored < m_nRoom) m_pszBuffer[m_nStored++] = ch;
        ++m_nLength;
    }
    // Stores what fits and only counts the rest, so that a huge width costs no time.
    void Repeat(wchar_t ch, unsigned long long nCount) {
        m_nLength += nCount;
        for (; nCount > 0 && m_nStored < m_nRoom; --nCount) m_pszBuffer[m_nStored++] = ch;
    }
    void Write(const wchar_t* psz, size_t nCount) {
        for (size_t i = 0; i < nCount; ++i) Put(psz[i]);
    }
    // Narrow text known to be ASCII (digits, signs, "inf", ...), widened byte by byte.
    void WriteAscii(const char* psz, size_t nCount) {
        for (size_t i = 0; i < nCount; ++i)
            Put(static_cast<wchar_t>(static_cast<unsigned char>(psz[i])));
    }
    // Zero-terminates what was stored (when there is a buffer at all).
    void Terminate() {
        if (m_pszBuffer != NULL) m_pszBuffer[m_nStored] = L'\0';
    }
    unsigned long long GetLength() const { return m_nLength; }

private:
    wchar_t* m_pszBuffer;  // null when nothing may be stored
    size_t m_nRoom;        // characters that may be stored before the terminator
    size_t m_nStored;
    unsigned long long m_nLength;  // of the whole text
};

// The size prefix of a conversion.
enum FormatSize {
    FS_DEFAULT,
    FS_CHAR,        // hh
    FS_SHORT,       // h
    FS_LONG,        // l
    FS_LONGLONG,    // ll
    FS_LONGDOUBLE,  // L (long long for integers)
    FS_INTMAX,      // j
    FS_SIZE,        // z
    FS_PTRDIFF,     // t
    FS_POINTER,     // I
    FS_INT32,       // I32
    FS_INT64,       // I64
    FS_WIDE         // w
};

struct CConversion {
    bool m_bLeft;       // '-'
    bool m_bPlus;       // '+'
    bool m_bSpace;      // ' '
    bool m_bZero;       // '0'
    bool m_bAlternate;  // '#'
    int m_nWidth;       // 0 when none
    int m_nPrecision;   // -1 when none
    FormatSize m_size;
};

// Spaces around a field of nBody characters, up to the width (zero padding is the caller's).
unsigned long long PaddingFor(const CConversion& conv, unsigned long long nBody) {
    const unsigned long long nWidth = static_cast<unsigned long long>(conv.m_nWidth);
    return nWidth > nBody ? nWidth - nBody : 0;
}

// Writes text padded with spaces to the width, on the side the '-' flag picks.
void WritePadded(CFormatOutput& out, const CConversion& conv, const wchar_t* psz, size_t nCount) {
    const unsigned long long nPad = PaddingFor(conv, nCount);
    if (!conv.m_bLeft) out.Repeat(L' ', nPad);
    out.Write(psz, nCount);
    if (conv.m_bLeft) out.Repeat(L' ', nPad);
}

// Length of a wide text, reading at most nMax characters (a precision bounds the read,
// so the array need not be terminated).
size_t BoundedLength(const wchar_t* psz, size_t nMax) {
    size_t n = 0;
    while (n < nMax && psz[n] != L'\0') ++n;
    return n;
}
size_t BoundedLength(const char* psz, size_t nMax) {
    size_t n = 0;
    while (n < nMax && psz[n] != '\0') ++n;
    return n;
}

// Narrow text decoded from CP_ACP: in a small buffer of its own when it fits, else on the
// heap (std::bad_alloc passes to the caller).
class CDecodedText {
public:
    CDecodedText(const char* psz, size_t nBytes) : m_psz(m_szShort), m_nLength(0) {
        if (nBytes == 0) return;
        const int cbMulti =
            nBytes > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(nBytes);
        // A byte never yields more than one wide character, so short text fits directly.
        if (nBytes <= SHORT_CHARS) {
            const int n = MultiByteToWideChar(CP_ACP, 0, psz, cbMulti, m_szShort, SHORT_CHARS);
            if (n > 0) {
                m_nLength = static_cast<size_t>(n);
                return;
            }
        }
        const int nNeeded = MultiByteToWideChar(CP_ACP, 0, psz, cbMulti, NULL, 0);
        if (nNeeded <= 0) return;
        m_long.resize(static_cast<size_t>(nNeeded));
        const int n = MultiByteToWideChar(CP_ACP, 0, psz, cbMulti, m_long.data(), nNeeded);
        if (n <= 0) return;
        m_psz = m_long.data();
        m_nLength = static_cast<size_t>(n);
    }
    CDecodedText(const CDecodedText&) = delete;
    CDecodedText& operator=(const CDecodedText&) = delete;

    const wchar_t* GetText() const { return m_psz; }
    size_t GetLength() const { return m_nLength; }

private:
    enum { SHORT_CHARS = 256 };
    wchar_t m_szShort[SHORT_CHARS];
    std::vector<wchar_t> m_long;
    const wchar_t* m_psz;
    size_t m_nLength;
};

// Whether a string or character conversion takes narrow text: h (or hh) asks for narrow,
// l or w for wide, otherwise the conversion letter decides ("%S" and "%C" narrow).
bool IsNarrowText(const CConversion& conv, bool bNarrowByDefault) {
    switch (conv.m_size) {
        case FS_CHAR:
        case FS_SHORT:
            return true;
        case FS_LONG:
        case FS_WIDE:
            return false;
        default:
            return bNarrowByDefault;
    }
}

void FormatString(CFormatOutput& out, const CConversion& conv, bool bNarrow, va_list& args) {
    // A precision bounds the characters written; without one the text runs to its end.
    const size_t nMaxChars =
        conv.m_nPrecision >= 0 ? static_cast<size_t>(conv.m_nPrecision) : static_cast<size_t>(-1);
    static const wchar_t szNull[] = L"(null)";
    if (bNarrow) {
        const char* psz = va_arg(args, const char*);
        if (psz == NULL) {
            WritePadded(out, conv, szNull, BoundedLength(szNull, nMaxChars));
            return;
        }
        // Every code page needs at most four bytes for a wide character, so the first
        // nMaxChars characters lie within 4 * nMaxChars bytes; nothing beyond is read.
        const size_t nMaxBytes =
            nMaxChars > static_cast<size_t>(-1) / 4 ? static_cast<size_t>(-1) : nMaxChars * 4;
        const CDecodedText text(psz, BoundedLength(psz, nMaxBytes));
        const size_t nLength = text.GetLength() < nMaxChars ? text.GetLength() : nMaxChars;
        WritePadded(out, conv, text.GetText(), nLength);
    } else {
        const wchar_t* psz = va_arg(args, const wchar_t*);
        if (psz == NULL) psz = szNull;
        WritePadded(out, conv, psz, BoundedLength(psz, nMaxChars));
    }
}

void FormatChar(CFormatOutput& out, const CConversion& conv, bool bNarrow, va_list& args) {
    // Characters reach a variadic function promoted to int (wchar_t and wint_t included).
    const int nValue = va_arg(args, int);
    wchar_t ch;
    if (!bNarrow) {
        ch = static_cast<wchar_t>(nValue);
    } else if (static_cast<char>(nValue) == '\0') {
        ch = L'\0';
    } else {
        const char chNarrow = static_cast<char>(nValue);
        wchar_t szWide[2];
        // A byte that is no character of its own in the code page becomes '?'.
        ch = MultiByteToWideChar(CP_ACP, 0, &chNarrow, 1, szWide, 2) == 1 ? szWide[0] : L'?';
    }
    WritePadded(out, conv, &ch, 1);
}

long long ReadSigned(const CConversion& conv, va_list& args) {
    switch (conv.m_size) {
        case FS_CHAR:
            return static_cast<signed char>(va_arg(args, int));
        case FS_SHORT:
            return static_cast<short>(va_arg(args, int));
        case FS_LONG:
            return va_arg(args, long);
        case FS_LONGLONG:
        case FS_LONGDOUBLE:
            return va_arg(args, long long);
        case FS_INTMAX:
            return va_arg(args, intmax_t);
        case FS_SIZE:
        case FS_PTRDIFF:
        case FS_POINTER:
            return va_arg(args, ptrdiff_t);
        case FS_INT32:
            return va_arg(args, int32_t);
        case FS_INT64:
            return va_arg(args, int64_t);
        default:
            return va_arg(args, int);
    }
}

unsigned long long ReadUnsigned(const CConversion& conv, va_list& args) {
    switch (conv.m_size) {
        case FS_CHAR:
            return static_cast<unsigned char>(va_arg(args, unsigned int));
        case FS_SHORT:
            return static_cast<unsigned short>(va_arg(args, unsigned int));
        case FS_LONG:
            return va_arg(args, unsigned long);
        case FS_LONGLONG:
        case FS_LONGDOUBLE:
            return va_arg(args, unsigned long long);
        case FS_INTMAX:
            return va_arg(args, uintmax_t);
        case FS_SIZE:
        case FS_PTRDIFF:
        case FS_POINTER:
            return va_arg(args, size_t);
        case FS_INT32:
            return va_arg(args, uint32_t);
        case FS_INT64:
            return va_arg(args, uint64_t);
        default:
            return va_arg(args, unsigned int);
    }
}

// An integer conversion: [spaces][sign][0x or 0][zeros][digits][spaces].
void FormatInteger(CFormatOutput& out, const CConversion& conv, wchar_t chConversion,
                   va_list& args) {
    bool bNegative = false;
    unsigned long long nMagnitude;
    CConversion field = conv;
    unsigned int nBase = 10;
    bool bUpper = false;
    switch (chConversion) {
        case L'd':
        case L'i': {
            const long long nValue = ReadSigned(conv, args);
            bNegative = nValue < 0;
            // Negated in unsigned arithmetic, which is exact for LLONG_MIN too.
            nMagnitude = bNegative ? 0ull - static_cast<unsigned long long>(nValue)
                                   : static_cast<unsigned long long>(nValue);
            break;
        }
        case L'p':
            nMagnitude = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            nBase = 16;
            bUpper = true;
            // Always every digit of the pointer's width, without prefix.
            field.m_nPrecision = static_cast<int>(sizeof(void*) * 2);
            field.m_bAlternate = false;
            break;
        default:
            nMagnitude = ReadUnsigned(conv, args);
            nBase = chConversion == L'u' ? 10 : chConversion == L'o' ? 8 : 16;
            bUpper = chConversion == L'X';
            break;
    }

    char szDigits[24];  // 22 octal digits are the most a 64-bit value needs
    size_t nDigits = 0;
    const char* pszDigitSet = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned long long n = nMagnitude; n != 0; n /= nBase)
        szDigits[nDigits++] = pszDigitSet[n % nBase];
    // Without a precision a zero still shows one digit; precision 0 shows none.
    if (nMagnitude == 0 && field.m_nPrecision != 0) szDigits[nDigits++] = '0';

    unsigned long long nZeros = 0;
    if (field.m_nPrecision > 0 && static_cast<size_t>(field.m_nPrecision) > nDigits)
        nZeros = static_cast<unsigned long long>(field.m_nPrecision) - nDigits;
    // '#' with 'o' makes the first digit a zero.
    if (field.m_bAlternate && nBase == 8 && nZeros == 0 &&
        (nDigits == 0 || szDigits[nDigits - 1] != '0'))
        nZeros = 1;

    char szPrefix[3] = {0};
    size_t nPrefix = 0;
    if (chConversion == L'd' || chConversion == L'i') {
        if (bNegative)
            szPrefix[nPrefix++] = '-';
        else if (field.m_bPlus)
            szPrefix[nPrefix++] = '+';
        else if (field.m_bSpace)
            szPrefix[nPrefix++] = ' ';
    } else if (field.m_bAlternate && nBase == 16 && nMagnitude != 0) {
        szPrefix[nPrefix++] = '0';
        szPrefix[nPrefix++] = bUpper ? 'X' : 'x';
    }

    const unsigned long long nPad = PaddingFor(field, nPrefix + nZeros + nDigits);
    // '0' pads with zeros unless the field is left-aligned or a precision is given.
    const bool bZeroPad = field.m_bZero && !field.m_bLeft && field.m_nPrecision < 0;
    if (!field.m_bLeft && !bZeroPad) out.Repeat(L' ', nPad);
    out.WriteAscii(szPrefix, nPrefix);
    if (bZeroPad) out.Repeat(L'0', nPad);
    out.Repeat(L'0', nZeros);
    while (nDigits > 0) out.Put(static_cast<wchar_t>(szDigits[--nDigits]));
    if (field.m_bLeft) out.Repeat(L' ', nPad);
}

template <typename T>
int PrintFloat(char* psz, size_t nSize, const char* pszSpec, int nPrecision, T value) {
    return nPrecision >= 0 ? snprintf(psz, nSize, pszSpec, nPrecision, value)
                           : snprintf(psz, nSize, pszSpec, value);
}

// A floating-point conversion: snprintf makes the sign, digits and exponent from the flags
// and precision; the width is applied here, so that no width reaches the C library.
template <typename T>
void FormatFloatValue(CFormatOutput& out, const CConversion& conv, char chConversion, T value) {
    char szSpec[12];
    size_t n = 0;
    szSpec[n++] = '%';
    if (conv.m_bPlus) szSpec[n++] = '+';
    if (conv.m_bSpace) szSpec[n++] = ' ';
    if (conv.m_bAlternate) szSpec[n++] = '#';
    if (conv.m_nPrecision >= 0) {
        szSpec[n++] = '.';
        szSpec[n++] = '*';
    }
    if (std::is_same<T, long double>::value) szSpec[n++] = 'L';
    szSpec[n++] = chConversion;
    szSpec[n] = '\0';

    char szShort[128];
    std::vector<char> textLong;
    const char* pszText = szShort;
    int nText = PrintFloat(szShort, sizeof(szShort), szSpec, conv.m_nPrecision, value);
    if (nText < 0) return;  // the C library could not format it: the field stays empty
    if (static_cast<size_t>(nText) >= sizeof(szShort)) {
        textLong.resize(static_cast<size_t>(nText) + 1);
        nText = PrintFloat(textLong.data(), textLong.size(), szSpec, conv.m_nPrecision, value);
        if (nText < 0) return;
        pszText = textLong.data();
    }
    const size_t nLength = static_cast<size_t>(nText);

    const unsigned long long nPad = PaddingFor(conv, nLength);
    // Zeros go after the sign and a hexadecimal "0x"; infinities and NaNs pad with spaces.
    const bool bZeroPad = conv.m_bZero && !conv.m_bLeft && std::isfinite(value);
    if (!conv.m_bLeft && !bZeroPad) out.Repeat(L' ', nPad);
    size_t nLead = 0;
    if (bZeroPad) {
        if (nLead < nLength &&
            (pszText[nLead] == '-' || pszText[nLead] == '+' || pszText[nLead] == ' '))
            ++nLead;
        if (nLead + 1 < nLength && pszText[nLead] == '0' &&
            (pszText[nLead + 1] == 'x' || pszText[nLead + 1] == 'X'))
            nLead += 2;
        out.WriteAscii(pszText, nLead);
        out.Repeat(L'0', nPad);
    }
    out.WriteAscii(pszText + nLead, nLength - nLead);
    if (conv.m_bLeft) out.Repeat(L' ', nPad);
}

void FormatFloat(CFormatOutput& out, const CConversion& conv, wchar_t chConversion, va_list& args) {
    const char chNarrow = static_cast<char>(chConversion);
    if (conv.m_size == FS_LONGDOUBLE)
        FormatFloatValue(out, conv, chNarrow, va_arg(args, long double));
    else
        FormatFloatValue(out, conv, chNarrow, va_arg(args, double));
}

// Reads a decimal number, saturating at INT_MAX.
int ParseNumber(const wchar_t*& p) {
    int n = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        const int nDigit = *p - L'0';
        n = n > (INT_MAX - nDigit) / 10 ? INT_MAX : n * 10 + nDigit;
    }
    return n;
}

FormatSize ParseSize(const wchar_t*& p) {
    switch (*p) {
        case L'h':
            if (*++p == L'h') {
                ++p;
                return FS_CHAR;
            }
            return FS_SHORT;
        case L'l':
            if (*++p == L'l') {
                ++p;
                return FS_LONGLONG;
            }
            return FS_LONG;
        case L'L':
            ++p;
            return FS_LONGDOUBLE;
        case L'j':
            ++p;
            return FS_INTMAX;
        case L'z':
            ++p;
            return FS_SIZE;
        case L't':
            ++p;
            return FS_PTRDIFF;
        case L'w':
            ++p;
            return FS_WIDE;
        case L'I':
            ++p;
            if (p[0] == L'3' && p[1] == L'2') {
                p += 2;
                return FS_INT32;
            }
            if (p[0] == L'6' && p[1] == L'4') {
                p += 2;
                return FS_INT64;
            }
            return FS_POINTER;
        default:
            return FS_DEFAULT;
    }
}

// Formats everything; returns false when a "%n" stopped it.
bool FormatAll(CFormatOutput& out, const wchar_t* pszFormat, va_list& args) {
    const wchar_t* p = pszFormat;
    while (*p != L'\0') {
        if (*p != L'%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        CConversion conv = {false, false, false, false, false, 0, -1, FS_DEFAULT};
        for (;; ++p) {
            if (*p == L'-')
                conv.m_bLeft = true;
            else if (*p == L'+')
                conv.m_bPlus = true;
            else if (*p == L' ')
                conv.m_bSpace = true;
            else if (*p == L'0')
                conv.m_bZero = true;
            else if (*p == L'#')
                conv.m_bAlternate = true;
            else
                break;
        }
        if (*p == L'*') {
            ++p;
            const int nWidth = va_arg(args, int);
            if (nWidth < 0) {
                conv.m_bLeft = true;
                conv.m_nWidth = nWidth == INT_MIN ? INT_MAX : -nWidth;
            } else {
                conv.m_nWidth = nWidth;
            }
        } else {
            conv.m_nWidth = ParseNumber(p);
        }
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                ++p;
                const int nPrecision = va_arg(args, int);
                conv.m_nPrecision = nPrecision < 0 ? -1 : nPrecision;
            } else {
                conv.m_nPrecision = ParseNumber(p);
            }
        }
        conv.m_size = ParseSize(p);

        const wchar_t chConversion = *p;
        if (chConversion == L'\0') break;  // the format ends inside a conversion
        ++p;
        switch (chConversion) {
            case L'd':
            case L'i':
            case L'u':
            case L'o':
            case L'x':
            case L'X':
            case L'p':
                FormatInteger(out, conv, chConversion, args);
                break;
            case L'e':
            case L'E':
            case L'f':
            case L'F':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                FormatFloat(out, conv, chConversion, args);
                break;
            case L's':
            case L'S':
                FormatString(out, conv, IsNarrowText(conv, chConversion == L'S'), args);
                break;
            case L'c':
            case L'C':
                FormatChar(out, conv, IsNarrowText(conv, chConversion == L'C'), args);
                break;
            case L'n':
                // Writing through a pointer taken from the arguments is refused; the
                // argument is not even read.
                return false;
            default:
                // "%%" and any character that is no conversion: the character itself.
                out.Put(chConversion);
                break;
        }
    }
    return true;
}

}  // namespace

int VeskFormatV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, va_list args) {
    CFormatOutput out(pszBuffer, nCapacity);
    bool bDone = true;
    if (pszFormat != NULL) {
        // A copy of the list can be handed on by reference on every ABI.
        va_list argsCopy;
        va_copy(argsCopy, args);
        bDone = FormatAll(out, pszFormat, argsCopy);
        va_end(argsCopy);
    }
    out.Terminate();
    if (!bDone || out.GetLength() > static_cast<unsigned long long>(INT_MAX)) return -1;
    return static_cast<int>(out.GetLength());
}

int VeskFormat(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int nResult = VeskFormatV(pszBuffer, nCapacity, pszFormat, args);
    va_end(args);
    return nResult;
}
