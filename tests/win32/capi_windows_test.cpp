// The C interface with every pointer that a host hands it taken from the top of the
// process's address space. In a 64-bit process that memory lies above 4 GiB, so a pointer
// cut to 32 bits anywhere on its way through the interface (a text, a buffer, the place of
// a new handle, an out-value, a flag array, a value read from a va_list) would miss its
// target, and each call below would fail or write elsewhere. A 32-bit process has no
// memory above 4 GiB: there the same calls run with memory at the top of what it has,
// which shows that they work, not that pointers keep their upper half.

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

#include "VeskLibC.h"
#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

namespace {

// Committed memory at the highest free addresses of the process, released with the object.
class HighMemory {
public:
    explicit HighMemory(size_t nBytes)
        : m_p(VirtualAlloc(NULL, nBytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE)),
          m_nUsed(0),
          m_nBytes(nBytes) {}
    ~HighMemory() {
        if (m_p != NULL) VirtualFree(m_p, 0, MEM_RELEASE);
    }
    HighMemory(const HighMemory&) = delete;
    HighMemory& operator=(const HighMemory&) = delete;

    bool IsValid() const { return m_p != NULL; }
    uintptr_t Address() const { return reinterpret_cast<uintptr_t>(m_p); }

    // nCount zeroed elements of T, aligned for T.
    template <typename T>
    T* Take(size_t nCount) {
        m_nUsed = (m_nUsed + alignof(T) - 1) / alignof(T) * alignof(T);
        if (m_nUsed + nCount * sizeof(T) > m_nBytes) return NULL;
        T* p = reinterpret_cast<T*>(static_cast<char*>(m_p) + m_nUsed);
        m_nUsed += nCount * sizeof(T);
        memset(p, 0, nCount * sizeof(T));
        return p;
    }
    // A copy of the text.
    wchar_t* Copy(const std::wstring& str) {
        wchar_t* p = Take<wchar_t>(str.size() + 1);
        if (p != NULL) wmemcpy(p, str.c_str(), str.size() + 1);
        return p;
    }

private:
    void* m_p;
    size_t m_nUsed;
    size_t m_nBytes;
};

int FormatW(HVESKLOG hLog, int nLevel, wchar_t* pszLine, int cchLine, const wchar_t* pszFormat,
            ...) {
    va_list args;
    va_start(args, pszFormat);
    const int n = VeskLogFormatVW(hLog, nLevel, pszFormat, args, pszLine, cchLine);
    va_end(args);
    return n;
}

// The digits of %p for the address: upper-case hex, zero-padded to the pointer's width.
std::wstring PointerText(const void* p) {
    static const wchar_t DIGITS[] = L"0123456789ABCDEF";
    std::wstring str(sizeof(void*) * 2, L'0');
    uintptr_t n = reinterpret_cast<uintptr_t>(p);
    for (size_t i = str.size(); i > 0 && n != 0; --i, n >>= 4) str[i - 1] = DIGITS[n & 0xF];
    return str;
}

const int LINE_CHARS = 512;

}  // namespace

class CApiWindowsTest : public VeskTest {
protected:
    void TearDown() override {
        VeskLogSwitchComponents(0);
        VeskTest::TearDown();
    }
};

TEST_F(CApiWindowsTest, EveryPointerFromTheTopOfTheAddressSpaceReachesItsTarget) {
    HighMemory high(1 << 20);
    ASSERT_TRUE(high.IsValid()) << "VirtualAlloc failed: error " << GetLastError();
#if defined(_WIN64)
    ASSERT_GT(high.Address(), static_cast<uintptr_t>(UINT32_MAX)) << "no memory above 4 GiB";
#endif
    TestFixClock();
    const std::wstring strLog = Path(L"capi.log");
    const std::wstring strStamp = TEST_STAMP;
    std::wstring strExpected;
    wchar_t* pszLine = high.Take<wchar_t>(LINE_CHARS);
    ASSERT_NE(pszLine, nullptr);

    // A plain logger: the prefix, the place of the handle and the path from high memory.
    HVESKLOG* phLog = high.Take<HVESKLOG>(1);
    ASSERT_NE(phLog, nullptr);
    ASSERT_EQ(VeskLogCreateW(0, high.Copy(L"Pump"), phLog), VESKLOG_OK);
    const HVESKLOG hLog = *phLog;
    ASSERT_NE(hLog, nullptr);
    ASSERT_EQ(VeskLogSetAttributesW(hLog, high.Copy(strLog), 0, 4, 1024, 25), VESKLOG_OK);

    // Every number and the path come back where the pointers point.
    int* pnValues = high.Take<int>(4);
    ASSERT_NE(pnValues, nullptr);
    EXPECT_EQ(VeskLogGetAttributesW(hLog, pszLine, LINE_CHARS, &pnValues[0], &pnValues[1],
                                    &pnValues[2], &pnValues[3]),
              static_cast<int>(strLog.size()));
    EXPECT_EQ(std::wstring(pszLine), strLog);
    EXPECT_EQ(pnValues[0], 0);
    EXPECT_EQ(pnValues[1], 4);
    EXPECT_EQ(pnValues[2], 1024);
    EXPECT_EQ(pnValues[3], 25);
    wmemset(pszLine, L'x', LINE_CHARS);
    EXPECT_EQ(VeskLogGetFileW(hLog, pszLine, LINE_CHARS), static_cast<int>(strLog.size()));
    EXPECT_EQ(std::wstring(pszLine), strLog);

    // A message, a tracer's lines, and a format whose values are a text and the address of
    // high memory, read from the va_list as whole pointers.
    const std::wstring strWarn = strStamp + L"WARN\t[Pump] Pressure 3 bar\r\n";
    EXPECT_EQ(
        VeskLogMessageW(hLog, VESKLOG_WARNING, high.Copy(L"Pressure 3 bar"), pszLine, LINE_CHARS),
        static_cast<int>(strWarn.size()));
    EXPECT_EQ(std::wstring(pszLine), strWarn);
    strExpected += strWarn;
    const wchar_t* pszFunction = high.Copy(L"main");
    EXPECT_GT(VeskLogEntryW(hLog, pszFunction), 0);
    EXPECT_GT(VeskLogExitW(hLog, pszFunction), 0);
    strExpected += strStamp + L"FUNC\t[Pump] main - Entry\r\n";
    strExpected += strStamp + L"FUNC\t[Pump] main - Exit\r\n";
    const wchar_t* pszValue = high.Copy(L"valve");
    const std::wstring strFormatted =
        strStamp + L"INFO\t[Pump] valve at " + PointerText(pszValue) + L"\r\n";
    EXPECT_EQ(FormatW(hLog, VESKLOG_INFO, pszLine, LINE_CHARS, high.Copy(L"%s at %p"), pszValue,
                      pszValue),
              static_cast<int>(strFormatted.size()));
    EXPECT_EQ(std::wstring(pszLine), strFormatted);
    strExpected += strFormatted;

    // A component logger: its name, its filter text and both flag arrays in high memory.
    HVESKLOG* phComponent = high.Take<HVESKLOG>(1);
    ASSERT_NE(phComponent, nullptr);
    ASSERT_EQ(VeskLogCreateComponentW(0, high.Copy(L"Pump"), 7, high.Copy(L"Valves"), phComponent),
              VESKLOG_OK);
    const HVESKLOG hComponent = *phComponent;
    ASSERT_NE(hComponent, nullptr);
    VeskLogSwitchComponents(1);
    ASSERT_EQ(VeskLogSetFilterW(hComponent, high.Copy(L"5,7-9")), VESKLOG_OK);
    unsigned char* abFlags = high.Take<unsigned char>(VESKLOG_COMPONENTS);
    ASSERT_NE(abFlags, nullptr);
    ASSERT_EQ(VeskLogGetFilterFlags(hComponent, abFlags, VESKLOG_COMPONENTS), VESKLOG_OK);
    for (int i = 0; i < VESKLOG_COMPONENTS; ++i)
        EXPECT_EQ(abFlags[i], (i == 5 || (i >= 7 && i <= 9)) ? 1 : 0) << "flag " << i;
    abFlags[8] = 0;
    ASSERT_EQ(VeskLogSetFilterFlags(hComponent, abFlags, VESKLOG_COMPONENTS), VESKLOG_OK);
    const std::wstring strOpen = strStamp + L"ERROR\t[Valves - Pump] open\r\n";
    EXPECT_EQ(VeskLogComponentMessageW(hComponent, 9, VESKLOG_ERROR, high.Copy(L"open"), pszLine,
                                       LINE_CHARS),
              static_cast<int>(strOpen.size()));
    EXPECT_EQ(std::wstring(pszLine), strOpen);
    strExpected += strOpen;
    // Flag 8, cleared through the array, keeps its line out.
    EXPECT_EQ(VeskLogComponentMessageW(hComponent, 8, VESKLOG_ERROR, high.Copy(L"shut"), pszLine,
                                       LINE_CHARS),
              0);
    EXPECT_EQ(std::wstring(pszLine), L"");

    EXPECT_EQ(VeskLogDestroy(hComponent), VESKLOG_OK);
    EXPECT_EQ(VeskLogDestroy(hLog), VESKLOG_OK);
    EXPECT_EQ(Read(strLog), TestUtf8(strExpected));
}
