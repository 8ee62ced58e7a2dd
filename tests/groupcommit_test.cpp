// Lines of several threads sharing one open of the log: each call returns only once its own
// line is in the file, lines stay whole and in the order of their timestamps, a line goes
// where the settings it was built with sent it, a size check runs between the same lines as
// with one thread, and a thread that holds the shared lock keeps its lines together. Under
// load: many threads, and several processes of them, with the trims active.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "support/TestLogContent.h"
#include "support/VeskTest.h"

namespace {

// Whether the file holds the line. A plain read (natively one that takes no lock, and keeps
// no writer waiting) may see the file in the middle of a trim, where the last lines are on
// their way forward; only a line it does not find is looked for again between two of the
// library's opens.
bool FileHoldsLine(const std::wstring& strPath, const CString& line) {
    const std::string text = TestUtf8(TestText(line));
    return TestReadFile(strPath).find(text) != std::string::npos ||
           TestReadFileWhenFree(strPath).find(text) != std::string::npos;
}

// Lines a thread logs in the load tests, and the size limit (KB) of the log in the test of
// several processes: fewer lines under wine, where every open of the file is a round trip to
// the wine server. The limit makes a few trims, and leaves room for the many lines that the
// other processes may write while a thread waits to read the file: its line must not be
// trimmed away before it is looked for.
#if defined(_WIN32)
const int LOAD_LINES = 150;
const int PROCESSES_LIMIT_KB = 64;
#else
const int LOAD_LINES = 600;
const int PROCESSES_LIMIT_KB = 256;
#endif

// "Mon DD hh:mm:ss.mmm\tINFO\t[Pp.t] process p thread t line nnnnn\r\n"
const std::regex LOAD_LINE(
    R"(\w{3} \d\d (\d\d:\d\d:\d\d\.\d{3})\tINFO\t\[P(\d+)\.(\d+)\] process \2 thread \3 line (\d{5})\r\n)");

// Logs nLines lines from nThreads threads of process nProcess to strLog (size limit nLimit KB,
// so that the trims run), each thread checking after every call that its line is in the file.
// Returns the number of lines found missing when their call returned.
int LogUnderLoad(const std::wstring& strLog, int nProcess, int nThreads, int nLines, int nLimit) {
    CLogFile settings;
    settings.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, nLimit, 25);
    std::atomic<int> nMissing(0);
    std::atomic<int> nReady(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([&, t] {
            CLogFile logger((L"P" + std::to_wstring(nProcess) + L"." + std::to_wstring(t)).c_str());
            nReady.fetch_add(1);
            while (nReady.load() < nThreads) std::this_thread::yield();
            for (int i = 0; i < nLines; ++i) {
                // A trim of this process while the line is written and looked for may take
                // it away again: such a line proves nothing and is not counted. (Other
                // processes' trims leave room enough: see PROCESSES_LIMIT_KB.)
                const long nTrimsBefore = VeskTestTrimCount();
                const CString line =
                    logger.LogInfo(L"process %d thread %d line %05d", nProcess, t, i);
                if (!FileHoldsLine(strLog, line) && VeskTestTrimCount() == nTrimsBefore)
                    nMissing.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return nMissing.load();
}

// What the load tests find in the log: lines that are not whole log lines of theirs, and per
// writer (process and thread) lines out of their order or with a gap before them; a writer's
// lines must end with its last one (a trim drops only the oldest lines). Timestamps must not
// go back (the tests run within a day, and across midnight the check is skipped).
struct CLoadResult {
    int nLines = 0;
    int nTorn = 0;
    int nGaps = 0;
    int nEarlierTime = 0;
    int nNotTheLast = 0;
    int nTrims = 0;
};

CLoadResult CheckLoad(const std::string& content, int nLastLine) {
    CLoadResult result;
    std::map<std::pair<int, int>, int> next;
    std::string strPrevious;
    const std::vector<std::string> lines = TestSplitLines(content);
    for (size_t n = 0; n < lines.size(); ++n) {
        if (n == 0 && lines[n].compare(0, 31, "Automatic log file size control") == 0) {
            ++result.nTrims;
            n += 2;  // the second notice and the empty line
            continue;
        }
        std::smatch match;
        if (!std::regex_match(lines[n], match, LOAD_LINE)) {
            ++result.nTorn;
            continue;
        }
        ++result.nLines;
        const std::pair<int, int> writer(std::stoi(match[2]), std::stoi(match[3]));
        const int i = std::stoi(match[4]);
        const auto it = next.find(writer);
        if (it != next.end() && it->second != i) ++result.nGaps;
        next[writer] = i + 1;
        const std::string strTime = match[1];
        if (strTime < strPrevious && strPrevious.compare(0, 2, "23") != 0) ++result.nEarlierTime;
        strPrevious = strTime;
    }
    for (const auto& writer : next)
        if (writer.second != nLastLine + 1) ++result.nNotTheLast;
    return result;
}

// The child processes of the load test: "load <log> <process> <threads> <lines> <limit>".
struct CChildEntry {
    CChildEntry() {
        const std::wstring strArgs = TestChildArgs();
        if (strArgs.compare(0, 5, L"load ") != 0) return;
        wchar_t szLog[1024];
        int nProcess = 0, nThreads = 0, nLines = 0, nLimit = 0;
        if (swscanf(strArgs.c_str(), L"load %1023ls %d %d %d %d", szLog, &nProcess, &nThreads,
                    &nLines, &nLimit) != 5)
            TestEndChild(98);
        const int nMissing = LogUnderLoad(szLog, nProcess, nThreads, nLines, nLimit);
        TestEndChild(nMissing == 0 && TestSharedState::FailureFlag() == 0 ? 0 : 1);
    }
} g_childEntry;

// Starts nThreads threads that make call(t), one after the other, a pause apart: the file is
// held, so each call waits, and the lines are handed over in the order of the threads.
void StartStaggered(std::vector<std::thread>& threads, int nThreads,
                    const std::function<void(int)>& call) {
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back(call, t);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

class GroupCommitTest : public VeskTest {};

TEST_F(GroupCommitTest, SixteenThreadsEachLineInTheFileWhenItsCallReturns) {
    // With the trims active (a limit of 16 KB): every call finds its line in the file when it
    // returns; afterwards every line of the file is whole, each thread's lines are in their
    // order without a gap and end with its last one, and the timestamps never go back.
    const std::wstring strLog = Path(L"load.log");
    EXPECT_EQ(LogUnderLoad(strLog, 0, 16, LOAD_LINES, 16), 0);
    EXPECT_EQ(TestSharedState::FailureFlag(), 0);
    const CLoadResult result = CheckLoad(TestReadFile(strLog), LOAD_LINES - 1);
    EXPECT_EQ(result.nTorn, 0);
    EXPECT_EQ(result.nGaps, 0);
    EXPECT_EQ(result.nEarlierTime, 0);
    EXPECT_EQ(result.nNotTheLast, 0);
    EXPECT_EQ(result.nTrims, 1);
    EXPECT_GT(result.nLines, 0);

    // How many lines the opens of the log carried.
    std::string strOpens;
    for (int n = 0; n <= VESK_TEST_OPEN_LINES_MAX; ++n)
        if (VeskTestOpenLines(n) > 0)
            strOpens += std::to_string(n) + ":" + std::to_string(VeskTestOpenLines(n)) + " ";
    RecordProperty("lines_per_open", strOpens);
    std::printf("lines per open (lines:opens): %s\n", strOpens.c_str());
}

TEST_F(GroupCommitTest, FourProcessesOfFourThreadsShareTheLog) {
    // Four processes of four threads each, on one log with the trims active: in every process
    // every call finds its line in the file when it returns; the file holds whole lines, in
    // order per thread, each thread's run ending with its last line.
    const std::wstring strLog = Path(L"shared.log");
    std::vector<intptr_t> children;
    for (int p = 0; p < 4; ++p) {
        const intptr_t hChild = TestStartChild(L"load " + strLog + L" " + std::to_wstring(p) +
                                               L" 4 " + std::to_wstring(LOAD_LINES) + L" " +
                                               std::to_wstring(PROCESSES_LIMIT_KB));
        ASSERT_NE(hChild, -1);
        children.push_back(hChild);
    }
    for (intptr_t hChild : children) EXPECT_EQ(TestWaitChild(hChild), 0);
    const std::string content = TestReadFile(strLog);
    const CLoadResult result = CheckLoad(content, LOAD_LINES - 1);
    EXPECT_EQ(result.nTorn, 0);
    EXPECT_EQ(result.nGaps, 0);
    EXPECT_EQ(result.nTrims, 1);
    // A thread that finished early may have had all its lines trimmed away since; those
    // still there end with its last line.
    EXPECT_EQ(result.nNotTheLast, 0);
    EXPECT_GT(result.nLines, 0);
}

TEST_F(GroupCommitTest, LinesBuiltBeforeASettingsChangeGoWhereTheyWereSent) {
    // The log is held by another open, so the lines wait: the first thread's line, then a
    // second thread's, then (after UpdateLogFile to another file) one of the main thread.
    // Once the hold ends, the two lines built before the change are in the first file and
    // the one built after it in the second.
    CLogFile logger(L"L");
    const std::wstring strFirst = UseLogFile(logger, L"first.log");
    const std::wstring strSecond = Path(L"second.log");
    logger.LogInfo(L"before the hold");
    TestFileHold hold(strFirst);
    ASSERT_TRUE(hold.IsHeld());
    std::vector<std::thread> threads;
    std::vector<CString> lines(2);
    StartStaggered(threads, 2, [&](int t) { lines[t] = logger.LogInfo(L"thread %d", t); });
    logger.UpdateLogFile(CString(strSecond.c_str()));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hold.Release();
    });
    const CString after = logger.LogInfo(L"after the change");
    release.join();
    for (std::thread& thread : threads) thread.join();

    const std::string first = TestReadFile(strFirst);
    EXPECT_NE(first.find(TestUtf8(TestText(lines[0]))), std::string::npos) << first;
    EXPECT_NE(first.find(TestUtf8(TestText(lines[1]))), std::string::npos) << first;
    EXPECT_EQ(first.find("after the change"), std::string::npos) << first;
    EXPECT_EQ(TestReadFile(strSecond), TestUtf8(TestText(after)));
}

TEST_F(GroupCommitTest, SizeCheckInASharedOpenCutsWhereOneThreadWould) {
    // Five threads' lines wait together for a held log that is near its limit; the count says
    // the third of them checks the size. The file then holds what one thread logging the
    // same lines makes: the first two lines, the trim (counted with them), the other three.
    const std::wstring strLog = Path(L"test.log");
    const std::string prefill = TestLogLines(1000);  // ten lines: below the limit of 1 KB
    ASSERT_TRUE(TestWriteFile(strLog, prefill));
    CLogFile logger(L"T");
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
    TestSharedState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO - 2);
    TestFileHold hold(strLog);
    ASSERT_TRUE(hold.IsHeld());
    std::vector<std::thread> threads;
    std::vector<CString> lines(5);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        hold.Release();
    });
    StartStaggered(threads, 5, [&](int t) { lines[t] = logger.LogInfo(L"line %d", t); });
    release.join();
    for (std::thread& thread : threads) thread.join();

    // The lines are alike in length, so whichever order they were handed over in, the trim
    // is the same: the file's bytes up to the check are the old content and two lines.
    const std::string content = TestReadFile(strLog);
    const std::vector<std::string> got = TestSplitLines(content);
    ASSERT_GE(got.size(), 5u);
    std::string strBefore = prefill;
    for (size_t n = got.size() - 5; n < got.size() - 3; ++n) strBefore += got[n];
    std::string strExpected = TestTrimmed(strBefore, 1, 25);
    for (size_t n = got.size() - 3; n < got.size(); ++n) strExpected += got[n];
    EXPECT_EQ(content, strExpected);
    std::multiset<std::string> logged, found(got.end() - 5, got.end());
    for (const CString& line : lines) logged.insert(TestUtf8(TestText(line)));
    EXPECT_EQ(found, logged);
    EXPECT_EQ(TestSharedState::PollCount(), 2);
    // The first line's open waited for the hold, and the lines handed over meanwhile joined
    // it once it was made (as a rule all five; a thread started late on a loaded machine
    // goes through an open of its own): every line went through one open.
    long nLines = 0;
    std::string strOpens;
    for (int n = 1; n <= VESK_TEST_OPEN_LINES_MAX; ++n) {
        nLines += n * VeskTestOpenLines(n);
        if (VeskTestOpenLines(n) > 0)
            strOpens += std::to_string(n) + ":" + std::to_string(VeskTestOpenLines(n)) + " ";
    }
    EXPECT_EQ(nLines, 5) << strOpens;
    RecordProperty("lines_per_open", strOpens);
}

TEST_F(GroupCommitTest, AThreadHoldingTheSharedLockKeepsItsLinesTogether) {
    // A host's class takes the shared lock around groups of five lines while other threads
    // log all the time: each of its lines is in the file when its call returns, and no other
    // thread's line comes between the lines of a group.
    CLogFile logger(L"G");
    const std::wstring strLog = UseLogFile(logger, L"test.log");
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1 << 20, 25);
    std::atomic<bool> bStop(false);
    std::vector<std::thread> others;
    for (int t = 0; t < 4; ++t) {
        others.emplace_back([&, t] {
            CLogFile other(L"O");
            for (int i = 0; !bStop.load(); ++i) other.LogInfo(L"other %d %d", t, i);
        });
    }
    const int nGroups = 40;
    int nMissing = 0;
    for (int g = 0; g < nGroups; ++g) {
        CCritical lock(TestSharedState::Lock());
        for (int i = 0; i < 5; ++i) {
            const CString line = logger.LogInfo(L"group %02d line %d", g, i);
            if (!FileHoldsLine(strLog, line)) ++nMissing;
        }
    }
    bStop.store(true);
    for (std::thread& thread : others) thread.join();
    EXPECT_EQ(nMissing, 0);

    const std::string content = TestReadFile(strLog);
    const std::regex group(
        R"(\w{3} \d\d \d\d:\d\d:\d\d\.\d{3}\tINFO\t\[G\] group (\d\d) line (\d)\r\n)");
    const std::vector<std::string> lines = TestSplitLines(content);
    int nGroupsWhole = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        std::smatch match;
        if (!std::regex_match(lines[n], match, group) || match[2] != "0") continue;
        bool bWhole = n + 4 < lines.size();
        for (int i = 1; bWhole && i < 5; ++i) {
            std::smatch next;
            bWhole = std::regex_match(lines[n + i], next, group) && next[1] == match[1] &&
                     next[2] == std::to_string(i);
        }
        EXPECT_TRUE(bWhole) << "group " << match[1] << " broken up";
        nGroupsWhole += bWhole;
    }
    EXPECT_EQ(nGroupsWhole, nGroups);
}
