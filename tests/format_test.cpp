// Tests of the wide printf engine (VeskFormat, VeskFormatV, VeskFormatCut) and of
// CString::Format on top of it. Each case of the tables is also checked at every buffer
// size that cuts it: the stored text must be the start of the whole text, terminated, with
// nothing written past the buffer, and the return value always the whole length; the cut
// entry must store the same text and return its length.
#include "text/Format.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "VeskString.h"

namespace {

// Calls VeskFormat (or, with bCut, VeskFormatCut) with the case's own arguments.
typedef int (*FormatCall)(bool bCut, wchar_t* pszBuffer, size_t nCapacity,
                          const wchar_t* pszFormat);

struct FormatCase {
    const wchar_t* pszFormat;
    FormatCall pfnCall;
    std::wstring strExpected;
};

// A case: the format, the text it gives, then the arguments (at least one; a format that
// takes none is given a 0 that it leaves unread).
#define FORMAT_CASE(format, expected, ...)                                                  \
    FormatCase {                                                                            \
        format,                                                                             \
            [](bool bCut, wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat) { \
                return bCut ? VeskFormatCut(pszBuffer, nCapacity, pszFormat, __VA_ARGS__)   \
                            : VeskFormat(pszBuffer, nCapacity, pszFormat, __VA_ARGS__);     \
            },                                                                              \
            expected                                                                        \
    }

const wchar_t SENTINEL = static_cast<wchar_t>(0x2A5A);

void ExpectCase(const FormatCase& c) {
    SCOPED_TRACE(testing::Message()
                 << "format: " << testing::PrintToString(std::wstring(c.pszFormat)));
    const size_t nLength = c.strExpected.size();

    // Room to spare: the whole text, terminated, and nothing after the terminator.
    for (const bool bCut : {false, true}) {
        std::vector<wchar_t> buffer(nLength + 16, SENTINEL);
        ASSERT_EQ(c.pfnCall(bCut, buffer.data(), buffer.size(), c.pszFormat),
                  static_cast<int>(nLength));
        EXPECT_EQ(std::wstring(buffer.data(), nLength), c.strExpected);
        EXPECT_EQ(buffer[nLength], L'\0');
        EXPECT_EQ(buffer[nLength + 1], SENTINEL);
    }

    // Measuring: nothing written, with or without a buffer (the cut entry stores nothing).
    std::vector<wchar_t> untouched(4, SENTINEL);
    EXPECT_EQ(c.pfnCall(false, untouched.data(), 0, c.pszFormat), static_cast<int>(nLength));
    EXPECT_EQ(c.pfnCall(true, untouched.data(), 0, c.pszFormat), 0);
    EXPECT_EQ(untouched, std::vector<wchar_t>(4, SENTINEL));
    EXPECT_EQ(c.pfnCall(false, NULL, 0, c.pszFormat), static_cast<int>(nLength));

    // Every size that cuts the text (and the exact fit): the start of the text, the
    // terminator in the last place, and the sentinels after the buffer untouched; the cut
    // entry stores the same and returns what it stored.
    for (size_t nCapacity = 1; nCapacity <= nLength + 1; ++nCapacity) {
        SCOPED_TRACE(testing::Message() << "capacity " << nCapacity);
        for (const bool bCut : {false, true}) {
            std::vector<wchar_t> cut(nCapacity + 4, SENTINEL);
            ASSERT_EQ(c.pfnCall(bCut, cut.data(), nCapacity, c.pszFormat),
                      static_cast<int>(bCut ? nCapacity - 1 : nLength));
            EXPECT_EQ(std::wstring(cut.data(), nCapacity - 1),
                      c.strExpected.substr(0, nCapacity - 1));
            EXPECT_EQ(cut[nCapacity - 1], L'\0');
            for (size_t i = nCapacity; i < cut.size(); ++i)
                ASSERT_EQ(cut[i], SENTINEL) << "at " << i;
        }
    }
}

template <size_t N>
void ExpectCases(const FormatCase (&cases)[N]) {
    for (const FormatCase& c : cases) ExpectCase(c);
}

// The digits of the pointer's width: sizeof(void*) * 2 of them, upper case, zero-padded.
std::wstring PointerDigits(const wchar_t* pszLowDigits) {
    const std::wstring strLow(pszLowDigits);
    return std::wstring(sizeof(void*) * 2 - strLow.size(), L'0') + strLow;
}

TEST(Format, IntegerConversions) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"%d", L"42", 42),
        FORMAT_CASE(L"%i", L"-7", -7),
        FORMAT_CASE(L"%d|%d", L"-2147483648|2147483647", INT_MIN, INT_MAX),
        FORMAT_CASE(L"%u", L"4294967295", UINT_MAX),
        FORMAT_CASE(L"%u", L"4294967295", -1),
        FORMAT_CASE(L"%o", L"17", 15),
        FORMAT_CASE(L"%x|%X", L"deadbeef|DEADBEEF", 0xDEADBEEFu, 0xDEADBEEFu),
        FORMAT_CASE(L"%d%x%o", L"000", 0, 0, 0),
    };
    ExpectCases(cases);
}

// Each size reads exactly its argument: the "|%d" after it must still find 7.
TEST(Format, SizePrefixes) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"%hhd|%d", L"-1|7", 255, 7),
        FORMAT_CASE(L"%hhu|%hhx|%d", L"1|ff|7", 257, 0x1FF, 7),
        FORMAT_CASE(L"%hd|%d", L"-1|7", 65535, 7),
        FORMAT_CASE(L"%hu|%hx|%d", L"5|8000|7", 65541, 0x18000, 7),
        FORMAT_CASE(L"%ld|%d", std::to_wstring(LONG_MIN) + L"|7", LONG_MIN, 7),
        FORMAT_CASE(L"%lu|%d", std::to_wstring(ULONG_MAX) + L"|7", ULONG_MAX, 7),
        FORMAT_CASE(L"%lld|%d", L"-9223372036854775808|7", LLONG_MIN, 7),
        FORMAT_CASE(L"%lli|%d", L"9223372036854775807|7", LLONG_MAX, 7),
        FORMAT_CASE(L"%llu|%llx|%d", L"18446744073709551615|ffffffffffffffff|7", ULLONG_MAX,
                    ULLONG_MAX, 7),
        FORMAT_CASE(L"%llo", L"1777777777777777777777", ULLONG_MAX),
        FORMAT_CASE(L"%Ld|%d", L"-9223372036854775807|7", -LLONG_MAX, 7),
        FORMAT_CASE(L"%I64d|%d", L"-9223372036854775808|7", INT64_MIN, 7),
        FORMAT_CASE(L"%I64X|%d", L"123456789ABCDEF0|7",
                    static_cast<uint64_t>(0x123456789ABCDEF0ull), 7),
        FORMAT_CASE(L"%I32d|%I32x|%d", L"-5|deadbeef|7", static_cast<int32_t>(-5),
                    static_cast<uint32_t>(0xDEADBEEFu), 7),
        FORMAT_CASE(L"%Id|%d", std::to_wstring(PTRDIFF_MIN) + L"|7", PTRDIFF_MIN, 7),
        FORMAT_CASE(L"%Iu|%d", std::to_wstring(SIZE_MAX) + L"|7", SIZE_MAX, 7),
        FORMAT_CASE(L"%jd|%d", std::to_wstring(INTMAX_MIN) + L"|7", INTMAX_MIN, 7),
        FORMAT_CASE(L"%ju|%d", std::to_wstring(UINTMAX_MAX) + L"|7", UINTMAX_MAX, 7),
        FORMAT_CASE(L"%zu|%zx|%d", std::to_wstring(SIZE_MAX) + L"|ff|7", SIZE_MAX,
                    static_cast<size_t>(255), 7),
        FORMAT_CASE(L"%td|%d", std::to_wstring(PTRDIFF_MIN) + L"|7", PTRDIFF_MIN, 7),
        FORMAT_CASE(L"%wd|%d", L"-3|7", -3, 7),
    };
    ExpectCases(cases);
}

TEST(Format, IntegerFlagsWidthAndPrecision) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"%5d|%-5d|", L"   42|42   |", 42, 42),
        FORMAT_CASE(L"%05d|%05d", L"00042|-0042", 42, -42),
        FORMAT_CASE(L"%-05d|", L"42   |", 42),
        FORMAT_CASE(L"%+d|%+d|% d|% d|%+ d", L"+5|-5| 5|-5|+5", 5, -5, 5, -5, 5),
        FORMAT_CASE(L"%+u|% u|%+x", L"5|5|5", 5, 5, 5),
        FORMAT_CASE(L"% 05d|%+05d", L" 0042|+0042", 42, 42),
        FORMAT_CASE(L"%.3d|%.3d|%.1d", L"007|-007|1234", 7, -7, 1234),
        FORMAT_CASE(L"[%.0d][%.0x][%5.0d][%.d]", L"[][][     ][]", 0, 0, 0, 0),
        FORMAT_CASE(L"%08.3d|%-8.3d|", L"     007|007     |", 7, 7),
        FORMAT_CASE(L"%.20lld", L"-09223372036854775808", LLONG_MIN),
        FORMAT_CASE(L"%#x|%#X|%#x", L"0xff|0XFF|0", 255, 255, 0),
        FORMAT_CASE(L"%#08x|%#8x|%#.4x", L"0x0000ff|    0xff|0x00ff", 255, 255, 255),
        FORMAT_CASE(L"%#o|%#o|%#.0o|%#.3o", L"010|0|0|010", 8, 0, 0, 8),
        FORMAT_CASE(L"%*d|%-*d|", L"   42|1   |", 5, 42, 4, 1),
        FORMAT_CASE(L"%*d|", L"42   |", -5, 42),
        FORMAT_CASE(L"%.*d|%.*d|%.*d", L"0007|7|0", 4, 7, -1, 7, -3, 0),
        FORMAT_CASE(L"%*.*d", L"   007", 6, 3, 7),
        FORMAT_CASE(L"%-*.*x|", L"0ff   |", -6, 3, 255),
    };
    ExpectCases(cases);
}

TEST(Format, WideAndNarrowStrings) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"%s|%ls|%ws|%lS|%wS", L"a|b|c|d|e", L"a", L"b", L"c", L"d", L"e"),
        FORMAT_CASE(L"%S|%hs|%hS", L"narrow|n2|n3", "narrow", "n2", "n3"),
        FORMAT_CASE(L"[%s][%S]", L"[][]", L"", ""),
        FORMAT_CASE(L"%8s|%-8s|%08s", L"    wide|wide    |    wide", L"wide", L"wide", L"wide"),
        FORMAT_CASE(L"%6S|%-6hs|", L"  text|text  |", "text", "text"),
        FORMAT_CASE(L"%.2s|%.2S|%.0s|%.9s", L"wi|na||long", L"wide", "narrow", L"x", L"long"),
        FORMAT_CASE(L"%*.*s|%.*s", L"    wi|wide", 6, 2, L"wide", -1, L"wide"),
        FORMAT_CASE(L"%s|%S|%hs|%ls|%ws", L"(null)|(null)|(null)|(null)|(null)",
                    static_cast<const wchar_t*>(NULL), static_cast<const char*>(NULL),
                    static_cast<const char*>(NULL), static_cast<const wchar_t*>(NULL),
                    static_cast<const wchar_t*>(NULL)),
        FORMAT_CASE(L"%.3s|%8S|%-7s|", L"(nu|  (null)|(null) |", static_cast<const wchar_t*>(NULL),
                    static_cast<const char*>(NULL), static_cast<const wchar_t*>(NULL)),
        FORMAT_CASE(L"%s", L"\u00e9t\u00e9 \u4e2d", L"\u00e9t\u00e9 \u4e2d"),
    };
    ExpectCases(cases);
}

TEST(Format, Characters) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"%c|%lc|%wc|%C|%hc", L"w|x|y|n|m", L'w', L'x', L'y', 'n', 'm'),
        FORMAT_CASE(L"%c%c", L"\u00e9\u4e2d", L'\u00e9', L'\u4e2d'),
        FORMAT_CASE(L"%3c|%-3C|%03c", L"  x|y  |  z", L'x', 'y', L'z'),
        FORMAT_CASE(L"%*c|", L"q  |", -3, L'q'),
        // A zero character is a character like any other.
        FORMAT_CASE(L"a%cb", std::wstring(L"a\0b", 3), 0),
    };
    ExpectCases(cases);
}

TEST(Format, Pointers) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"%p", PointerDigits(L"ABCDEF"), reinterpret_cast<void*>(0xABCDEF)),
        FORMAT_CASE(L"%p", PointerDigits(L"0"), static_cast<void*>(NULL)),
        FORMAT_CASE(L"%p|%d", PointerDigits(L"1234") + L"|7", reinterpret_cast<void*>(0x1234), 7),
        FORMAT_CASE(L"%#p|%.2p", PointerDigits(L"1F") + L"|" + PointerDigits(L"1F"),
                    reinterpret_cast<void*>(0x1F), reinterpret_cast<void*>(0x1F)),
        FORMAT_CASE(L"%20p|%-20p|",
                    std::wstring(20 - sizeof(void*) * 2, L' ') + PointerDigits(L"A") + L"|" +
                        PointerDigits(L"A") + std::wstring(20 - sizeof(void*) * 2, L' ') + L"|",
                    reinterpret_cast<void*>(0xA), reinterpret_cast<void*>(0xA)),
        FORMAT_CASE(L"%p", std::wstring(sizeof(void*) * 2, L'F'),
                    reinterpret_cast<void*>(~uintptr_t(0))),
    };
    ExpectCases(cases);
}

TEST(Format, FloatingPoint) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"%f|%F|%lf", L"1.500000|2.000000|-0.250000", 1.5, 2.0, -0.25),
        FORMAT_CASE(L"%e|%E", L"1.234568e+04|1.234568E+04", 12345.678, 12345.678),
        FORMAT_CASE(L"%g|%G|%g", L"0.0001|1E-10|100000", 0.0001, 1e-10, 100000.0),
        FORMAT_CASE(L"%a|%A", L"0x1p+0|0X1P+0", 1.0, 1.0),
        FORMAT_CASE(L"%.2f|%.0e|%.3g", L"3.14|5e+00|3.14", 3.14159, 5.0, 3.14159),
        FORMAT_CASE(L"%10.3f|%-10.3f|", L"     3.142|3.142     |", 3.14159, 3.14159),
        FORMAT_CASE(L"%010.3f|%-010.1f|", L"-00003.142|2.5       |", -3.14159, 2.5),
        FORMAT_CASE(L"%+f|% f|%+.1e", L"+1.000000| 1.000000|-1.5e+00", 1.0, 1.0, -1.5),
        FORMAT_CASE(L"% 08.2f|%+08.2f", L" 0001.50|+0001.50", 1.5, 1.5),
        FORMAT_CASE(L"%#.0f|%.0f|%#g|%#.0e", L"3.|3|1.00000|2.e+00", 3.0, 3.0, 1.0, 2.0),
        FORMAT_CASE(L"%010a", L"0x00001p+0", 1.0),
        FORMAT_CASE(L"%*.*f|%.*f", L"    1.00|1.000000", 8, 2, 1.0, -1, 1.0),
        FORMAT_CASE(L"%Lf|%Le|%d", L"2.500000|2.500000e+00|7", static_cast<long double>(2.5),
                    static_cast<long double>(2.5), 7),
        FORMAT_CASE(L"%f|%d", L"1.000000|7", 1.0, 7),
        FORMAT_CASE(L"%.150f", L"1." + std::wstring(150, L'0'), 1.0),
        FORMAT_CASE(L"%300f", std::wstring(292, L' ') + L"1.000000", 1.0),
    };
    ExpectCases(cases);
}

// Infinities and NaNs are spelled by the engine, the same on every target, after the sign
// as any value; they ignore a precision and pad with spaces even with the '0' flag.
TEST(Format, InfinityAndNaN) {
    // Static, so that the cases' lambdas can use them.
    static const double inf = std::numeric_limits<double>::infinity();
    static const double nan = std::numeric_limits<double>::quiet_NaN();
    static const double negNan = std::copysign(nan, -1.0);
    static const long double infL = std::numeric_limits<long double>::infinity();
    static const long double negNanL =
        std::copysign(std::numeric_limits<long double>::quiet_NaN(), -1.0L);
    const FormatCase cases[] = {
        FORMAT_CASE(L"%f|%F|%e|%E|%g|%G|%a|%A", L"inf|INF|inf|INF|inf|INF|inf|INF", inf, inf, inf,
                    inf, inf, inf, inf, inf),
        FORMAT_CASE(L"%f|%F|%e|%E|%g|%G|%a|%A", L"-inf|-INF|-inf|-INF|-inf|-INF|-inf|-INF", -inf,
                    -inf, -inf, -inf, -inf, -inf, -inf, -inf),
        FORMAT_CASE(L"%f|%F|%e|%E|%g|%G|%a|%A", L"nan|NAN|nan|NAN|nan|NAN|nan|NAN", nan, nan, nan,
                    nan, nan, nan, nan, nan),
        FORMAT_CASE(L"%f|%F|%e|%E|%g|%G|%a|%A", L"-nan|-NAN|-nan|-NAN|-nan|-NAN|-nan|-NAN", negNan,
                    negNan, negNan, negNan, negNan, negNan, negNan, negNan),
        FORMAT_CASE(L"%+f|% f|%+ e|%+g|% G|%+f", L"+inf| inf|+nan|+nan| NAN|-inf", inf, inf, nan,
                    nan, nan, -inf),
        FORMAT_CASE(L"%8f|%-8f|%08f|%-08F|%+06G|", L"     inf|inf     |     inf|INF     |  +INF|",
                    inf, inf, inf, inf, inf),
        FORMAT_CASE(L"%010.3e|%.0g|%#a|%.30f|%*.*E", L"      -nan|nan|nan|-inf|     -NAN", negNan,
                    nan, nan, -inf, 9, 2, negNan),
        FORMAT_CASE(L"%Lf|%LE|%-6Lg|%d", L"inf|-NAN|-inf  |7", infL, negNanL, -infL, 7),
    };
    ExpectCases(cases);
}

// The text of snprintf for the same narrow conversion, widened: the digits the engine's
// precision beyond the type's digits must reproduce.
template <typename T>
std::wstring CText(const char* pszFormat, int nPrecision, T value) {
    const int n = snprintf(NULL, 0, pszFormat, nPrecision, value);
    std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) snprintf(&text[0], text.size(), pszFormat, nPrecision, value);
    return std::wstring(text.begin(), text.begin() + (n > 0 ? n : 0));
}

template <typename T>
std::wstring EngineText(const wchar_t* pszFormat, int nPrecision, T value) {
    const int n = VeskFormat(NULL, 0, pszFormat, nPrecision, value);
    std::vector<wchar_t> buffer(n > 0 ? static_cast<size_t>(n) + 1 : 1);
    EXPECT_EQ(VeskFormat(buffer.data(), buffer.size(), pszFormat, nPrecision, value), n);
    return std::wstring(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// No finite value has digits beyond 1,074 after the point (a double) or 16,445 (an x87 long
// double); beyond those the engine adds the zeros itself, which must give the characters the
// C library gives for the whole precision, at the end of "%f" and before the exponent of
// "%e", "%#g" and "%a".
TEST(Format, PrecisionBeyondTheTypesDigitsGivesTheSameCharacters) {
    struct {
        const wchar_t* pszWide;
        const char* pszNarrow;
        int nPrecision;
    } const formats[] = {
        {L"%.*f", "%.*f", 1074},           {L"%.*f", "%.*f", 1075},
        {L"%.*f", "%.*f", 1500},           {L"%+#.*F", "%+#.*F", 1200},
        {L"%1700.*f", "%1700.*f", 1100},   {L"%-1700.*f|", "%-1700.*f|", 1100},
        {L"%01700.*f", "%01700.*f", 1100}, {L"%.*e", "%.*e", 1500},
        {L"% .*E", "% .*E", 1400},         {L"%01600.*e", "%01600.*e", 1450},
        {L"%.*g", "%.*g", 1500},           {L"%#.*g", "%#.*g", 1500},
        {L"%#.*G", "%#.*G", 1450},         {L"%.*a", "%.*a", 40},
        {L"%#040.*A", "%#040.*A", 30},
    };
    const double values[] = {1.0,     0.1,     -2.5,   std::numeric_limits<double>::denorm_min(),
                             DBL_MAX, -1e-300, 1e-5,   123456.789,
                             0.0,     -0.0,    DBL_MIN};
    for (const auto& f : formats) {
        for (const double value : values) {
            SCOPED_TRACE(testing::Message()
                         << f.pszNarrow << " " << f.nPrecision << " of " << value);
            EXPECT_EQ(EngineText(f.pszWide, f.nPrecision, value),
                      CText(f.pszNarrow, f.nPrecision, value));
        }
    }
    const long double valuesL[] = {1.0L, -0.1L, std::numeric_limits<long double>::denorm_min(),
                                   LDBL_MAX};
    for (const long double value : valuesL) {
        SCOPED_TRACE(testing::Message() << "long double " << static_cast<double>(value));
        EXPECT_EQ(EngineText(L"%.*Lf", 16500, value), CText("%.*Lf", 16500, value));
        EXPECT_EQ(EngineText(L"%#.*Lg", 21500, value), CText("%#.*Lg", 21500, value));
        EXPECT_EQ(EngineText(L"%.*Le", 21500, value), CText("%.*Le", 21500, value));
    }
}

// A precision far beyond any buffer is counted, not formatted: the stored text is the start
// of the exact expansion and the length is the whole one.
TEST(Format, HugePrecisionIsCountedAndCut) {
    std::vector<wchar_t> buffer(2048, SENTINEL);
    EXPECT_EQ(VeskFormat(buffer.data(), 2048, L"%.*f", 100000000, 1.0), 100000002);
    EXPECT_EQ(std::wstring(buffer.data()), L"1." + std::wstring(2045, L'0'));
    EXPECT_EQ(VeskFormatCut(buffer.data(), 2048, L"%.*f", 100000000, 1.0), 2047);
    EXPECT_EQ(std::wstring(buffer.data()), L"1." + std::wstring(2045, L'0'));

    EXPECT_EQ(VeskFormat(NULL, 0, L"%.*e", 100000000, -1.0), 100000007);
    EXPECT_EQ(VeskFormat(NULL, 0, L"%#.*g", 100000000, 1.0), 100000001);
    EXPECT_EQ(VeskFormat(NULL, 0, L"%.*g", 100000000, 1.0), 1);
    EXPECT_EQ(VeskFormat(NULL, 0, L"%.*a", 100000000, 1.0), 100000007);
    EXPECT_EQ(VeskFormat(NULL, 0, L"%.*Lf", 100000000, 1.0L), 100000002);
    EXPECT_EQ(VeskFormat(NULL, 0, L"%*.*f", 100000010, 100000000, 1.0), 100000010);

    // Beyond INT_MAX characters: refused, with the start of the text stored.
    EXPECT_EQ(VeskFormat(buffer.data(), 8, L"%.*f", INT_MAX, 2.0), -1);
    EXPECT_EQ(std::wstring(buffer.data()), L"2.00000");
}

// The cut entry stops once the buffer is full: nothing after the cut is read, neither the
// arguments of later conversions nor the rest of a string.
TEST(Format, CutReadsNothingAfterTheCut) {
    wchar_t szBuffer[8];
    const wchar_t* const pszNever = reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(1));
    EXPECT_EQ(VeskFormatCut(szBuffer, 4, L"abcd%s", pszNever), 3);
    EXPECT_EQ(std::wstring(szBuffer), L"abc");
    EXPECT_EQ(VeskFormatCut(szBuffer, 4, L"%d%S|%s", 123, "", pszNever), 3);
    EXPECT_EQ(std::wstring(szBuffer), L"123");
    EXPECT_EQ(VeskFormatCut(szBuffer, 8, L"%*d%s", INT_MAX, 1, pszNever), 7);
    EXPECT_EQ(std::wstring(szBuffer), L"       ");
    EXPECT_EQ(VeskFormatCut(NULL, 0, L"%s", pszNever), 0);
    // A "%n" before the cut ends the text there, unreported.
    int nWritten = 5;
    EXPECT_EQ(VeskFormatCut(szBuffer, 8, L"ab%ncd", &nWritten), 2);
    EXPECT_EQ(std::wstring(szBuffer), L"ab");
    EXPECT_EQ(nWritten, 5);
}

// Bytes at the very end of a readable page that is followed by one that cannot be read:
// any read past them faults.
class PageEnd {
public:
    PageEnd(const void* pData, size_t nBytes) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_nPage = info.dwPageSize;
        m_pBase = static_cast<char*>(
            VirtualAlloc(NULL, 2 * m_nPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD dwOld = 0;
        const bool bGuarded =
            m_pBase != NULL && VirtualProtect(m_pBase + m_nPage, m_nPage, PAGE_NOACCESS, &dwOld);
#else
        m_nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* pBase =
            mmap(NULL, 2 * m_nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pBase = pBase == MAP_FAILED ? NULL : static_cast<char*>(pBase);
        const bool bGuarded =
            m_pBase != NULL && mprotect(m_pBase + m_nPage, m_nPage, PROT_NONE) == 0;
#endif
        EXPECT_TRUE(bGuarded);
        m_pData = m_pBase + m_nPage - nBytes;
        memcpy(m_pData, pData, nBytes);
    }
    ~PageEnd() {
#if defined(_WIN32)
        VirtualFree(m_pBase, 0, MEM_RELEASE);
#else
        munmap(m_pBase, 2 * m_nPage);
#endif
    }
    PageEnd(const PageEnd&) = delete;
    PageEnd& operator=(const PageEnd&) = delete;

    const char* Narrow() const { return m_pData; }
    const wchar_t* Wide() const { return reinterpret_cast<const wchar_t*>(m_pData); }

private:
    char* m_pBase;
    size_t m_nPage;
    char* m_pData;
};

// A string with a precision is read no further than the characters printed, so an array
// that ends unterminated right after them is fine; the cut entry reads no further than the
// buffer (and the width) needs.
TEST(Format, StringsWithAPrecisionReadOnlyWhatTheyPrint) {
    const PageEnd narrowPage("ABCD", 4);
    const PageEnd widePage(L"WXYZ", 4 * sizeof(wchar_t));
    // Static, so that the cases' lambdas can use them.
    static const char* pszNarrow;
    static const wchar_t* pszWide;
    pszNarrow = narrowPage.Narrow();
    pszWide = widePage.Wide();
    const FormatCase cases[] = {
        FORMAT_CASE(L"%.4S|%.4hs|%.2S|%.0S", L"ABCD|ABCD|AB|", pszNarrow, pszNarrow, pszNarrow,
                    pszNarrow),
        FORMAT_CASE(L"%6.4S|%-6.4hs|%.*S", L"  ABCD|ABCD  |ABC", pszNarrow, pszNarrow, 3,
                    pszNarrow),
        FORMAT_CASE(L"%.4s|%.4ls|%-6.3ws|%.*s", L"WXYZ|WXYZ|WXY   |WX", pszWide, pszWide, pszWide,
                    2, pszWide),
    };
    ExpectCases(cases);

    wchar_t szBuffer[4];
    EXPECT_EQ(VeskFormatCut(szBuffer, 4, L"%S", pszNarrow), 3);
    EXPECT_EQ(std::wstring(szBuffer), L"ABC");
    EXPECT_EQ(VeskFormatCut(szBuffer, 4, L"%4s", pszWide), 3);
    EXPECT_EQ(std::wstring(szBuffer), L"WXY");
    EXPECT_EQ(VeskFormatCut(szBuffer, 4, L"x%-4S", pszNarrow), 3);
    EXPECT_EQ(std::wstring(szBuffer), L"xAB");
}

TEST(Format, PercentAndUnknownConversions) {
    const FormatCase cases[] = {
        FORMAT_CASE(L"100%%|%%%d", L"100%|%7", 7),
        // The character of an unknown conversion is copied by itself and reads no argument.
        FORMAT_CASE(L"%y|%5y|%ly|%d", L"y|y|y|7", 7),
        // A format that ends inside a conversion ends there.
        FORMAT_CASE(L"abc%", L"abc", 0),
        FORMAT_CASE(L"abc%-5.2l", L"abc", 0),
        FORMAT_CASE(L"plain text", L"plain text", 0),
        FORMAT_CASE(L"", L"", 0),
    };
    ExpectCases(cases);
}

TEST(Format, PercentNIsRefusedAndKeepsTheTextBefore) {
    int nWritten = 1234;
    wchar_t szBuffer[32];
    std::fill(szBuffer, szBuffer + 32, SENTINEL);
    EXPECT_EQ(VeskFormat(szBuffer, 32, L"ab%d%ncd%d", 7, &nWritten, 8), -1);
    EXPECT_EQ(std::wstring(szBuffer), L"ab7");
    EXPECT_EQ(szBuffer[4], SENTINEL);
    EXPECT_EQ(nWritten, 1234);

    // Cut by the buffer, and measured: refused all the same.
    EXPECT_EQ(VeskFormat(szBuffer, 3, L"ab%d%n", 7, &nWritten), -1);
    EXPECT_EQ(std::wstring(szBuffer), L"ab");
    EXPECT_EQ(VeskFormat(NULL, 0, L"ab%hn", &nWritten), -1);
    EXPECT_EQ(nWritten, 1234);
}

TEST(Format, NullFormatIsEmpty) {
    wchar_t szBuffer[4] = {SENTINEL, SENTINEL, SENTINEL, SENTINEL};
    EXPECT_EQ(VeskFormat(szBuffer, 4, NULL, 5), 0);
    EXPECT_EQ(szBuffer[0], L'\0');
    EXPECT_EQ(szBuffer[1], SENTINEL);
    EXPECT_EQ(VeskFormat(NULL, 0, NULL), 0);
}

// Widths far beyond any buffer are counted, not written; a text longer than INT_MAX
// characters cannot be reported and is refused.
TEST(Format, HugeWidthsAreMeasuredAndCut) {
    EXPECT_EQ(VeskFormat(NULL, 0, L"%*d", INT_MAX, 1), INT_MAX);
    EXPECT_EQ(VeskFormat(NULL, 0, L"%*d", INT_MIN, 1), INT_MAX);
    wchar_t szBuffer[8];
    EXPECT_EQ(VeskFormat(szBuffer, 5, L"%2147483647d", 1), INT_MAX);
    EXPECT_EQ(std::wstring(szBuffer), L"    ");
    EXPECT_EQ(VeskFormat(szBuffer, 8, L"%*d%*d", INT_MAX, 1, INT_MAX, 1), -1);
    EXPECT_EQ(std::wstring(szBuffer), L"       ");
    EXPECT_EQ(VeskFormat(NULL, 0, L"%99999999999999d", 1), INT_MAX);
}

int CallFormatV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    const int nResult = VeskFormatV(pszBuffer, nCapacity, pszFormat, args);
    va_end(args);
    return nResult;
}

TEST(Format, VaListForm) {
    wchar_t szBuffer[32];
    EXPECT_EQ(CallFormatV(szBuffer, 32, L"%s=%lld %S", L"key", -5LL, "val"), 10);
    EXPECT_EQ(std::wstring(szBuffer), L"key=-5 val");
}

TEST(Format, CStringFormat) {
    CString str;
    str.Format(L"%s=%d, %S", L"depth", -12, "narrow");
    EXPECT_EQ(std::wstring(str.GetString()), L"depth=-12, narrow");
    EXPECT_EQ(str.GetLength(), 17);

    // No length limit: longer than any fixed buffer, and every length around the size of
    // the buffer it formats into first.
    str.Format(L"%1000d|%.3s", 5, L"abcdef");
    EXPECT_EQ(str.GetLength(), 1004);
    EXPECT_EQ(std::wstring(str.GetString()), std::wstring(999, L' ') + L"5|abc");
    for (int nWidth = 500; nWidth <= 1030; ++nWidth) {
        str.Format(L"%*d|", nWidth, 7);
        ASSERT_EQ(std::wstring(str.GetString()), std::wstring(nWidth - 1, L' ') + L"7|");
    }

    // A refused conversion keeps the text before it, however long.
    int nWritten = 3;
    str.Format(L"%s%d%ncd", L"ab", 7, &nWritten);
    EXPECT_EQ(std::wstring(str.GetString()), L"ab7");
    str.Format(L"%-1500s%n", L"x", &nWritten);
    EXPECT_EQ(std::wstring(str.GetString()), L"x" + std::wstring(1499, L' '));
    EXPECT_EQ(nWritten, 3);

    str.Format(NULL);
    EXPECT_TRUE(str.IsEmpty());
}

}  // namespace
