// What only Windows shows: the appender's exclusive open (share mode 0) against a second
// handle, the ANSI code page of the file, the environment variable Temp under any case of
// its name, the application name from GetModuleFileNameW, the string table compiled into
// the executable, and the debugger output read through the DBWIN_BUFFER protocol.

#include <string>
#include <thread>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

namespace {

using SharedState = TestSharedState;

const wchar_t APP_NAME[] = L"windows_platform_test";

}  // namespace

class WindowsPlatformTest : public VeskTest {};

TEST_F(WindowsPlatformTest, SecondHandleMakesTheAppenderDropLinesSilently) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    VeskTestResetFileFailure();
    logger.LogError(L"before the hold");

    // Another handle opened as the appender opens: exclusively.
    HANDLE hHeld = CreateFileW(strLog.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(hHeld, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    // The file really is held: no one else can open it now.
    HANDLE hOther = CreateFileW(strLog.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_EQ(hOther, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (hOther != INVALID_HANDLE_VALUE) CloseHandle(hOther);

    std::wstring captured;
    {
        DebugOutputCapture capture;
        for (int i = 0; i < 3; ++i) {
            const CString line = logger.LogError(L"while held %d", i);
            EXPECT_NE(TestText(line).find(L"while held"), std::wstring::npos);  // still returned
        }
        captured = capture.Text();
    }
    EXPECT_EQ(SharedState::FailureFlag(), 0);
    EXPECT_EQ(VeskTestFileFailureCount(), 0);  // no failure message was built
    EXPECT_EQ(captured, L"");                  // and nothing went to the debugger instead
    ASSERT_TRUE(CloseHandle(hHeld));

    logger.LogError(L"after the hold");
    const std::string content = TestReadFile(strLog);
    EXPECT_NE(content.find("before the hold\r\n"), std::string::npos);
    EXPECT_EQ(content.find("while held"), std::string::npos);
    EXPECT_NE(content.find("after the hold\r\n"), std::string::npos);
}

TEST_F(WindowsPlatformTest, AppenderHoldsTheFileExclusivelyOnlyWhileWriting) {
    // Between two lines the file is closed: a reader that shares nothing can open it.
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    logger.LogError(L"one line");
    HANDLE hFile = CreateFileW(strLog.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    EXPECT_NE(hFile, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
}

TEST_F(WindowsPlatformTest, CharactersOutsideCodePage1252BecomeQuestionMarks) {
    ASSERT_EQ(GetACP(), 1252u) << "the tests expect the ANSI code page 1252";
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    // u-umlaut, sharp s and the euro sign are in 1252 (FC, DF, 80); the CJK ideograph, the
    // snowman and the Cyrillic letter are not, and have no near look-alike there either.
    const CString line = logger.LogError(L"Gr\u00FC\u00DFe \u20AC [\u4E2D\u2603\u0416] end");
    const std::string content = TestReadFile(strLog);
    const std::string expected =
        "Gr\xFC\xDF"
        "e \x80 [???] end\r\n";
    ASSERT_GE(content.size(), expected.size());
    EXPECT_EQ(content.substr(content.size() - expected.size()), expected);
    // Everything before the message is the line as returned, byte for byte.
    const std::wstring strLine = TestText(line);
    const std::wstring strHead = strLine.substr(0, strLine.find(L"Gr"));
    EXPECT_EQ(content.substr(0, content.size() - expected.size()), TestUtf8(strHead));
    EXPECT_EQ(content.size(), static_cast<size_t>(line.GetLength()));  // one byte each
}

class WindowsTempNameTest : public VeskTest,
                            public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(WindowsTempNameTest, AnyCaseOfTempGivesTheSameDefaultPath) {
    // Windows keeps one variable whatever the case it was set with; the library asks for
    // "Temp" and the default path joins directory and name with a backslash.
    TestSetEnv(L"TEMP", NULL);
    TestSetEnv(GetParam(), m_strDir.c_str());
    CLogFile logger;
    CString strFile;
    logger.GetLogFile(strFile);
    EXPECT_EQ(TestText(strFile), m_strDir + L"\\" + APP_NAME + L".log");
    ASSERT_GT(TestText(strFile).size(), m_strDir.size());
    EXPECT_EQ(TestText(strFile)[m_strDir.size()], L'\\');
    EXPECT_EQ(TestText(strFile).find(L'/'), std::wstring::npos);

    logger.LogError(L"in the default file");
    EXPECT_NE(TestReadFile(m_strDir + L"\\" + APP_NAME + L".log").find("in the default file"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsTempNameTest, ::testing::Values(L"TEMP", L"temp", L"Temp"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return TestUtf8(info.param);
                         });

TEST_F(WindowsPlatformTest, WithoutTempTheSystemTemporaryDirectoryIsUsed) {
    // With Temp (of any case) removed, GetTempPathW decides (from TMP here), without its
    // trailing backslash.
    TestSetEnv(L"TEMP", NULL);
    TestSetEnv(L"TMP", m_strDir.c_str());
    CLogFile logger;
    CString strFile;
    logger.GetLogFile(strFile);
    EXPECT_EQ(TestText(strFile), m_strDir + L"\\" + APP_NAME + L".log");
}

// The C runtime counts the digits of other scripts as digits, so they make tokens of a
// filter text, and their values are read as the runtime reads them: Arabic-Indic five,
// fullwidth twelve, a Devanagari range from one to three; a superscript two is a digit
// without a value, which reads as 0.
TEST_F(WindowsPlatformTest, FilterTextReadsTheDigitsOfOtherScripts) {
    TestComponentState logger(L"Filter", 1, L"Digits");
    TestComponentState::SetAllFlags(false);
    logger.SetLoggingFilter(CString(L"\x0665,\xFF11\xFF12,\x0967-\x0969,\x00B2"));
    std::vector<int> set;
    for (int i = 0; i < 100; ++i)
        if (TestComponentState::Flag(i)) set.push_back(i);
    EXPECT_EQ(set, (std::vector<int>{0, 1, 2, 3, 5, 12}));
}

TEST_F(WindowsPlatformTest, ApplicationNameIsTheExecutableBaseName) {
    wchar_t szPath[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(NULL, szPath, MAX_PATH), 0u);
    std::wstring strPath = szPath;
    ASSERT_GE(strPath.size(), 4u);
    EXPECT_EQ(strPath.substr(strPath.size() - 4), L".exe");
    ASSERT_NE(AfxGetModuleState()->m_lpszCurrentAppName, nullptr);
    EXPECT_STREQ(AfxGetModuleState()->m_lpszCurrentAppName, APP_NAME);
}

TEST_F(WindowsPlatformTest, StringsComeFromTheExecutablesStringTable) {
    // The table is a real resource of this executable, compiled by windres.
    struct Case {
        UINT nID;
        const wchar_t* pszText;
    };
    const Case cases[] = {{IDS_TEST_PRESSURE, L"Pressure %d bar"},
                          {IDS_TEST_PLAIN, L"Plain resource text"},
                          {IDS_TEST_NAMED, L"Valve %s at %d%%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nID);
        wchar_t szText[64] = {0};
        EXPECT_GT(LoadStringW(GetModuleHandleW(NULL), c.nID, szText, 64), 0);
        EXPECT_STREQ(szText, c.pszText);
        CString s(L"unchanged");
        EXPECT_TRUE(s.LoadString(c.nID));
        EXPECT_EQ(TestText(s), c.pszText);
    }
    wchar_t szMissing[8] = {0};
    EXPECT_EQ(LoadStringW(GetModuleHandleW(NULL), IDS_TEST_MISSING, szMissing, 8), 0);

    CLogFile logger;
    UseLogFile(logger);
    EXPECT_EQ(TestText(logger.LogWarning(IDS_TEST_PRESSURE, 3)).substr(20),
              L"WARN\tPressure 3 bar\r\n");
    EXPECT_EQ(TestText(logger.LogWarning(IDS_TEST_NAMED, L"V7", 40)).substr(20),
              L"WARN\tValve V7 at 40%\r\n");
}

TEST_F(WindowsPlatformTest, ExecutablesTableComesBeforeATableRegisteredInCode) {
    static const VESK_STRING_RESOURCE s_aTable[] = {{IDS_TEST_PLAIN, L"from the code table"},
                                                    {4000, L"only in the code table"}};
    VeskRegisterStringTable(s_aTable, 2);
    CString s;
    EXPECT_TRUE(s.LoadString(IDS_TEST_PLAIN));
    EXPECT_EQ(TestText(s), L"Plain resource text");
    EXPECT_TRUE(s.LoadString(4000));
    EXPECT_EQ(TestText(s), L"only in the code table");
    VeskRegisterStringTable(NULL, 0);
    EXPECT_FALSE(s.LoadString(4000));
}

TEST_F(WindowsPlatformTest, DebugOutputLoggerLinesArriveThroughDbwinBuffer) {
    CLogFile debugger(1, L"Dbg");
    DebugOutputCapture capture;
    const CString first = debugger.LogInfo(L"to the debugger %d", 7);
    const CString second = debugger.LogError(L"second line");
    EXPECT_EQ(capture.Text(), TestText(first) + TestText(second));
}

TEST_F(WindowsPlatformTest, DebugOutputOfManyThreadsArrivesInWholeLines) {
    const int nThreads = 4;
    const int nLines = 50;
    DebugOutputCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([t] {
            CLogFile debugger(1, std::to_wstring(t).c_str());
            for (int i = 0; i < nLines; ++i) debugger.LogInfo(L"thread %d line %d end", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::wstring text = capture.Text();
    std::vector<int> next(nThreads, 0);
    size_t nStart = 0;
    int nCount = 0;
    for (size_t n; (n = text.find(L"\r\n", nStart)) != std::wstring::npos; nStart = n + 2) {
        const std::wstring line = text.substr(nStart, n - nStart);
        int t = -1, tp = -2, i = -1;
        wchar_t szEnd[4] = {0};
        ASSERT_GT(line.size(), 25u) << TestUtf8(line);
        ASSERT_EQ(swscanf(line.c_str() + 25, L"[%d] thread %d line %d %3ls", &tp, &t, &i, szEnd), 4)
            << TestUtf8(line);
        ASSERT_EQ(t, tp);
        ASSERT_TRUE(t >= 0 && t < nThreads);
        EXPECT_STREQ(szEnd, L"end");
        EXPECT_EQ(i, next[t]++);
        ++nCount;
    }
    EXPECT_EQ(nStart, text.size());
    EXPECT_EQ(nCount, nThreads * nLines);
}
