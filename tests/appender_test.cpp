// The appender: refusals, creating and appending, lost opens, and many threads at once.

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "support/VeskTest.h"

namespace {

using SharedState = TestSharedState;

// Cuts the text at each CR LF. A text ending in CR LF yields no empty last entry, while an
// unterminated tail becomes an entry of its own: "a\r\n" gives one line, "a\r\nb" gives two. A
// lone line feed does not split.
std::vector<std::string> SplitLines(const std::string& content) {
    std::vector<std::string> lines;
    size_t nStart = 0;
    for (size_t n; (n = content.find("\r\n", nStart)) != std::string::npos; nStart = n + 2)
        lines.push_back(content.substr(nStart, n - nStart));
    if (nStart < content.size()) lines.push_back(content.substr(nStart));
    return lines;
}

}  // namespace

class AppenderTest : public VeskTest {};

TEST_F(AppenderTest, FirstLineCreatesTheFileLaterLinesAppend) {
    const std::wstring strLog = Path(L"test.log");
    ASSERT_TRUE(TestWriteFile(strLog, "kept from before\r\n"));
    CLogFile logger;
    UseLogFile(logger);
    // The log calls return the line as written, line break included, so the expected file content
    // can be built from their results.
    const CString first = logger.LogError(L"one");
    const CString second = logger.LogWarning(L"two");
    EXPECT_EQ(TestReadFile(strLog), "kept from before\r\n" + TestUtf8(std::wstring(first)) +
                                        TestUtf8(std::wstring(second)));

    const std::wstring strNew = UseLogFile(logger, L"new.log");
    logger.LogError(L"created");
    EXPECT_EQ(SplitLines(TestReadFile(strNew)).size(), 1u);
}

TEST_F(AppenderTest, RefusalsLeaveTheFileUntouchedAndUncounted) {
    struct Case {
        const char* pszName;
        int bNoLogging;
        bool bEmptyPath;
        int bFailure;
    };
    // Each case turns on just one reason for refusal and keeps the other two settings permissive,
    // so a failure points to that reason.
    const Case cases[] = {
        {"no-logging", 1, false, 0},
        {"empty path", 0, true, 0},
        {"failure flag", 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The cases share one path, so the file is written afresh for each.
        const std::wstring strLog = Path(L"refused.log");
        ASSERT_TRUE(TestWriteFile(strLog, "before\r\n"));
        CLogFile logger;
        logger.UpdateStaticAttributes(c.bEmptyPath ? CString() : CString(strLog.c_str()),
                                      c.bNoLogging, 4, 1024, 25);
        SharedState::SetFailureFlag(c.bFailure);
        // Read after the setup, so that only the log call below could change the count.
        const int nPoll = SharedState::PollCount();
        DebugOutputCapture capture;  // the failure flag sends the line there instead
        logger.LogError(L"refused line");
        EXPECT_EQ(TestReadFile(strLog), "before\r\n");
        EXPECT_EQ(SharedState::PollCount(), nPoll);
        // The flag is shared state that outlives this logger; left set, it would make later
        // logging refuse too.
        SharedState::SetFailureFlag(0);
    }
}

TEST_F(AppenderTest, MissingDirectoryDropsLinesSilently) {
    CLogFile logger;
    const std::wstring strLog =
        m_strDir + TEST_PATH_SEPARATOR + L"no-such-dir" + TEST_PATH_SEPARATOR + L"test.log";
    logger.UpdateLogFile(CString(strLog.c_str()));
    // Cleared first so that the count checked at the end covers only this loop.
    VeskTestResetFileFailure();
    for (int i = 0; i < 30; ++i) {
        const CString line = logger.LogError(L"lost %d", i);
        // The caller still gets the formatted text although nothing reaches a file.
        EXPECT_FALSE(line.IsEmpty());
    }
    EXPECT_FALSE(TestFileExists(strLog));
    EXPECT_EQ(SharedState::FailureFlag(), 0);
    EXPECT_EQ(VeskTestFileFailureCount(), 0);  // no failure message was built
}

TEST_F(AppenderTest, ThreadsWriteWholeLinesInTimestampOrder) {
    const int nThreads = 8;
    const int nLines = 5000;
    CLogFile main;
    const std::wstring strLog = Path(L"threads.log");
    main.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1 << 20, 25);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([t] {
            // The thread number is the logger's own component, so it appears in brackets and can
            // be checked against the number in the message. No path is set here: the lines reach
            // the file configured through the logger above.
            CLogFile logger(std::to_wstring(t).c_str());
            for (int i = 0; i < nLines; ++i) logger.LogInfo(L"thread %d line %d end", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::vector<std::string> lines = SplitLines(TestReadFile(strLog));
    ASSERT_EQ(lines.size(), static_cast<size_t>(nThreads * nLines));
    std::map<int, int> next;
    std::string previousStamp;
    for (const std::string& line : lines) {
        // "Mon DD hh:mm:ss.mmm\tINFO\t[t] thread t line i end"
        ASSERT_EQ(line.size() > 20 ? line.substr(19, 6) : "", "\tINFO\t") << line;
        // The unequal start values keep unparsed numbers from passing as a match. The bracketed
        // number goes to tp, the one in the message to t.
        int t = -1, tp = -2, i = -1;
        char szEnd[4] = {0};
        ASSERT_EQ(sscanf(line.c_str() + 25, "[%d] thread %d line %d %3s", &tp, &t, &i, szEnd), 4)
            << line;
        ASSERT_EQ(t, tp) << line;
        ASSERT_STREQ(szEnd, "end") << line;
        // A new map entry starts at 0, so each thread's numbers must run 0, 1, 2 and so on; a
        // lost, repeated or swapped line breaks the run.
        ASSERT_EQ(i, next[t]) << "lines of thread " << t << " out of order or lost";
        ++next[t];
        const std::string stamp = line.substr(7, 12);  // hh:mm:ss.mmm
        // Fixed-width fields make string order the same as time order. The date is not compared,
        // so a step back is accepted after hour 23, as from 23:59:59.999 to 00:00:00.000.
        if (stamp >= previousStamp || previousStamp.substr(0, 2) == "23")
            previousStamp = stamp;
        else
            FAIL() << "timestamp " << stamp << " after " << previousStamp;
    }
    // The run check alone would not notice lines missing from a thread's end.
    for (int t = 0; t < nThreads; ++t) EXPECT_EQ(next[t], nLines);
}

TEST_F(AppenderTest, TornLastLineStaysAlone) {
    // A log whose last line has no line feed (its writer was killed in the middle of it):
    // the first line after load starts with CR LF, so that the torn line stays alone and the
    // new one is whole; later lines follow as usual. This holds with size control off too.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = "Dec 23 11:14:37.842\tINFO\twhole line\r\nDec 23 11:14:37.843\tIN";
    ASSERT_TRUE(TestWriteFile(strLog, old));
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1024, 0);
    const CString first = logger.LogInfo(L"first after load");
    const CString second = logger.LogInfo(L"second");
    // Only the first line is preceded by the extra CR LF; the second follows directly.
    EXPECT_EQ(TestReadFile(strLog),
              old + "\r\n" + TestUtf8(std::wstring(first)) + TestUtf8(std::wstring(second)));
}

TEST_F(AppenderTest, WholeLastLineGetsNoExtraLineBreak) {
    const std::wstring strLog = Path(L"test.log");
    const std::string old = "Dec 23 11:14:37.842\tINFO\twhole line\r\n";
    ASSERT_TRUE(TestWriteFile(strLog, old));
    CLogFile logger;
    UseLogFile(logger);
    const CString first = logger.LogInfo(L"first after load");
    EXPECT_EQ(TestReadFile(strLog), old + TestUtf8(std::wstring(first)));
}
