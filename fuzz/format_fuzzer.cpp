// format_fuzzer.cpp: the printf engine through the library's own entries (VeskFormatV,
// VeskFormatCutV and CString::FormatV), fed the fuzzer's format with an argument of the
// right type for every conversion the format asks for, "*" widths and precisions included,
// so that no run passes the engine anything its rules (Format.h) do not allow.
//
// Input: the format as UTF-8, then optionally a zero byte and selector bytes. Each
// argument is drawn from a fixed pool of its type by the next selector byte (0 when they
// run out); so is the buffer size of each check. A string is unterminated at the end of a
// page followed by an inaccessible page only where a precision bounds its read.
//
// The format is parsed here by the same rules and cut into pieces of one conversion each
// (with the literal text before it), so that each call passes its arguments with their own
// types; a format of at most two arguments is also formatted whole and compared with its
// pieces. Every call must leave the buffer terminated with nothing written past it; the
// cut entry must store what the measuring one stores; CString::Format must give the
// measured text; otherwise the run aborts.

#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "VeskString.h"
#include "text/Format.h"
#include "text/Utf.h"

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            fprintf(stderr, "format_fuzzer: check failed: %s (line %d)\n", #condition, __LINE__); \
            abort();                                                                              \
        }                                                                                         \
    } while (0)

namespace {

// The types the engine reads with va_arg; every typedef it uses (intmax_t, size_t,
// int64_t ...) is one of these on this target.
enum ArgKind {
    AK_INT,
    AK_UINT,
    AK_LONG,
    AK_ULONG,
    AK_LLONG,
    AK_ULLONG,
    AK_DOUBLE,
    AK_LDOUBLE,
    AK_NARROW,
    AK_WIDE,
    AK_POINTER
};

template <typename T>
constexpr ArgKind KindOf();
template <>
constexpr ArgKind KindOf<int>() {
    return AK_INT;
}
template <>
constexpr ArgKind KindOf<unsigned int>() {
    return AK_UINT;
}
template <>
constexpr ArgKind KindOf<long>() {
    return AK_LONG;
}
template <>
constexpr ArgKind KindOf<unsigned long>() {
    return AK_ULONG;
}
template <>
constexpr ArgKind KindOf<long long>() {
    return AK_LLONG;
}
template <>
constexpr ArgKind KindOf<unsigned long long>() {
    return AK_ULLONG;
}

struct CArg {
    ArgKind kind;
    union {
        int i;
        unsigned int u;
        long l;
        unsigned long ul;
        long long ll;
        unsigned long long ull;
        double d;
        long double ld;
        const char* psz;
        const wchar_t* pwsz;
        void* p;
    };
};

// Bytes at the very end of a readable page followed by an inaccessible one.
const char* PageEnd(const void* pData, size_t nBytes) {
    const size_t nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char* pBase = static_cast<char*>(
        mmap(NULL, 2 * nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    FUZZ_CHECK(pBase != MAP_FAILED);
    FUZZ_CHECK(mprotect(pBase + nPage, nPage, PROT_NONE) == 0);
    memcpy(pBase + nPage - nBytes, pData, nBytes);
    return pBase + nPage - nBytes;
}

// The pools. Strings: terminated ones for any conversion, and unterminated ones at a page
// end with the number of characters that may be read of them.
struct CPools {
    std::vector<const char*> narrow;
    std::vector<const wchar_t*> wide;
    struct CUnterminated {
        const void* p;
        int nChars;
    };
    std::vector<CUnterminated> narrowBounded;
    std::vector<CUnterminated> wideBounded;
    std::string strLongNarrow;
    std::wstring strLongWide;

    CPools() : strLongNarrow(3000, 'n'), strLongWide(3000, L'w') {
        narrow = {NULL,
                  "",
                  "a",
                  "narrow text",
                  "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
                  "\xff\xfe\x80\xc0\xaf",
                  "\xe4\xb8",
                  "\xed\xa0\x80\xf4\x90\x80\x80",
                  strLongNarrow.c_str(),
                  PageEnd("end\0", 4)};
        static const wchar_t szLone[] = {0xD800, L'x', 0};
        static const wchar_t szBeyond[] = {static_cast<wchar_t>(0x110000), 0};
        wide = {NULL,
                L"",
                L"wide",
                L"\u00e9\u4e2d\U0001F600",
                szLone,
                szBeyond,
                strLongWide.c_str(),
                reinterpret_cast<const wchar_t*>(PageEnd(L"end", 4 * sizeof(wchar_t)))};
        narrowBounded = {{PageEnd("ABCD", 4), 4},
                         {PageEnd("\xc3\xa9\xe4\xb8\xad", 5), 2},
                         {PageEnd("\xf0\x9f\x98\x80", 4), 1}};
        wideBounded = {{PageEnd(L"WXYZ", 4 * sizeof(wchar_t)), 4}};
    }
};

const CPools& Pools() {
    static const CPools pools;
    return pools;
}

template <typename T, size_t N>
T Pick(const T (&values)[N], uint8_t bySelector) {
    return values[bySelector % N];
}

// The selector bytes, handed out in turn; 0 once they run out.
class CSelectors {
public:
    CSelectors(const uint8_t* p, size_t n) : m_p(p), m_n(n), m_i(0) {}
    uint8_t Next() { return m_i < m_n ? m_p[m_i++] : 0; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i;
};

template <typename T>
CArg IntegerArg(uint8_t bySelector) {
    static const long long aSigned[] = {
        0,     1,     -1,        7,       42,      -42,       127,       -128,           255,
        65535, 0x1FF, 100000000, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN, 1234567890123LL};
    CArg arg;
    arg.kind = KindOf<T>();
    const T value = static_cast<T>(Pick(aSigned, bySelector));
    switch (arg.kind) {
        case AK_INT:
            arg.i = static_cast<int>(value);
            break;
        case AK_UINT:
            arg.u = static_cast<unsigned int>(value);
            break;
        case AK_LONG:
            arg.l = static_cast<long>(value);
            break;
        case AK_ULONG:
            arg.ul = static_cast<unsigned long>(value);
            break;
        case AK_LLONG:
            arg.ll = static_cast<long long>(value);
            break;
        default:
            arg.ull = static_cast<unsigned long long>(value);
            break;
    }
    return arg;
}

CArg IntArg(int n) {
    CArg arg;
    arg.kind = AK_INT;
    arg.i = n;
    return arg;
}

// A "*" width or precision.
int StarValue(uint8_t bySelector) {
    static const int aValues[] = {0,  1,   2,    3,    5,      -1,        -7,      8,      20,
                                  64, 300, 1100, 2050, 100000, 100000000, INT_MAX, INT_MIN};
    return Pick(aValues, bySelector);
}

// The size prefix as the engine reads it.
enum Size {
    SZ_DEFAULT,
    SZ_CHAR,
    SZ_SHORT,
    SZ_LONG,
    SZ_LONGLONG,
    SZ_L,
    SZ_J,
    SZ_Z,
    SZ_T,
    SZ_I,
    SZ_I32,
    SZ_I64,
    SZ_W
};

Size ParseSize(const wchar_t*& p) {
    switch (*p) {
        case L'h':
            if (*++p == L'h') {
                ++p;
                return SZ_CHAR;
            }
            return SZ_SHORT;
        case L'l':
            if (*++p == L'l') {
                ++p;
                return SZ_LONGLONG;
            }
            return SZ_LONG;
        case L'L':
            ++p;
            return SZ_L;
        case L'j':
            ++p;
            return SZ_J;
        case L'z':
            ++p;
            return SZ_Z;
        case L't':
            ++p;
            return SZ_T;
        case L'w':
            ++p;
            return SZ_W;
        case L'I':
            ++p;
            if (p[0] == L'3' && p[1] == L'2') {
                p += 2;
                return SZ_I32;
            }
            if (p[0] == L'6' && p[1] == L'4') {
                p += 2;
                return SZ_I64;
            }
            return SZ_I;
        default:
            return SZ_DEFAULT;
    }
}

CArg SignedArg(Size size, uint8_t by) {
    switch (size) {
        case SZ_LONG:
            return IntegerArg<long>(by);
        case SZ_LONGLONG:
        case SZ_L:
            return IntegerArg<long long>(by);
        case SZ_J:
            return IntegerArg<intmax_t>(by);
        case SZ_Z:
        case SZ_T:
        case SZ_I:
            return IntegerArg<ptrdiff_t>(by);
        case SZ_I32:
            return IntegerArg<int32_t>(by);
        case SZ_I64:
            return IntegerArg<int64_t>(by);
        default:
            return IntegerArg<int>(by);
    }
}

CArg UnsignedArg(Size size, uint8_t by) {
    switch (size) {
        case SZ_LONG:
            return IntegerArg<unsigned long>(by);
        case SZ_LONGLONG:
        case SZ_L:
            return IntegerArg<unsigned long long>(by);
        case SZ_J:
            return IntegerArg<uintmax_t>(by);
        case SZ_Z:
        case SZ_T:
        case SZ_I:
            return IntegerArg<size_t>(by);
        case SZ_I32:
            return IntegerArg<uint32_t>(by);
        case SZ_I64:
            return IntegerArg<uint64_t>(by);
        default:
            return IntegerArg<unsigned int>(by);
    }
}

CArg FloatArg(bool bLong, uint8_t by) {
    static const double aValues[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.5,
                                     0.1,
                                     123456.789,
                                     1e300,
                                     -1e-300,
                                     DBL_MAX,
                                     DBL_MIN,
                                     std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0),
                                     0.5,
                                     9.999999999999999e22};
    static const long double aLongValues[] = {0.0L,
                                              -1.0L,
                                              0.1L,
                                              LDBL_MAX,
                                              LDBL_MIN,
                                              std::numeric_limits<long double>::denorm_min(),
                                              -std::numeric_limits<long double>::infinity(),
                                              std::numeric_limits<long double>::quiet_NaN(),
                                              1e4000L};
    CArg arg;
    if (bLong) {
        arg.kind = AK_LDOUBLE;
        arg.ld = Pick(aLongValues, by);
    } else {
        arg.kind = AK_DOUBLE;
        arg.d = Pick(aValues, by);
    }
    return arg;
}

CArg CharArg(uint8_t by) {
    static const int aValues[] = {'a', 0, 0xE9, 0x4E2D, -1, 0x110000, 0xD800, 255, 'Z'};
    return IntArg(Pick(aValues, by));
}

// A string for a conversion with nPrecision (-1: none): an unterminated one when the
// selector asks for it and the precision bounds its read, else a terminated one.
CArg StringArg(bool bNarrow, int nPrecision, uint8_t by) {
    const CPools& pools = Pools();
    CArg arg;
    arg.kind = bNarrow ? AK_NARROW : AK_WIDE;
    const std::vector<CPools::CUnterminated>& bounded =
        bNarrow ? pools.narrowBounded : pools.wideBounded;
    if ((by & 0x80) != 0) {
        const CPools::CUnterminated& u = bounded[(by & 0x7F) % bounded.size()];
        if (nPrecision >= 0 && nPrecision <= u.nChars) {
            if (bNarrow)
                arg.psz = static_cast<const char*>(u.p);
            else
                arg.pwsz = static_cast<const wchar_t*>(u.p);
            return arg;
        }
    }
    if (bNarrow)
        arg.psz = pools.narrow[by % pools.narrow.size()];
    else
        arg.pwsz = pools.wide[by % pools.wide.size()];
    return arg;
}

CArg PointerArg(uint8_t by) {
    static int s_nTarget;
    static void* const aValues[] = {NULL, &s_nTarget, reinterpret_cast<void*>(1),
                                    reinterpret_cast<void*>(~uintptr_t(0))};
    CArg arg;
    arg.kind = AK_POINTER;
    arg.p = Pick(aValues, by);
    return arg;
}

// One piece of the format: literal text and at most one conversion, with its "*" values
// and its argument.
struct CPiece {
    std::wstring strFormat;
    std::vector<CArg> ints;  // "*" width and precision, in order
    bool bHasValue;
    CArg value;
    bool bRefused;  // ends with "%n"
};

// Cuts the format into pieces by the engine's rules (see Format.h) and draws the
// arguments. Parsing stops after a "%n", where the engine stops.
std::vector<CPiece> Parse(const std::wstring& strFormat, CSelectors& selectors) {
    std::vector<CPiece> pieces;
    const wchar_t* const pszStart = strFormat.c_str();
    const wchar_t* p = pszStart;
    const wchar_t* pPiece = p;
    while (*p != L'\0') {
        if (*p != L'%') {
            ++p;
            continue;
        }
        ++p;
        CPiece piece;
        piece.bHasValue = false;
        piece.bRefused = false;
        while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'0' || *p == L'#') ++p;
        if (*p == L'*') {
            ++p;
            piece.ints.push_back(IntArg(StarValue(selectors.Next())));
        } else {
            while (*p >= L'0' && *p <= L'9') ++p;
        }
        int nPrecision = -1;
        if (*p == L'.') {
            ++p;
            if (*p == L'*') {
                ++p;
                const int n = StarValue(selectors.Next());
                piece.ints.push_back(IntArg(n));
                nPrecision = n < 0 ? -1 : n;
            } else {
                long long n = 0;
                for (; *p >= L'0' && *p <= L'9'; ++p)
                    n = n * 10 + (*p - L'0') > INT_MAX ? INT_MAX : n * 10 + (*p - L'0');
                nPrecision = static_cast<int>(n);
            }
        }
        const Size size = ParseSize(p);
        const wchar_t chConversion = *p;
        if (chConversion != L'\0') ++p;
        const uint8_t by = selectors.Next();
        switch (chConversion) {
            case L'd':
            case L'i':
                piece.value = SignedArg(size, by);
                piece.bHasValue = true;
                break;
            case L'u':
            case L'o':
            case L'x':
            case L'X':
                piece.value = UnsignedArg(size, by);
                piece.bHasValue = true;
                break;
            case L'p':
                piece.value = PointerArg(by);
                piece.bHasValue = true;
                break;
            case L'e':
            case L'E':
            case L'f':
            case L'F':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                piece.value = FloatArg(size == SZ_L, by);
                piece.bHasValue = true;
                break;
            case L's':
            case L'S': {
                const bool bNarrow = size == SZ_CHAR || size == SZ_SHORT ||
                                     (size != SZ_LONG && size != SZ_W && chConversion == L'S');
                piece.value = StringArg(bNarrow, nPrecision, by);
                piece.bHasValue = true;
                break;
            }
            case L'c':
            case L'C':
                piece.value = CharArg(by);
                piece.bHasValue = true;
                break;
            case L'n':
                piece.bRefused = true;
                break;
            default:
                break;
        }
        piece.strFormat.assign(pPiece, p);
        pieces.push_back(piece);
        pPiece = p;
        if (piece.bRefused || chConversion == L'\0') return pieces;
    }
    if (p != pPiece) {
        CPiece piece;
        piece.strFormat.assign(pPiece, p);
        piece.bHasValue = false;
        piece.bRefused = false;
        pieces.push_back(piece);
    }
    return pieces;
}

// Calls f with the argument's value in its own type.
template <typename F>
void WithValue(const CArg& arg, F&& f) {
    switch (arg.kind) {
        case AK_INT:
            f(arg.i);
            break;
        case AK_UINT:
            f(arg.u);
            break;
        case AK_LONG:
            f(arg.l);
            break;
        case AK_ULONG:
            f(arg.ul);
            break;
        case AK_LLONG:
            f(arg.ll);
            break;
        case AK_ULLONG:
            f(arg.ull);
            break;
        case AK_DOUBLE:
            f(arg.d);
            break;
        case AK_LDOUBLE:
            f(arg.ld);
            break;
        case AK_NARROW:
            f(arg.psz);
            break;
        case AK_WIDE:
            f(arg.pwsz);
            break;
        case AK_POINTER:
            f(arg.p);
            break;
    }
}

// Calls f with the piece's arguments: its "*" ints, then its value.
template <typename F>
void WithArgs(const CPiece& piece, F&& f) {
    const size_t nInts = piece.ints.size();
    const int a = nInts > 0 ? piece.ints[0].i : 0;
    const int b = nInts > 1 ? piece.ints[1].i : 0;
    if (!piece.bHasValue) {
        if (nInts == 0)
            f();
        else if (nInts == 1)
            f(a);
        else
            f(a, b);
        return;
    }
    WithValue(piece.value, [&](auto value) {
        if (nInts == 0)
            f(value);
        else if (nInts == 1)
            f(a, value);
        else
            f(a, b, value);
    });
}

const size_t GUARD = 8;
const wchar_t SENTINEL = static_cast<wchar_t>(0x2A5A);
// Texts up to this long are also made whole (CString::Format, the comparison of pieces).
const int WHOLE_LIMIT = 1 << 13;

// A buffer for whole texts, made once: the runs share it.
std::vector<wchar_t>& WholeBuffer() {
    static std::vector<wchar_t> buffer(static_cast<size_t>(WHOLE_LIMIT) + 1);
    return buffer;
}

bool GuardIntact(const std::vector<wchar_t>& buffer, size_t nCapacity) {
    for (size_t i = nCapacity; i < buffer.size(); ++i)
        if (buffer[i] != SENTINEL) return false;
    return true;
}

// Formats one piece every way and checks that the ways agree; returns the whole text of the
// piece when it is short enough to make (what came before a "%n" for a refused piece), and
// sets bKnown accordingly.
struct CPieceResult {
    bool bKnown;
    std::wstring strText;
};

template <typename... T>
CPieceResult CheckPiece(const CPiece& piece, size_t nCapacity, T... args) {
    const wchar_t* const pszFormat = piece.strFormat.c_str();
    std::vector<wchar_t> stored(nCapacity + GUARD, SENTINEL);
    const int nLength = VeskFormat(stored.data(), nCapacity, pszFormat, args...);
    FUZZ_CHECK(GuardIntact(stored, nCapacity));
    FUZZ_CHECK(nLength >= -1);
    if (piece.bRefused) FUZZ_CHECK(nLength == -1);
    std::vector<wchar_t> cut(nCapacity + GUARD, SENTINEL);
    const int nCut = VeskFormatCut(cut.data(), nCapacity, pszFormat, args...);
    FUZZ_CHECK(GuardIntact(cut, nCapacity));
    FUZZ_CHECK(nCut >= 0);
    if (nCapacity == 0) {
        FUZZ_CHECK(nCut == 0);
    } else {
        FUZZ_CHECK(static_cast<size_t>(nCut) < nCapacity);
        if (nLength >= 0)
            FUZZ_CHECK(nCut == (static_cast<size_t>(nLength) < nCapacity
                                    ? nLength
                                    : static_cast<int>(nCapacity - 1)));
        FUZZ_CHECK(stored[nCut] == L'\0' && cut[nCut] == L'\0');
        FUZZ_CHECK(wmemcmp(stored.data(), cut.data(), static_cast<size_t>(nCut)) == 0);
    }

    CPieceResult result = {false, std::wstring()};
    // The whole text: measured, or (refused) as long as what a large buffer keeps.
    std::vector<wchar_t>& whole = WholeBuffer();
    const int nWhole = VeskFormatCut(whole.data(), whole.size(), pszFormat, args...);
    const bool bFits = nLength >= 0 ? nLength < WHOLE_LIMIT : nWhole < WHOLE_LIMIT;
    if (!bFits) return result;
    if (nLength >= 0) FUZZ_CHECK(nWhole == nLength);
    result.bKnown = true;
    result.strText.assign(whole.data(), static_cast<size_t>(nWhole));
    if (nCapacity > 0)
        FUZZ_CHECK(wmemcmp(stored.data(), whole.data(), static_cast<size_t>(nCut)) == 0);

    CString str(L"before");
    str.Format(pszFormat, args...);
    FUZZ_CHECK(str.GetLength() == nWhole);
    FUZZ_CHECK(wmemcmp(str.GetString(), whole.data(), static_cast<size_t>(nWhole)) == 0);
    return result;
}

// The whole format at once, when its pieces take at most two arguments in all: its text
// must be the pieces' texts one after the other.
template <typename... T>
void CheckWhole(const std::wstring& strFormat, const std::wstring& strPieces, T... args) {
    std::vector<wchar_t>& whole = WholeBuffer();
    const int nWhole = VeskFormatCut(whole.data(), whole.size(), strFormat.c_str(), args...);
    FUZZ_CHECK(std::wstring(whole.data(), static_cast<size_t>(nWhole)) == strPieces);
}

void CheckWholeFormat(const std::wstring& strFormat, const std::vector<CPiece>& pieces,
                      const std::wstring& strPieces) {
    std::vector<CArg> args;
    for (const CPiece& piece : pieces) {
        args.insert(args.end(), piece.ints.begin(), piece.ints.end());
        if (piece.bHasValue) args.push_back(piece.value);
    }
    if (args.empty()) {
        CheckWhole(strFormat, strPieces);
    } else if (args.size() == 1) {
        WithValue(args[0], [&](auto a) { CheckWhole(strFormat, strPieces, a); });
    } else if (args.size() == 2) {
        WithValue(args[0], [&](auto a) {
            WithValue(args[1], [&](auto b) { CheckWhole(strFormat, strPieces, a, b); });
        });
    }
}

size_t Capacity(uint8_t by) {
    static const size_t aCapacities[] = {0, 1, 2, 3, 5, 8, 16, 64, 2048, 4096};
    return by < 200 ? Pick(aCapacities, by) : static_cast<size_t>(by - 200) * 37;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The format: the bytes up to the first zero, as UTF-8.
    const uint8_t* pZero = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t nFormat = pZero != NULL ? static_cast<size_t>(pZero - data) : size;
    const size_t nSelectors = pZero != NULL ? size - nFormat - 1 : 0;
    CSelectors selectors(pZero != NULL ? pZero + 1 : data + size, nSelectors);

    std::wstring strFormat;
    if (nFormat > 0) {
        const char* pszUtf8 = reinterpret_cast<const char*>(data);
        const size_t nWide = VeskUtf8ToWide(pszUtf8, nFormat, NULL, 0);
        FUZZ_CHECK(nWide > 0 && nWide <= nFormat);
        strFormat.resize(nWide);
        FUZZ_CHECK(VeskUtf8ToWide(pszUtf8, nFormat, &strFormat[0], nWide) == nWide);
    }

    const std::vector<CPiece> pieces = Parse(strFormat, selectors);
    std::wstring strPieces;
    bool bAllKnown = true;
    for (const CPiece& piece : pieces) {
        const size_t nCapacity = Capacity(selectors.Next());
        CPieceResult result = {false, std::wstring()};
        WithArgs(piece, [&](auto... args) { result = CheckPiece(piece, nCapacity, args...); });
        bAllKnown = bAllKnown && result.bKnown;
        if (bAllKnown) strPieces += result.strText;
    }
    if (bAllKnown && strPieces.size() < static_cast<size_t>(WHOLE_LIMIT))
        CheckWholeFormat(strFormat, pieces, strPieces);
    return 0;
}
