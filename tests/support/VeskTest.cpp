// The shared test fixture.

#include "support/VeskTest.h"

#include "platform/hooks/TestHooks.h"

// Gives a test its own directory and string table, and holds the text and clock helpers the tests
// share. SetUp must succeed before Path or UseLogFile is used, as both build on m_strDir; TearDown
// releases the clock and then removes the directory. The conversions between UTF-8 and wide text
// handle both 16-bit and wider wchar_t.
void VeskTest::SetUp() {
    m_strDir = TestMakeTempDir();
    ASSERT_FALSE(m_strDir.empty());
    TestRegisterStrings();
}

void VeskTest::TearDown() {
    VeskTestReleaseClock();
    // googletest runs TearDown even after a fatal failure in SetUp, so the directory may never
    // have been made.
    if (!m_strDir.empty()) TestRemoveTree(m_strDir);
}

std::wstring VeskTest::Path(const wchar_t* pszName) const {
    return m_strDir + TEST_PATH_SEPARATOR + pszName;
}

std::wstring VeskTest::UseLogFile(const CLogFile& logger, const wchar_t* pszName) {
    const std::wstring strPath = Path(pszName);
    const_cast<CLogFile&>(logger).UpdateLogFile(CString(strPath.c_str()));
    return strPath;
}

const wchar_t TEST_STAMP[] = L"Mar 07 09:15:02.047\t";

void TestFixClock() { TestFixClock(2026, 3, 7, 9, 15, 2, 47); }

void TestFixClock(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond,
                  int nMillis) {
    const long long t = TestLocalTime(nYear, nMonth, nDay, nHour, nMinute, nSecond);
    // A failed ASSERT returns from this function only: the clock stays as it was and the calling
    // test runs on, marked as failed.
    ASSERT_NE(t, -1) << "no local time " << nYear << "-" << nMonth << "-" << nDay;
    VeskTestFixClock(t, nMillis);
}

std::wstring TestText(const CString& str) {
    return std::wstring(static_cast<const wchar_t*>(str), static_cast<size_t>(str.GetLength()));
}

std::string TestNotices(int nLimit, unsigned long long nOld, unsigned long long nKept) {
    // The shift rounds down to whole KBytes, so 2047 bytes are reported as 1.
    return "Automatic log file size control keeps log size below [" + std::to_string(nLimit) +
           "] KBytes\r\nLog info was reduced from [" + std::to_string(nOld >> 10) +
           "] KBytes to [" + std::to_string(nKept >> 10) + "] KBytes\r\n\r\n";
}

std::string TestUtf8(const std::wstring& str) {
    std::string out;
    for (size_t i = 0; i < str.size(); ++i) {
        unsigned long cp = static_cast<unsigned long>(str[i]);
        // Where wchar_t has 16 bits, a surrogate pair is joined first: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600, which then takes four bytes. A high surrogate at the very end
        // is encoded alone in three.
        if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < str.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned long>(str[++i]) - 0xDC00);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::wstring TestWide(const std::string& str) {
    std::wstring out;
    for (size_t i = 0; i < str.size();) {
        const unsigned char c = static_cast<unsigned char>(str[i]);
        unsigned long cp = c;
        // The lead byte tells how many bytes follow, and the mask strips its length bits: 0xE2
        // gives two more bytes and 0xE2 & 0x0F = 2.
        int nExtra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (nExtra) cp &= (0x3F >> nExtra);
        ++i;
        // Input that ends inside a sequence stops the loop early, and the bits gathered so far are
        // still output as one character.
        for (; nExtra > 0 && i < str.size(); --nExtra, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(str[i]) & 0x3F);
        if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
    }
    return out;
}
