// Format.cpp: the library's wide printf engine (see Format.h for the rules it follows).
//
// The engine parses each conversion itself and produces integers, characters, strings,
// pointers, infinities and NaNs on its own; only the digits of finite floating-point
// values come from the narrow C snprintf, which is handed the flags and a precision no
// larger than the type needs, and whose text is then padded here. Output goes through
// CFormatOutput, which stores what fits and counts the rest, so one pass both fills the
// buffer and measures the whole text; text is stored in blocks, never checked one
// character at a time.
#include "text/Format.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <type_traits>

#include "platform/FileText.h"

static_assert(sizeof(intmax_t) <= sizeof(long long), "intmax_t must fit in long long");
static_assert(sizeof(void*) <= sizeof(unsigned long long), "pointers must fit in 64 bits");

namespace {

// A copy of the caller's argument list, which can be handed on by reference on every ABI
// and is ended also when formatting throws.
class CFormatArgs {
public:
    explicit CFormatArgs(va_list args) { va_copy(m_args, args); }
    ~CFormatArgs() { va_end(m_args); }
    CFormatArgs(const CFormatArgs&) = delete;
    CFormatArgs& operator=(const CFormatArgs&) = delete;

    va_list& Get() { return m_args; }

private:
    va_list m_args;
};

// Stores up to nCapacity - 1 characters and counts every character put, stored or not.
// One made to stop when full tells the engine, through IsDone, that nothing more can be
// stored, and the engine then does no more work.
class CFormatOutput {
public:
    CFormatOutput(wchar_t* pszBuffer, size_t nCapacity, bool bStopWhenFull)
        : m_pszBuffer(nCapacity > 0 ? pszBuffer : NULL),
          m_nRoom(m_pszBuffer != NULL ? nCapacity - 1 : 0),
          m_nStored(0),
          m_nLength(0),
          m_bStopWhenFull(bStopWhenFull) {}

    bool StopsWhenFull() const { return m_bStopWhenFull; }
    bool IsDone() const { return m_bStopWhenFull && m_nStored == m_nRoom; }
    // Characters that may still be stored.
    size_t GetRoom() const { return m_nRoom - m_nStored; }

    void Put(wchar_t ch) {
        if (m_nStored < m_nRoom) m_pszBuffer[m_nStored++] = ch;
        ++m_nLength;
    }
    // Stores what fits and only counts the rest, so that a huge width costs no time.
    void Repeat(wchar_t ch, unsigned long long nCount) {
        m_nLength += nCount;
        const size_t n = nCount < GetRoom() ? static_cast<size_t>(nCount) : GetRoom();
        if (n == 0) return;
        wmemset(m_pszBuffer + m_nStored, ch, n);
        m_nStored += n;
    }
    void Write(const wchar_t* psz, size_t nCount) {
        m_nLength += nCount;
        const size_t n = nCount < GetRoom() ? nCount : GetRoom();
        if (n == 0) return;
        wmemcpy(m_pszBuffer + m_nStored, psz, n);
        m_nStored += n;
    }
    // Narrow text known to be ASCII (digits, signs, "inf", ...), widened byte by byte.
    void WriteAscii(const char* psz, size_t nCount) {
        m_nLength += nCount;
        const size_t n = nCount < GetRoom() ? nCount : GetRoom();
        for (size_t i = 0; i < n; ++i)
            m_pszBuffer[m_nStored++] = static_cast<wchar_t>(static_cast<unsigned char>(psz[i]));
    }
    // Zero-terminates what was stored (when there is a buffer at all).
    void Terminate() {
        if (m_pszBuffer != NULL) m_pszBuffer[m_nStored] = L'\0';
    }
    unsigned long long GetLength() const { return m_nLength; }
    size_t GetStored() const { return m_nStored; }

private:
    wchar_t* m_pszBuffer;  // null when nothing may be stored
    size_t m_nRoom;        // characters that may be stored before the terminator
    size_t m_nStored;
    unsigned long long m_nLength;  // of the whole text
    bool m_bStopWhenFull;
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
    if (nMax == static_cast<size_t>(-1)) return wcslen(psz);
    size_t n = 0;
    while (n < nMax && psz[n] != L'\0') ++n;
    return n;
}

// The characters of a string conversion that need to be read: its precision bounds the
// text; for an output that stops when full, so do the room left and the width together
// (a text at least that long has no padding and fills the room, whatever its length).
size_t StringReadLimit(const CFormatOutput& out, const CConversion& conv) {
    size_t nLimit =
        conv.m_nPrecision >= 0 ? static_cast<size_t>(conv.m_nPrecision) : static_cast<size_t>(-1);
    if (out.StopsWhenFull()) {
        const size_t nWidth = static_cast<size_t>(conv.m_nWidth);
        const size_t nEnough = nWidth > out.GetRoom() ? nWidth : out.GetRoom();
        if (nEnough < nLimit) nLimit = nEnough;
    }
    return nLimit;
}

// Decodes narrow text from the file's encoding (the ANSI code page on Windows, UTF-8
// natively), at most nMaxChars wide characters of it, and writes
// them to pOut (or, when pOut is null, only counts them); returns the wide characters
// decoded. It goes a few characters at a time through a small buffer of its own and reads
// the bytes of the characters it decodes and none beyond them, so a precision lets the
// array end unterminated right after them. Stops early when pOut is done.
size_t DecodeNarrow(const char* psz, size_t nMaxChars, CFormatOutput* pOut) {
    enum { CHUNK_CHARS = 128 };
    wchar_t szWide[CHUNK_CHARS];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
    size_t nDecoded = 0;
    while (nDecoded < nMaxChars && *p != 0 && !(pOut != NULL && pOut->IsDone())) {
        // A character decodes to one or two wide characters (two for a surrogate pair), so
        // taking no more characters than are still wanted reads nothing beyond them, and
        // half the buffer's worth always fits it.
        const size_t nWanted = nMaxChars - nDecoded;
        const size_t nTake = nWanted < CHUNK_CHARS / 2 ? nWanted : CHUNK_CHARS / 2;
        const unsigned char* pStart = p;
        for (size_t i = 0; i < nTake && *p != 0; ++i) p += VeskFileTextCharBytes(p);
        const int n = VeskFileTextToWide(reinterpret_cast<const char*>(pStart),
                                         static_cast<int>(p - pStart), szWide, CHUNK_CHARS);
        size_t nGot = n > 0 ? static_cast<size_t>(n) : 0;
        if (nGot > nWanted) nGot = nWanted;
        if (pOut != NULL) pOut->Write(szWide, nGot);
        nDecoded += nGot;
    }
    return nDecoded;
}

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
    const size_t nLimit = StringReadLimit(out, conv);
    static const wchar_t szNull[] = L"(null)";
    if (!bNarrow) {
        const wchar_t* psz = va_arg(args, const wchar_t*);
        if (psz == NULL) psz = szNull;
        WritePadded(out, conv, psz, BoundedLength(psz, nLimit));
        return;
    }
    const char* psz = va_arg(args, const char*);
    if (psz == NULL) {
        WritePadded(out, conv, szNull, BoundedLength(szNull, nLimit));
        return;
    }
    if (conv.m_nWidth == 0) {
        DecodeNarrow(psz, nLimit, &out);
    } else if (conv.m_bLeft) {
        const size_t nLength = DecodeNarrow(psz, nLimit, &out);
        out.Repeat(L' ', PaddingFor(conv, nLength));
    } else {
        // The padding goes first, so the text is measured before it is written.
        const size_t nLength = DecodeNarrow(psz, nLimit, NULL);
        out.Repeat(L' ', PaddingFor(conv, nLength));
        DecodeNarrow(psz, nLength, &out);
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
        ch = VeskFileTextToWide(&chNarrow, 1, szWide, 2) == 1 ? szWide[0] : L'?';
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

// The value of an integer conversion, as its digits are made.
struct CIntegerValue {
    unsigned long long m_nMagnitude;
    bool m_bNegative;
    unsigned int m_nBase;
    bool m_bUpper;  // upper-case hexadecimal digits
};

// Reads the argument of an integer conversion. For "%p" it also sets the fixed field in
// field: every digit of the pointer's width, without prefix.
CIntegerValue ReadIntegerValue(CConversion& field, wchar_t chConversion, va_list& args) {
    CIntegerValue value = {0, false, 10, false};
    switch (chConversion) {
        case L'd':
        case L'i': {
            const long long nValue = ReadSigned(field, args);
            value.m_bNegative = nValue < 0;
            // Negated in unsigned arithmetic, which is exact for LLONG_MIN too.
            value.m_nMagnitude = value.m_bNegative ? 0ull - static_cast<unsigned long long>(nValue)
                                                   : static_cast<unsigned long long>(nValue);
            break;
        }
        case L'p':
            value.m_nMagnitude = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            value.m_nBase = 16;
            value.m_bUpper = true;
            field.m_nPrecision = static_cast<int>(sizeof(void*) * 2);
            field.m_bAlternate = false;
            break;
        default:
            value.m_nMagnitude = ReadUnsigned(field, args);
            value.m_nBase = chConversion == L'u' ? 10 : chConversion == L'o' ? 8 : 16;
            value.m_bUpper = chConversion == L'X';
            break;
    }
    return value;
}

// Makes the digits of the value from the last one backwards, ending just before pszEnd, and
// returns where they start. Without a precision a zero still shows one digit; precision 0
// shows none.
char* MakeIntegerDigits(char* pszEnd, const CIntegerValue& value, int nPrecision) {
    char* pszDigits = pszEnd;
    const char* pszDigitSet = value.m_bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned long long n = value.m_nMagnitude; n != 0; n /= value.m_nBase)
        *--pszDigits = pszDigitSet[n % value.m_nBase];
    if (value.m_nMagnitude == 0 && nPrecision != 0) *--pszDigits = '0';
    return pszDigits;
}

// The zeros before the digits: those the precision asks for beyond the digits, or the one
// that '#' with 'o' puts before a number that does not start with a zero.
unsigned long long IntegerZeros(const CConversion& field, unsigned int nBase, const char* pszDigits,
                                size_t nDigits) {
    unsigned long long nZeros = 0;
    if (field.m_nPrecision > 0 && static_cast<size_t>(field.m_nPrecision) > nDigits)
        nZeros = static_cast<unsigned long long>(field.m_nPrecision) - nDigits;
    if (field.m_bAlternate && nBase == 8 && nZeros == 0 && (nDigits == 0 || pszDigits[0] != '0'))
        nZeros = 1;
    return nZeros;
}

// Writes the prefix of an integer to szPrefix and returns its length: the sign (or the
// blank of ' ') of a signed conversion, or the "0x" of '#' before a nonzero hexadecimal
// value.
size_t IntegerPrefix(const CConversion& field, wchar_t chConversion, const CIntegerValue& value,
                     char (&szPrefix)[3]) {
    size_t nPrefix = 0;
    if (chConversion == L'd' || chConversion == L'i') {
        if (value.m_bNegative)
            szPrefix[nPrefix++] = '-';
        else if (field.m_bPlus)
            szPrefix[nPrefix++] = '+';
        else if (field.m_bSpace)
            szPrefix[nPrefix++] = ' ';
    } else if (field.m_bAlternate && value.m_nBase == 16 && value.m_nMagnitude != 0) {
        szPrefix[nPrefix++] = '0';
        szPrefix[nPrefix++] = value.m_bUpper ? 'X' : 'x';
    }
    return nPrefix;
}

// An integer conversion: [spaces][sign][0x or 0][zeros][digits][spaces].
void FormatInteger(CFormatOutput& out, const CConversion& conv, wchar_t chConversion,
                   va_list& args) {
    CConversion field = conv;
    const CIntegerValue value = ReadIntegerValue(field, chConversion, args);

    char szDigits[24];  // 22 octal digits are the most a 64-bit value needs
    char* const pszEnd = szDigits + sizeof(szDigits);
    const char* const pszDigits = MakeIntegerDigits(pszEnd, value, field.m_nPrecision);
    const size_t nDigits = static_cast<size_t>(pszEnd - pszDigits);
    const unsigned long long nZeros = IntegerZeros(field, value.m_nBase, pszDigits, nDigits);
    char szPrefix[3] = {0};
    const size_t nPrefix = IntegerPrefix(field, chConversion, value, szPrefix);

    const unsigned long long nPad = PaddingFor(field, nPrefix + nZeros + nDigits);
    // '0' pads with zeros unless the field is left-aligned or a precision is given.
    const bool bZeroPad = field.m_bZero && !field.m_bLeft && field.m_nPrecision < 0;
    if (!field.m_bLeft && !bZeroPad) out.Repeat(L' ', nPad);
    out.WriteAscii(szPrefix, nPrefix);
    if (bZeroPad) out.Repeat(L'0', nPad);
    out.Repeat(L'0', nZeros);
    out.WriteAscii(pszDigits, nDigits);
    if (field.m_bLeft) out.Repeat(L' ', nPad);
}

// How far the digits of a finite value of type T can reach; a precision beyond these only
// adds zeros to the exact expansion.
template <typename T>
struct CFloatDigits {
    // Digits after the point of the exact decimal value: as many as the smallest subnormal
    // has (1,074 for a double, 16,445 for an x87 long double).
    static const int FRACTION =
        std::numeric_limits<T>::digits - std::numeric_limits<T>::min_exponent;
    // Significant digits of the exact value: every integer digit and every fraction digit.
    static const int SIGNIFICANT = std::numeric_limits<T>::max_exponent10 + 1 + FRACTION;
    // Hexadecimal digits after the point of "%a", with room to spare for a C library that
    // shows the leading bits differently.
    static const int HEX = (std::numeric_limits<T>::digits + 3) / 4 + 2;
};

// The most characters snprintf can make of a finite value with the conversion (lower
// case) and precision (-1: none): sign, the integer digits the value's binary exponent
// allows, point, the digits after it, the exponent, and some to spare.
template <typename T>
size_t FloatTextBound(char chLower, int nPrecision, T value) {
    int nExponent = 0;
    std::frexp(value, &nExponent);
    // 2^e has at most e * log10(2) + 1 integer digits.
    const size_t nIntegerDigits =
        nExponent > 0 ? static_cast<size_t>(nExponent) * 30103 / 100000 + 2 : 1;
    const size_t nDigits = nPrecision >= 0 ? static_cast<size_t>(nPrecision) : 6;
    switch (chLower) {
        case 'f':
            return nIntegerDigits + nDigits + 16;
        case 'a':
            return nDigits + 64;
        case 'g':
            return (nIntegerDigits > nDigits ? nIntegerDigits : nDigits) + 32;
        default:
            return nDigits + 32;
    }
}

template <typename T>
int PrintFloat(char* psz, size_t nSize, const char* pszConversion, int nPrecision, T value) {
    return nPrecision >= 0 ? snprintf(psz, nSize, pszConversion, nPrecision, value)
                           : snprintf(psz, nSize, pszConversion, value);
}

// An infinity or a NaN: the sign, then the word, padded with spaces on either side.
void FormatNonFinite(CFormatOutput& out, const CConversion& conv, bool bUpper, bool bNegative,
                     bool bNan) {
    char szText[4];
    size_t n = 0;
    if (bNegative)
        szText[n++] = '-';
    else if (conv.m_bPlus)
        szText[n++] = '+';
    else if (conv.m_bSpace)
        szText[n++] = ' ';
    memcpy(szText + n, bNan ? (bUpper ? "NAN" : "nan") : (bUpper ? "INF" : "inf"), 3);
    n += 3;
    const unsigned long long nPad = PaddingFor(conv, n);
    if (!conv.m_bLeft) out.Repeat(L' ', nPad);
    out.WriteAscii(szText, n);
    if (conv.m_bLeft) out.Repeat(L' ', nPad);
}

// How the text of a finite value is asked of snprintf and completed here: the precision
// passed on (-1: none), the zeros added beyond it, and the exponent letter they go before
// ('\0': they go at the end).
struct CFloatShape {
    int m_nPrecision;
    unsigned long long m_nMoreZeros;
    char m_chExponent;
};

// The shape of a conversion (chLower its letter in lower case): a precision beyond the most
// that can change a digit is cut to it, and the zeros it asked for beyond that are added
// here, before the exponent or at the end; "%g" drops trailing zeros unless '#' keeps them.
template <typename T>
CFloatShape ShapeFloat(const CConversion& conv, char chLower, bool bUpper) {
    int nMost = CFloatDigits<T>::SIGNIFICANT;
    CFloatShape shape = {conv.m_nPrecision, 0, bUpper ? 'E' : 'e'};
    bool bZerosShown = true;
    if (chLower == 'f') {
        nMost = CFloatDigits<T>::FRACTION;
        shape.m_chExponent = '\0';
    } else if (chLower == 'a') {
        nMost = CFloatDigits<T>::HEX;
        shape.m_chExponent = bUpper ? 'P' : 'p';
    } else if (chLower == 'g') {
        bZerosShown = conv.m_bAlternate;
    }
    if (shape.m_nPrecision > nMost) {
        if (bZerosShown)
            shape.m_nMoreZeros = static_cast<unsigned long long>(shape.m_nPrecision - nMost);
        shape.m_nPrecision = nMost;
    }
    return shape;
}

// Writes the snprintf conversion for a value of type T to szConversion: '%', the flags '+', ' '
// and '#', ".*" when a precision is passed, 'L' for a long double, and the letter. The width
// and '0' are never passed on.
template <typename T>
void MakeFloatConversion(char (&szConversion)[12], const CConversion& conv, int nPrecision,
                         char chConversion) {
    size_t n = 0;
    szConversion[n++] = '%';
    if (conv.m_bPlus) szConversion[n++] = '+';
    if (conv.m_bSpace) szConversion[n++] = ' ';
    if (conv.m_bAlternate) szConversion[n++] = '#';
    if (nPrecision >= 0) {
        szConversion[n++] = '.';
        szConversion[n++] = '*';
    }
    if (std::is_same<T, long double>::value) szConversion[n++] = 'L';
    szConversion[n++] = chConversion;
    szConversion[n] = '\0';
}

// The text snprintf makes of a finite value. It has room for the longest text of a double;
// only a long double can need more, and then a buffer of the size its text can reach is
// taken at once, so that the digits are made once (a second run is left for a C library
// that writes more than that). std::bad_alloc passes to the caller.
class CFloatText {
public:
    CFloatText() : m_pszBuffer(m_szShort), m_nLength(0) {}
    CFloatText(const CFloatText&) = delete;
    CFloatText& operator=(const CFloatText&) = delete;

    // Makes the text of value with the conversion pszConversion (chLower its letter in lower
    // case); false, with no text, when the C library could not format it.
    template <typename T>
    bool Print(const char* pszConversion, char chLower, int nPrecision, T value) {
        size_t nSize = sizeof(m_szShort);
        const size_t nBound = FloatTextBound(chLower, nPrecision, value);
        if (nBound >= nSize) {
            nSize = nBound + 1;
            TakeBuffer(nSize);
        }
        int nText = PrintFloat(m_pszBuffer, nSize, pszConversion, nPrecision, value);
        if (nText < 0) return false;
        if (static_cast<size_t>(nText) >= nSize) {
            nSize = static_cast<size_t>(nText) + 1;
            TakeBuffer(nSize);
            nText = PrintFloat(m_pszBuffer, nSize, pszConversion, nPrecision, value);
            if (nText < 0) return false;
        }
        m_nLength = static_cast<size_t>(nText);
        return true;
    }

    const char* GetText() const { return m_pszBuffer; }
    size_t GetLength() const { return m_nLength; }

private:
    void TakeBuffer(size_t nSize) {
        m_textLong.reset(new char[nSize]);
        m_pszBuffer = m_textLong.get();
    }

    char m_szShort[1536];
    std::unique_ptr<char[]> m_textLong;
    char* m_pszBuffer;  // m_szShort, or m_textLong's
    size_t m_nLength;
};

// Characters at the head of a finite value's text that zero padding goes after: its sign
// (or blank) and a hexadecimal "0x".
size_t FloatZeroPadAt(const char* pszText, size_t nLength) {
    size_t nLead = 0;
    if (nLead < nLength &&
        (pszText[nLead] == '-' || pszText[nLead] == '+' || pszText[nLead] == ' '))
        ++nLead;
    if (nLead + 1 < nLength && pszText[nLead] == '0' &&
        (pszText[nLead + 1] == 'x' || pszText[nLead + 1] == 'X'))
        nLead += 2;
    return nLead;
}

// Writes a finite value's text padded to the width (spaces on the side the '-' flag picks,
// or with '0' zeros after the sign and "0x"), with the shape's extra zeros before its
// exponent or at its end.
void WriteFloatText(CFormatOutput& out, const CConversion& conv, const CFloatText& text,
                    const CFloatShape& shape) {
    const char* const pszText = text.GetText();
    const size_t nLength = text.GetLength();
    const char* pszExponent =
        shape.m_chExponent != '\0'
            ? static_cast<const char*>(memchr(pszText, shape.m_chExponent, nLength))
            : NULL;
    const size_t nMantissa =
        pszExponent != NULL ? static_cast<size_t>(pszExponent - pszText) : nLength;

    const unsigned long long nPad = PaddingFor(conv, nLength + shape.m_nMoreZeros);
    const bool bZeroPad = conv.m_bZero && !conv.m_bLeft;
    if (!conv.m_bLeft && !bZeroPad) out.Repeat(L' ', nPad);
    size_t nLead = 0;
    if (bZeroPad) {
        nLead = FloatZeroPadAt(pszText, nLength);
        out.WriteAscii(pszText, nLead);
        out.Repeat(L'0', nPad);
    }
    out.WriteAscii(pszText + nLead, nMantissa - nLead);
    out.Repeat(L'0', shape.m_nMoreZeros);
    out.WriteAscii(pszText + nMantissa, nLength - nMantissa);
    if (conv.m_bLeft) out.Repeat(L' ', nPad);
}

// A floating-point conversion: snprintf makes the sign, digits and exponent of a finite
// value from the flags and precision; the width is applied here, so that no width reaches
// the C library, and so are the zeros of a precision beyond what the type can need.
template <typename T>
void FormatFloatValue(CFormatOutput& out, const CConversion& conv, char chConversion, T value) {
    const bool bUpper = chConversion >= 'A' && chConversion <= 'Z';
    if (!std::isfinite(value)) {
        FormatNonFinite(out, conv, bUpper, std::signbit(value), std::isnan(value));
        return;
    }
    const char chLower = static_cast<char>(bUpper ? chConversion - 'A' + 'a' : chConversion);
    const CFloatShape shape = ShapeFloat<T>(conv, chLower, bUpper);
    char szConversion[12];
    MakeFloatConversion<T>(szConversion, conv, shape.m_nPrecision, chConversion);
    CFloatText text;
    // When the C library cannot format the value the field stays empty.
    if (!text.Print(szConversion, chLower, shape.m_nPrecision, value)) return;
    WriteFloatText(out, conv, text, shape);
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

// Reads the flags of a conversion into conv.
void ParseFlags(const wchar_t*& p, CConversion& conv) {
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
            return;
    }
}

// Reads the width into conv: digits, or "*" and an int argument, a negative one meaning '-'
// and its magnitude (INT_MIN saturating at INT_MAX).
void ParseWidth(const wchar_t*& p, CConversion& conv, va_list& args) {
    if (*p != L'*') {
        conv.m_nWidth = ParseNumber(p);
        return;
    }
    ++p;
    const int nWidth = va_arg(args, int);
    if (nWidth < 0) {
        conv.m_bLeft = true;
        conv.m_nWidth = nWidth == INT_MIN ? INT_MAX : -nWidth;
    } else {
        conv.m_nWidth = nWidth;
    }
}

// Reads a precision into conv where a '.' starts one: digits, or "*" and an int argument,
// a negative one meaning none.
void ParsePrecision(const wchar_t*& p, CConversion& conv, va_list& args) {
    if (*p != L'.') return;
    ++p;
    if (*p == L'*') {
        ++p;
        const int nPrecision = va_arg(args, int);
        conv.m_nPrecision = nPrecision < 0 ? -1 : nPrecision;
    } else {
        conv.m_nPrecision = ParseNumber(p);
    }
}

// Reads what stands between the '%' and the conversion letter (flags, width, precision,
// size prefix), leaving p at the letter; "*" takes its int argument on the way.
CConversion ParseConversion(const wchar_t*& p, va_list& args) {
    CConversion conv = {false, false, false, false, false, 0, -1, FS_DEFAULT};
    ParseFlags(p, conv);
    ParseWidth(p, conv, args);
    ParsePrecision(p, conv, args);
    conv.m_size = ParseSize(p);
    return conv;
}

// Formats one conversion of the letter chConversion; false for "%n", which is refused.
bool FormatConversion(CFormatOutput& out, const CConversion& conv, wchar_t chConversion,
                      va_list& args) {
    switch (chConversion) {
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X':
        case L'p':
            FormatInteger(out, conv, chConversion, args);
            return true;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            FormatFloat(out, conv, chConversion, args);
            return true;
        case L's':
        case L'S':
            FormatString(out, conv, IsNarrowText(conv, chConversion == L'S'), args);
            return true;
        case L'c':
        case L'C':
            FormatChar(out, conv, IsNarrowText(conv, chConversion == L'C'), args);
            return true;
        case L'n':
            // Writing through a pointer taken from the arguments is refused; the argument
            // is not even read.
            return false;
        default:
            // "%%" and any character that is no conversion: the character itself.
            out.Put(chConversion);
            return true;
    }
}

// Formats everything, or up to the point where the output is done; returns false when a
// "%n" stopped it.
bool FormatAll(CFormatOutput& out, const wchar_t* pszFormat, va_list& args) {
    const wchar_t* p = pszFormat;
    while (*p != L'\0' && !out.IsDone()) {
        if (*p != L'%') {
            // Literal text up to the next conversion, in one block.
            const wchar_t* pszRun = p;
            while (*p != L'\0' && *p != L'%') ++p;
            out.Write(pszRun, static_cast<size_t>(p - pszRun));
            continue;
        }
        ++p;
        const CConversion conv = ParseConversion(p, args);
        const wchar_t chConversion = *p;
        if (chConversion == L'\0') break;  // the format ends inside a conversion
        ++p;
        if (!FormatConversion(out, conv, chConversion, args)) return false;
    }
    return true;
}

}  // namespace

VESK_FORMAT_RESULT VeskFormatText(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                  va_list args, bool bStopWhenFull) {
    CFormatOutput out(pszBuffer, nCapacity, bStopWhenFull);
    bool bDone = true;
    if (pszFormat != NULL) {
        CFormatArgs argsCopy(args);
        bDone = FormatAll(out, pszFormat, argsCopy.Get());
    }
    out.Terminate();
    const VESK_FORMAT_RESULT result = {out.GetLength(), out.GetStored(), !bDone};
    return result;
}

int VeskFormatV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, va_list args) {
    const VESK_FORMAT_RESULT result = VeskFormatText(pszBuffer, nCapacity, pszFormat, args, false);
    if (result.bRefused || result.nLength > static_cast<unsigned long long>(INT_MAX)) return -1;
    return static_cast<int>(result.nLength);
}

int VeskFormat(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int nResult = VeskFormatV(pszBuffer, nCapacity, pszFormat, args);
    va_end(args);
    return nResult;
}

int VeskFormatCutV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, va_list args) {
    // The count is an int: a larger buffer is used up to INT_MAX characters.
    const size_t nMost = static_cast<size_t>(INT_MAX) + 1;
    const VESK_FORMAT_RESULT result =
        VeskFormatText(pszBuffer, nCapacity < nMost ? nCapacity : nMost, pszFormat, args, true);
    return static_cast<int>(result.nStored);
}

int VeskFormatCut(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int nResult = VeskFormatCutV(pszBuffer, nCapacity, pszFormat, args);
    va_end(args);
    return nResult;
}
