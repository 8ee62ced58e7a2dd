// The size control and the appender where only Windows shows them: a log held open by
// another handle, the file's attributes and identity across a trim, logs of 1 MiB and
// 48 MiB (sparse), several processes on one log, and processes terminated in the middle of
// a trim. (The read-only log is tested
// natively: under wine run as root the read-only attribute does not stop writing.)
//
// The processes are this test program started again: with VESK_TEST_CHILD set, it runs the
// child's part before the tests would start and exits with its result.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "platform/win32/WinApi.h"
#include "support/TestLogContent.h"
#include "support/VeskTest.h"

namespace {

using SizeState = TestSharedState;

std::string Bytes(const CString& strLine) { return TestUtf8(std::wstring(strLine)); }

// Opens a second handle on a file, with the share mode given; closed with the object.
class CHeld {
public:
    CHeld(const std::wstring& strPath, DWORD dwAccess, DWORD dwShare, DWORD dwCreation)
        : m_hFile(CreateFileW(strPath.c_str(), dwAccess, dwShare, NULL, dwCreation,
                              FILE_ATTRIBUTE_NORMAL, NULL)) {}
    ~CHeld() { Release(); }
    bool IsHeld() const { return m_hFile != INVALID_HANDLE_VALUE; }
    void Release() {
        if (IsHeld()) CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_hFile;
};

// The child's parts, by the words of VESK_TEST_CHILD:
//   "append <log> <process> <lines> <limit KB>": logs the lines "process P line NNNNN";
//   "trim <log> <source>": puts the source's content in place of the log (a copy beside it,
//   moved over the log in one step) and runs a check that trims it, over and over, until it
//   is terminated.
int RunChild(const std::wstring& strArgs) {
    wchar_t szRole[16], szLog[MAX_PATH], szMore[MAX_PATH];
    int nProcess = 0, nLines = 0, nLimit = 0;
    if (swscanf(strArgs.c_str(), L"%15ls %259ls %d %d %d", szRole, szLog, &nProcess, &nLines,
                &nLimit) == 5 &&
        std::wstring(szRole) == L"append") {
        CLogFile logger((L"P" + std::to_wstring(nProcess)).c_str());
        logger.UpdateStaticAttributes(CString(szLog), 0, 4, nLimit, 25);
        for (int i = 0; i < nLines; ++i) logger.LogInfo(L"process %d line %05d", nProcess, i);
        return SizeState::FailureFlag();
    }
    if (swscanf(strArgs.c_str(), L"%15ls %259ls %259ls", szRole, szLog, szMore) == 3 &&
        std::wstring(szRole) == L"trim") {
        VeskTestFixClock(1766488477, 842);
        CLogFile logger;
        logger.UpdateStaticAttributes(CString(szLog), 0, 4, 1024, 25);
        const std::wstring strCopy = std::wstring(szLog) + L".copy";
        for (;;) {
            CopyFileW(szMore, strCopy.c_str(), FALSE);
            MoveFileExW(strCopy.c_str(), szLog, MOVEFILE_REPLACE_EXISTING);
            SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
            logger.LogInfo(L"the child's check");
        }
    }
    return 99;
}

struct CChildEntry {
    CChildEntry() {
        const std::wstring strArgs = TestChildArgs();
        if (!strArgs.empty()) {
            TestRegisterStrings();
            TestEndChild(RunChild(strArgs));
        }
    }
} g_childEntry;

}  // namespace

class SizeWindowsTest : public VeskTest {};

TEST_F(SizeWindowsTest, LogHeldByAnotherHandleIsLeftAlone) {
    // While another handle holds the log, the check waits its bounded time and gives up
    // without a report, and the appender drops the line; once it is released the next check
    // trims.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = TestLogLines(4000);
    ASSERT_TRUE(TestWriteFile(strLog, old));
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
    VeskTestResetFileFailure();
    CHeld held(strLog, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
               OPEN_EXISTING);
    ASSERT_TRUE(held.IsHeld());
    logger.LogError(L"dropped");
    EXPECT_EQ(SizeState::PollCount(), 0);
    EXPECT_EQ(SizeState::FailureFlag(), 0);
    EXPECT_EQ(VeskTestFileFailureCount(), 0);
    held.Release();
    EXPECT_EQ(TestReadFile(strLog), old);

    SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
    const CString line = logger.LogError(L"trims");
    EXPECT_EQ(TestReadFile(strLog), TestTrimmed(old, 1, 25) + Bytes(line));
}

TEST_F(SizeWindowsTest, LineWaitsForAFileHeldForAMoment) {
    // Another handle holds the log without sharing for 50 ms: the line waits and is written.
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    const CString first = logger.LogError(L"before");
    CHeld held(strLog, GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(held.IsHeld());
    std::thread release([&] {
        Sleep(50);
        held.Release();
    });
    const CString waited = logger.LogError(L"waited for");
    release.join();
    EXPECT_EQ(TestReadFile(strLog), Bytes(first) + Bytes(waited));
    EXPECT_EQ(SizeState::FailureFlag(), 0);
}

TEST_F(SizeWindowsTest, TrimKeepsTheFileItself) {
    // The same file before and after (its file index), with the attributes it had.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = TestLogLines(4000);
    ASSERT_TRUE(TestWriteFile(strLog, old));
    const DWORD dwAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesW(strLog.c_str(), dwAttributes));
    ASSERT_EQ(GetFileAttributesW(strLog.c_str()), dwAttributes);
    BY_HANDLE_FILE_INFORMATION before = {};
    const auto FileIndex = [&](BY_HANDLE_FILE_INFORMATION* pInfo) {
        const HANDLE hFile = CreateFileW(strLog.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        const BOOL bDone =
            hFile != INVALID_HANDLE_VALUE && GetFileInformationByHandle(hFile, pInfo);
        if (hFile != INVALID_HANDLE_VALUE) CloseHandle(hFile);
        return bDone;
    };
    ASSERT_TRUE(FileIndex(&before));

    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
    const CString line = logger.LogError(L"after the trim");
    EXPECT_EQ(TestReadFile(strLog), TestTrimmed(old, 1, 25) + Bytes(line));
    EXPECT_EQ(GetFileAttributesW(strLog.c_str()), dwAttributes);
    BY_HANDLE_FILE_INFORMATION after = {};
    ASSERT_TRUE(FileIndex(&after));
    EXPECT_EQ(after.nFileIndexHigh, before.nFileIndexHigh);
    EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow);
    SetFileAttributesW(strLog.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SizeWindowsTest, LargeLogsAreCutWhereTheirShareEnds) {
    // Lengths and positions are unsigned 32-bit numbers for the logs of this test, on both
    // DLLs. A log of exactly the default limit (1 MiB) is trimmed and one byte less is not;
    // a log of 48 MiB at 99 per cent has a length times percentage beyond 32 bits: its share
    // is still 99 per cent of it, not what a product cut to 32 bits would give (a cut near
    // 6.6 MiB, keeping 41 MiB). Each log is sparse: zero bytes but for a line feed a little
    // after the start of the scan and one at its end.
    struct Case {
        const char* pszName;
        unsigned long long nLength;
        int nLimit;
        int nDelete;
        bool bTrimmed;
    };
    const Case cases[] = {
        {"exactly the default limit", 1u << 20, 1024, 25, true},
        {"one byte under the default limit", (1u << 20) - 1, 1024, 25, false},
        {"length times percentage beyond 32 bits", 48ull << 20, 1024, 99, true},
    };
    // The first check after load also looks at the end of the file; the cases are later
    // checks.
    CLogFile first;
    first.UpdateStaticAttributes(PathStr(L"first.log"), 0, 4, 1024, 25);
    first.LogInfo(L"first");
    int nFile = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring strLog = Path((L"large" + std::to_wstring(++nFile) + L".log").c_str());
        const unsigned long long nShare = c.nLength * c.nDelete / 100;
        const unsigned long long nFeed = nShare - 1 + 10;
        {
            const HANDLE hFile = CreateFileW(strLog.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, NULL);
            ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
            const auto WriteFeedAt = [&](unsigned long long nAt) {
                LARGE_INTEGER at;
                at.QuadPart = static_cast<LONGLONG>(nAt);
                DWORD dwWritten = 0;
                return SetFilePointerEx(hFile, at, NULL, FILE_BEGIN) &&
                       WriteFile(hFile, "\n", 1, &dwWritten, NULL) && dwWritten == 1;
            };
            const bool bWritten = WriteFeedAt(nFeed) && WriteFeedAt(c.nLength - 1);
            CloseHandle(hFile);
            ASSERT_TRUE(bWritten);
        }

        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, c.nLimit, c.nDelete);
        SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        const std::string line = Bytes(logger.LogInfo(L"after the check"));
        EXPECT_EQ(SizeState::FailureFlag(), 0);

        const std::string content = TestReadFile(strLog);
        if (!c.bTrimmed) {
            ASSERT_EQ(content.size(), c.nLength + line.size());
            EXPECT_EQ(content.substr(static_cast<size_t>(c.nLength)), line);
            continue;
        }
        const unsigned long long nCut = nFeed + 1;
        std::string expected = TestNotices(c.nLimit, c.nLength, c.nLength - nCut);
        expected.append(static_cast<size_t>(c.nLength - nCut - 1), '\0');
        expected += "\n" + line;
        EXPECT_EQ(content.size(), expected.size());
        EXPECT_TRUE(content == expected) << "the trimmed log differs";
    }
}

TEST_F(SizeWindowsTest, SeveralProcessesOnOneLog) {
    // Four processes append 2,000 lines each to one log, with and without trimming: each
    // waits out the others' exclusive opens, so no line is torn or lost beyond what a trim
    // drops, and per process the lines in the file form one unbroken run that ends at its
    // last line.
    struct Case {
        const char* pszName;
        int nLimit;
    };
    const Case cases[] = {{"without trimming", 1 << 20}, {"trimmed at 64 KB", 64}};
    const int nProcesses = 4, nLines = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring strLog =
            Path((L"shared-" + std::to_wstring(c.nLimit) + L".log").c_str());
        std::vector<intptr_t> children;
        for (int p = 0; p < nProcesses; ++p) {
            const intptr_t hChild =
                TestStartChild(L"append " + strLog + L" " + std::to_wstring(p) + L" " +
                               std::to_wstring(nLines) + L" " + std::to_wstring(c.nLimit));
            ASSERT_NE(hChild, -1);
            children.push_back(hChild);
        }
        for (intptr_t hChild : children) EXPECT_EQ(TestWaitChild(hChild), 0);

        const std::string content = TestReadFile(strLog);
        const std::regex line(
            R"(\w{3} \d\d \d\d:\d\d:\d\d\.\d{3}\tINFO\t\[P(\d)\] process \1 line (\d{5})\r\n)");
        std::vector<int> next(nProcesses, -1);
        int nTorn = 0, nGaps = 0, nFound = 0;
        const std::vector<std::string> lines = TestSplitLines(content);
        size_t nFirst = content.compare(0, 31, "Automatic log file size control") == 0 ? 3 : 0;
        for (size_t n = nFirst; n < lines.size(); ++n) {
            std::smatch match;
            if (!std::regex_match(lines[n], match, line)) {
                ++nTorn;
                continue;
            }
            const int p = std::stoi(match[1]);
            const int i = std::stoi(match[2]);
            if (next[p] != -1 && i != next[p]) ++nGaps;
            next[p] = i + 1;
            ++nFound;
        }
        EXPECT_EQ(nTorn, 0);
        EXPECT_EQ(nGaps, 0);
        // A process that finished early may have had all its lines trimmed away since.
        for (int p = 0; p < nProcesses; ++p) {
            if (next[p] != -1 || c.nLimit == 1 << 20) {
                EXPECT_EQ(next[p], nLines) << "process " << p;
            }
        }
        if (c.nLimit == 1 << 20) {
            EXPECT_EQ(nFound, nProcesses * nLines);
        }
        std::printf("%s: %d lines in the file, %d torn, %d gaps\n", c.pszName, nFound, nTorn,
                    nGaps);
    }
}

TEST_F(SizeWindowsTest, TerminatedWhileTrimmingLosesNoKeptLine) {
    // A child trims a 2 MiB log over and over and is terminated (TerminateProcess) after a
    // random delay: every line of the kept tail is still in the file, at most one line is
    // cut, and every whole line is one of the old file's, a notice or the child's line.
    const std::wstring strLog = Path(L"test.log");
    const std::wstring strSource = Path(L"source.log");
    const std::string old = TestLogLines(2 * 1024 * 1024);
    const std::string trimmed = TestTrimmed(old, 1024, 25);
    const std::string notices = trimmed.substr(0, trimmed.find("\r\n\r\n") + 4);
    ASSERT_TRUE(TestWriteFile(strSource, old));
    VeskTestFixClock(1766488477, 842);
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(), 0, 4, 1024, 25);
    const std::string childLine = Bytes(logger.LogInfo(L"the child's check"));

    const std::vector<std::string> oldLines = TestSplitLines(old);
    std::set<std::string> known(oldLines.begin(), oldLines.end());
    for (const std::string& line : TestSplitLines(notices)) known.insert(line);
    known.insert(childLine);
    const std::vector<std::string> keptLines = TestSplitLines(trimmed.substr(notices.size()));

    const unsigned nSeed = std::random_device()();
    std::mt19937 random(nSeed);
    std::uniform_int_distribution<int> delay(0, 400);
    int nUntouched = 0, nPartial = 0, nDone = 0, nCutLines = 0;
    for (int nRound = 0; nRound < 25; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound) + ", seed " + std::to_string(nSeed));
        ASSERT_TRUE(TestWriteFile(strLog, old));
        const intptr_t hChild = TestStartChild(L"trim " + strLog + L" " + strSource);
        ASSERT_NE(hChild, -1);
        Sleep(static_cast<DWORD>(100 + delay(random)));
        TerminateProcess(reinterpret_cast<HANDLE>(hChild), 1);
        TestWaitChild(hChild);

        const std::string state = TestReadFile(strLog);
        if (state == old)
            ++nUntouched;
        else if (state == trimmed || state == trimmed + childLine)
            ++nDone;
        else
            ++nPartial;
        ASSERT_EQ(TestCheckKeptLines(state, known, keptLines, &nCutLines), "");
    }
    std::printf("terminated: before a trim %d, during one %d, after one %d; lines cut %d\n",
                nUntouched, nPartial, nDone, nCutLines);
}
