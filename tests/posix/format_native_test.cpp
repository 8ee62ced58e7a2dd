// The wide printf engine's narrow text natively, where CP_ACP is UTF-8 (on Windows it is
// the ANSI code page, so the same bytes mean something else there); the native text
// conversions as the log file sees them; and CString when an allocation fails.
//
// This program replaces the global allocator: a test can fail the Nth allocation of a call
// and count the blocks alive before and after it. Native only: a Windows DLL with its own
// runtime does not share the program's operator new.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "support/VeskTest.h"
#include "support/posix/FailingAllocator.h"
#include "text/Format.h"

namespace {

std::wstring Formatted(const wchar_t* pszFormat, const char* pszA, const char* pszB) {
    wchar_t szBuffer[64];
    const int n = VeskFormat(szBuffer, 64, pszFormat, pszA, pszB);
    EXPECT_EQ(n, static_cast<int>(std::wstring(szBuffer).size()));
    return szBuffer;
}

// Bytes at the very end of a readable page followed by a PROT_NONE one.
class PageEnd {
public:
    PageEnd(const char* pData, size_t nBytes)
        : m_nPage(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void* pBase =
            mmap(NULL, 2 * m_nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(pBase, MAP_FAILED);
        m_pBase = static_cast<char*>(pBase);
        EXPECT_EQ(mprotect(m_pBase + m_nPage, m_nPage, PROT_NONE), 0);
        memcpy(m_pBase + m_nPage - nBytes, pData, nBytes);
        m_pData = m_pBase + m_nPage - nBytes;
    }
    ~PageEnd() { munmap(m_pBase, 2 * m_nPage); }
    PageEnd(const PageEnd&) = delete;
    PageEnd& operator=(const PageEnd&) = delete;

    const char* Get() const { return m_pData; }

private:
    size_t m_nPage;
    char* m_pBase;
    char* m_pData;
};

}  // namespace

TEST(FormatNative, NarrowTextDecodesAsUtf8) {
    EXPECT_EQ(Formatted(L"%S|%hs", "\xc3\xa9t\xc3\xa9", "\xe4\xb8\xad"), L"\u00e9t\u00e9|\u4e2d");
    // A precision counts decoded characters, not bytes.
    EXPECT_EQ(Formatted(L"%.2S|%5hs|", "\xc3\xa9t\xc3\xa9", "\xc3\xa9\xc3\xa9"),
              L"\u00e9t|   \u00e9\u00e9|");
    // Bytes that are not UTF-8 become the replacement character.
    EXPECT_EQ(Formatted(L"%S%hs", "a\xff", "b"), L"a\ufffdb");
}

// Each malformed sequence is one character (one U+FFFD for the bytes it took), with or
// without a precision, and a precision cuts between such characters as between any.
TEST(FormatNative, MalformedSequencesCountAsOneCharacterEach) {
    const char* const pszMixed =
        "\xe4\xb8"          // cut short by the next lead byte
        "\xf0\x9f\x98\x80"  // U+1F600
        "\xc0\xaf"          // overlong '/'
        "\xed\xa0\x80"      // an encoded surrogate
        "\x80"              // a continuation byte alone
        "\xf4\x90\x80\x80"  // beyond U+10FFFF
        "Z";
    EXPECT_EQ(Formatted(L"%S|", pszMixed, ""), L"\ufffd\U0001F600\ufffd\ufffd\ufffd\ufffdZ|");
    EXPECT_EQ(Formatted(L"%.2S|%.5S", pszMixed, pszMixed),
              L"\ufffd\U0001F600|\ufffd\U0001F600\ufffd\ufffd\ufffd");
    EXPECT_EQ(Formatted(L"%9.3S|%-4.1S|", pszMixed, "\xe4\xb8\xad\xe4"),
              L"      \ufffd\U0001F600\ufffd|\u4e2d   |");
}

// A precision reads the bytes of the characters printed and none after them, whatever
// their length in UTF-8.
TEST(FormatNative, NarrowPrecisionStopsAtTheLastPrintedCharacter) {
    const PageEnd page("a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", 10);
    EXPECT_EQ(Formatted(L"%.1S|%.2S", page.Get(), page.Get()), L"a|a\u00e9");
    EXPECT_EQ(Formatted(L"%.3S|%-5.4hs|", page.Get(), page.Get()),
              L"a\u00e9\u4e2d|a\u00e9\u4e2d\U0001F600 |");
    wchar_t szBuffer[3];
    EXPECT_EQ(VeskFormatCut(szBuffer, 3, L"%S", page.Get()), 2);
    EXPECT_EQ(std::wstring(szBuffer), L"a\u00e9");
}

// A text longer than an int can count cannot be held: the memory exception, before any
// memory is taken, and the string keeps its text. (On Windows the exception ends the
// process, as any that would leave the DLL.)
TEST(FormatNative, CStringFormatBeyondIntIsTheMemoryException) {
    CString str(L"kept");
    // Armed far away, the allocator only counts.
    TestAllocator::Arm(LONG_MAX);
    EXPECT_THROW(str.Format(L"%*d%*d", INT_MAX, 1, INT_MAX, 1), std::bad_alloc);
    EXPECT_THROW(str.Format(L"%.*f", INT_MAX, 1.0), std::bad_alloc);
    TestAllocator::Disarm();
    EXPECT_EQ(TestAllocator::Seen(), 0);
    EXPECT_EQ(std::wstring(str.GetString()), L"kept");
}

class FormatNativeLog : public VeskTest {};

// Both conversions as the log file sees them: the message's narrow text decoded, the line
// encoded, what cannot be encoded written as '?', and a line of three-byte characters far
// longer than any small buffer written whole.
TEST_F(FormatNativeLog, TextConvertsBothWaysIntoTheFile) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    logger.LogInfo(L"%s|%S", L"\xD800 \x110000 \u00e9", "\xc3\xa9\xf0\x9f\x98\x80\xff");
    const std::wstring strLong(2000, L'\u4e2d');
    logger.LogInfo(L"%s", strLong.c_str());
    const std::string content = TestReadFile(strLog);
    const std::string first = "INFO\t? ? \xc3\xa9|\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd\r\n";
    ASSERT_GT(content.size(), 20 + first.size());
    EXPECT_EQ(content.substr(20, first.size()), first);
    std::string strLongUtf8;
    for (int i = 0; i < 2000; ++i) strLongUtf8 += "\xe4\xb8\xad";
    EXPECT_EQ(content.substr(content.size() - strLongUtf8.size() - 2), strLongUtf8 + "\r\n");
}

namespace {

// One operation on a CString that allocates: the text the string holds before it, the
// operation, and the text it holds after it completes.
struct StringFailureCase {
    const char* pszName;
    const wchar_t* pszBefore;
    std::function<void(CString&)> call;
    std::wstring strAfter;
};

// Runs the case with the Nth allocation failing, N = 1, 2, ... until it completes without
// reaching it. Every failure must reach the caller as std::bad_alloc and leave the string
// as it was; every run, failed or not, must give back every block it took (counted here in
// every build; the address-sanitizer build checks for leaks at exit as well). Returns the
// number of failure points.
int FailEachAllocation(const StringFailureCase& c) {
    for (long n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << c.pszName << ", allocation " << n);
        const long nLiveBefore = TestAllocator::Live();
        bool bThrew = false;
        bool bReached = true;
        {
            CString str(c.pszBefore);
            TestAllocator::Arm(n);
            try {
                c.call(str);
            } catch (const std::bad_alloc&) {
                bThrew = true;
            }
            bReached = !TestAllocator::Disarm();
            if (bThrew) {
                EXPECT_EQ(std::wstring(str.GetString()), c.pszBefore);
                EXPECT_EQ(str.GetLength(), static_cast<int>(wcslen(c.pszBefore)));
            } else {
                EXPECT_EQ(std::wstring(str.GetString()), c.strAfter);
                EXPECT_EQ(str.GetLength(), static_cast<int>(c.strAfter.size()));
            }
        }
        EXPECT_EQ(TestAllocator::Live(), nLiveBefore) << "blocks left behind";
        EXPECT_EQ(bThrew, bReached) << "a failed allocation must reach the caller";
        if (!bReached || n == 1000) return static_cast<int>(n - 1);
    }
}

}  // namespace

class CStringAllocFailure : public VeskTest {};

TEST_F(CStringAllocFailure, EveryPathReleasesWhatItTookAndKeepsTheString) {
    const CString strOther(L"a text longer than the one before it");
    const std::wstring strWide(700, L'w');
    const std::string strNarrow(900, 'n');
    const std::wstring strBig(1500, L'b');
    const StringFailureCase cases[] = {
        {"construct from text", L"x",
         [](CString&) {
             CString s(L"constructed");
             EXPECT_EQ(s.GetLength(), 11);
         },
         L"x"},
        {"construct repeated", L"x",
         [](CString&) {
             CString s(L'r', 300);
             EXPECT_EQ(s.GetLength(), 300);
         },
         L"x"},
        {"copy", L"copied text",
         [](CString& str) {
             CString s(str);
             EXPECT_EQ(s, str);
         },
         L"copied text"},
        {"assign a string", L"short", [&](CString& str) { str = strOther; },
         std::wstring(strOther.GetString())},
        {"assign text", L"short", [](CString& str) { str = L"replaced by longer text"; },
         L"replaced by longer text"},
        {"append text", L"ab", [](CString& str) { str += L"cdefghijklmnopqrstuvwxyz"; },
         L"abcdefghijklmnopqrstuvwxyz"},
        {"append a string", L"ab", [&](CString& str) { str += strOther; },
         L"ab" + std::wstring(strOther.GetString())},
        {"append itself", L"self", [](CString& str) { str += str; }, L"selfself"},
        {"append a character", L"full", [](CString& str) { str += L'c'; }, L"fullc"},
        {"format short", L"before",
         [](CString& str) { str.Format(L"%s=%d %S", L"pressure", 42, "bar"); }, L"pressure=42 bar"},
        {"format into room", L"a text with plenty of room",
         [](CString& str) { str.Format(L"%d", 7); }, L"7"},
        {"format long wide", L"before", [&](CString& str) { str.Format(L"<%s>", strWide.c_str()); },
         L"<" + strWide + L">"},
        {"format long narrow", L"before",
         [&](CString& str) { str.Format(L"%S|%-5.3S|", strNarrow.c_str(), "xyz"); },
         std::wstring(900, L'n') + L"|xyz  |"},
        {"format long double digits", L"before",
         [](CString& str) { str.Format(L"%.2000Lf", 1.0L); }, L"1." + std::wstring(2000, L'0')},
        {"format refused", L"before",
         [&](CString& str) { str.Format(L"%s%n", strBig.c_str(), static_cast<int*>(NULL)); },
         strBig},
        {"load string", L"before",
         [](CString& str) { EXPECT_TRUE(str.LoadString(IDS_TEST_PLAIN)); }, L"Plain resource text"},
        {"buffer", L"before",
         [](CString& str) {
             wchar_t* psz = str.GetBufferSetLength(600);
             wmemset(psz, L'g', 600);
             str.ReleaseBuffer(600);
         },
         std::wstring(600, L'g')},
    };
    for (const StringFailureCase& c : cases) {
        const int nPoints = FailEachAllocation(c);
        std::printf("%-26s %d allocation failure points\n", c.pszName, nPoints);
    }
}
