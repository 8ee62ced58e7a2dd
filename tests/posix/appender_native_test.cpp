// The appender where it needs the native system: a full disk (/dev/full) and a read-only
// file, with the fallback to the debugger output (standard error), and several processes
// appending to one log.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "platform/TestSeams.h"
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

TEST_F(AppenderNativeTest, SeveralProcessesOnOneLog) {
    // Four processes append 10,000 lines each to one log, with and without trimming. No line
    // is torn or mixed with another; per process the lines in the file form one unbroken run
    // that ends at its last line (a trim drops only the oldest lines of the file); without
    // trimming every line is there.
    struct Case {
        const char* pszName;
        int nLimit;
    };
    const Case cases[] = {{"without trimming", 1 << 20}, {"trimmed at 64 KB", 64}};
    const int nProcesses = 4, nLines = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring strLog =
            Path((std::wstring(L"shared-") + std::to_wstring(c.nLimit) + L".log").c_str());
        std::vector<pid_t> children;
        for (int p = 0; p < nProcesses; ++p) {
            std::fflush(stdout);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                CLogFile logger((L"P" + std::to_wstring(p)).c_str());
                logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, c.nLimit, 25);
                for (int i = 0; i < nLines; ++i) logger.LogInfo(L"process %d line %05d", p, i);
                _exit(TestSharedState::FailureFlag());
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int nStatus = 0;
            waitpid(pid, &nStatus, 0);
            EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
        }

        const std::string content = TestReadFile(strLog);
        const std::regex line(
            R"(\w{3} \d\d \d\d:\d\d:\d\d\.\d{3}\tINFO\t\[P(\d)\] process \1 line (\d{5})\r)");
        std::vector<int> next(nProcesses, -1);  // the number each process's next line must have
        int nTorn = 0, nGaps = 0, nFound = 0;
        size_t nStart = 0;
        if (content.compare(0, 31, "Automatic log file size control") == 0)
            nStart = content.find("\r\n\r\n") + 4;
        for (size_t n = nStart; n < content.size();) {
            const size_t nFeed = content.find('\n', n);
            const size_t nEnd = nFeed == std::string::npos ? content.size() : nFeed;
            std::smatch match;
            const std::string text = content.substr(n, nEnd - n);
            if (nFeed == std::string::npos || !std::regex_match(text, match, line)) {
                ++nTorn;
            } else {
                const int p = std::stoi(match[1]);
                const int i = std::stoi(match[2]);
                if (next[p] != -1 && i != next[p]) ++nGaps;
                next[p] = i + 1;
                ++nFound;
            }
            n = nEnd + 1;
        }
        EXPECT_EQ(nTorn, 0);
        EXPECT_EQ(nGaps, 0);
        // A process that finished early may have had all its lines trimmed away since.
        for (int p = 0; p < nProcesses; ++p) {
            if (next[p] != -1 || c.nLimit == 1 << 20) {
                EXPECT_EQ(next[p], nLines) << "process " << p;
            }
        }
        EXPECT_GT(nFound, 0);
        if (c.nLimit == 1 << 20) {
            EXPECT_EQ(nFound, nProcesses * nLines);
        }
        std::printf("%s: %d lines in the file, %d torn, %d gaps\n", c.pszName, nFound, nTorn,
                    nGaps);
    }
}
