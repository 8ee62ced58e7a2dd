// The appender where it needs the native system: a full disk (/dev/full) and a read-only
// file, with the fallback to the debugger output (standard error), and several processes
// appending to one log.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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
        EXPECT_EQ(capture.Text(), std::wstring(line));  // the failing line is not lost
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

TEST_F(AppenderNativeTest, WriteThatFailsPartWayLeavesWholeLines) {
    // RLIMIT_FSIZE with SIGXFSZ ignored: the line that crosses the limit is written in part,
    // then fails with EFBIG. It is cut off again, so the file ends with a whole line; the
    // line goes to the debugger output with those after it; after UpdateLogFile (and room
    // again) the next line is whole.
    const std::wstring strLog = Path(L"test.log");
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1024, 25);
        std::wstring strWritten, strFailed, strAfter, strDebugger;
        {
            DebugOutputCapture capture;
            for (int n = 0; n < 80 && strFailed.empty(); ++n) {
                const CString line =
                    logger.LogInfo(L"line %02d %s", n, std::wstring(100, L'x').c_str());
                (TestSharedState::FailureFlag() ? strFailed : strWritten) += line;
            }
            strAfter = logger.LogInfo(L"after the failure");
            strDebugger = capture.Text();
        }
        ASSERT_FALSE(strFailed.empty()) << "no line crossed the limit";
        EXPECT_EQ(TestReadFile(strLog), TestUtf8(strWritten));
        EXPECT_EQ(strDebugger, strFailed + strAfter);

        setrlimit(RLIMIT_FSIZE, &saved);
        logger.UpdateLogFile(CString(strLog.c_str()));
        const CString recovered = logger.LogInfo(L"recovered");
        EXPECT_EQ(TestReadFile(strLog), TestUtf8(strWritten + std::wstring(recovered)));
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
}

TEST_F(AppenderNativeTest, FailureInASharedOpenIsMetByTheLineThatMeetsIt) {
    // Five threads' lines wait together for a held log; the file may grow by two of them and
    // half of a third (RLIMIT_FSIZE). Once the hold ends, the first two lines are in the file
    // whole, the third (which meets the failure) and the two after it are on the debugger
    // output in their order, the failure is reported once and the flag is set.
    const std::wstring strLog = Path(L"test.log");
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string prefill = "Dec 23 11:14:37.842\tINFO\told line\r\n";
        TestWriteFile(strLog, prefill);
        CLogFile logger(L"F");
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1 << 20, 25);
        SharedState::SetPollCount(0);  // no size check among the five
        std::vector<CString> lines(5);
        const size_t nLine = TestUtf8(TestText(logger.LogDebug(L"line %d", 0))).size();
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit small;
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = prefill.size() + 2 * nLine + nLine / 2;
        setrlimit(RLIMIT_FSIZE, &small);
        std::wstring strDebugger;
        {
            DebugOutputCapture capture;
            TestFileHold hold(strLog);
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                hold.Release();
            });
            std::vector<std::thread> threads;
            for (int t = 0; t < 5; ++t) {
                threads.emplace_back([&, t] { lines[t] = logger.LogInfo(L"line %d", t); });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            release.join();
            for (std::thread& thread : threads) thread.join();
            strDebugger = capture.Text();
        }
        EXPECT_EQ(TestReadFile(strLog),
                  prefill + TestUtf8(TestText(lines[0]) + TestText(lines[1])));
        EXPECT_EQ(strDebugger, TestText(lines[2]) + TestText(lines[3]) + TestText(lines[4]));
        EXPECT_EQ(SharedState::FailureFlag(), 1);
        EXPECT_EQ(VeskTestFileFailureCount(), 1);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
}

TEST_F(AppenderNativeTest, KilledWriterLeavesTheNextProcessWhole) {
    // A writer of long lines (a 300,000-character prefix) is killed with SIGKILL at random
    // moments, sometimes in the middle of a write; the next process's first line then
    // starts with CR LF, so that the torn line stays alone and the new one is whole.
    const std::wstring strLog = Path(L"test.log");
    const std::wstring strPrefix(300000, L'p');
    const unsigned nSeed = std::random_device()();
    std::mt19937 random(nSeed);
    std::uniform_int_distribution<int> delay(0, 3000);
    int nTorn = 0;
    for (int nRound = 0; nRound < 100; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound) + ", seed " + std::to_string(nSeed));
        ASSERT_TRUE(TestWriteFile(strLog, ""));
        std::fflush(stdout);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            CLogFile logger(strPrefix.c_str());
            logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1 << 20, 0);
            for (int n = 0;; ++n) logger.LogInfo(L"writer line %d", n);
        }
        // Killed at a random moment once the writer has started writing.
        struct stat st;
        for (int nWait = 0; nWait < 20000; ++nWait) {
            if (stat(TestUtf8(strLog).c_str(), &st) == 0 && st.st_size > 0) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(writer, SIGKILL);
        int nStatus = 0;
        ASSERT_EQ(waitpid(writer, &nStatus, 0), writer);
        const std::string before = TestReadFile(strLog);
        const bool bTorn = !before.empty() && before.back() != '\n';
        nTorn += bTorn ? 1 : 0;

        const pid_t next = fork();
        ASSERT_GE(next, 0);
        if (next == 0) {
            CLogFile logger(L"Next");
            logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1 << 20, 0);
            const std::string line = TestUtf8(std::wstring(logger.LogInfo(L"the next process")));
            _exit(TestReadFile(strLog) == before + (bTorn ? "\r\n" : "") + line ? 0 : 1);
        }
        ASSERT_EQ(waitpid(next, &nStatus, 0), next);
        ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
            << "the next process's line is not whole and alone";
    }
    std::printf("writer killed 100 times, %d in the middle of a line\n", nTorn);
}
