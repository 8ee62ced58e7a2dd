// Appender failures that need the native system: a full disk (/dev/full) and a
// read-only file, with the fallback to the debugger output (standard error).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>

#include "platform/hooks/TestHooks.h"
#include "support/VeskTest.h"

namespace {

using SharedState = TestSharedState;

}  // namespace

class AppenderNativeTest : public VeskTest {};

TEST_F(AppenderNativeTest, FullDiskSetsTheFlagAndTurnsToTheDebugger) {
    AfxGetModuleState()->m_lpszCurrentAppName = L"Recorder";
    CLogFile logger;
    logger.UpdateLogFile(CString(L"/dev/full"));
    VeskTestResetFileFailure();
    {
        DebugOutputCapture capture;
        const CString line = logger.LogError(L"does not fit");
        EXPECT_NE(wcsstr(line, L"\tERROR\tdoes not fit\r\n"), nullptr);
        EXPECT_EQ(capture.Text(), L"");  // the failing line itself is lost
    }
    EXPECT_EQ(SharedState::FailureFlag(), 1);
    EXPECT_EQ(VeskTestFileFailureCount(), 1);
    EXPECT_STREQ(VeskTestLastFileFailure(),
                 L"[Recorder] - File Exception: File [/dev/full], Cause [13] [DiskFull]");

    // Every logger's next lines go to the debugger output; no new failure is built.
    CLogFile other(L"Other");
    {
        DebugOutputCapture capture;
        const CString a = logger.LogError(L"next line");
        const CString b = other.LogWarning(L"other logger");
        EXPECT_EQ(capture.Text(), std::wstring(a) + std::wstring(b));
    }
    EXPECT_EQ(VeskTestFileFailureCount(), 1);

    // UpdateLogFile restores file output.
    const std::wstring strLog = UseLogFile(logger);
    {
        DebugOutputCapture capture;
        logger.LogError(L"back in the file");
        EXPECT_EQ(capture.Text(), L"");
    }
    EXPECT_NE(TestReadFile(strLog).find("\tERROR\tback in the file\r\n"), std::string::npos);
}

TEST_F(AppenderNativeTest, NonAsciiTextIsWrittenWholeInUtf8) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    logger.LogInfo(L"caf\u00e9 \u4e2d \U0001F600 end");
    const std::string content = TestReadFile(strLog);
    ASSERT_GE(content.size(), 20u);
    EXPECT_EQ(content.substr(20), "INFO\tcaf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 end\r\n");
}

TEST_F(AppenderNativeTest, ReadOnlyFileDropsLinesWithTheFlagClear) {
    // Root may write any file, so the check runs in a child without privileges.
    const std::wstring strLog = Path(L"readonly.log");
    ASSERT_TRUE(TestWriteFile(strLog, "old\r\n"));
    TestSetReadOnly(strLog, true);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0) {
            if (chmod(TestUtf8(m_strDir).c_str(), 0755) != 0 || setgid(65534) != 0 ||
                setuid(65534) != 0)
                _exit(10);
        }
        CLogFile logger;
        logger.UpdateLogFile(CString(strLog.c_str()));
        VeskTestResetFileFailure();
        for (int i = 0; i < 5; ++i) logger.LogError(L"dropped %d", i);
        if (SharedState::FailureFlag() != 0) _exit(11);
        if (VeskTestFileFailureCount() != 0) _exit(12);
        _exit(0);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "10: could not drop privileges, 11: flag set, "
                                          "12: failure message built";
    EXPECT_EQ(TestReadFile(strLog), "old\r\n");
}

TEST_F(AppenderNativeTest, LinesOfSeveralProcessesNeverMix) {
    const std::wstring strLog = Path(L"shared.log");
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CLogFile logger;
            logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1 << 20, 25);
            const std::wstring strLong(300, static_cast<wchar_t>(L'a' + p));
            for (int i = 0; i < 500; ++i) logger.LogInfo(L"%s", strLong.c_str());
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    const std::string content = TestReadFile(strLog);
    size_t nStart = 0, nLines = 0;
    for (size_t n; (n = content.find("\r\n", nStart)) != std::string::npos;
         nStart = n + 2, ++nLines) {
        const std::string body = content.substr(nStart + 25, n - nStart - 25);
        ASSERT_EQ(body.size(), 300u);
        ASSERT_EQ(body.find_first_not_of(body[0]), std::string::npos) << "mixed line";
    }
    EXPECT_EQ(nLines, 2000u);
}
