// The size control of the log file: when the appender checks, where the cut falls, the
// notice lines, settings out of the sensible range, and a trim that makes no other file.

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "support/VeskTest.h"

namespace {

// Reads and writes the protected shared state, as a host's derived class may.
using SizeState = TestSharedState;

// nLength bytes of text without line feeds, except at the positions given.
std::string Content(size_t nLength, const std::vector<size_t>& lineFeeds) {
    std::string content(nLength, 'x');
    for (size_t i = 0; i < nLength; ++i) content[i] = static_cast<char>('a' + i % 26);
    for (size_t n : lineFeeds) content[n] = '\n';
    return content;
}

std::string Bytes(const CString& strLine) { return TestUtf8(std::wstring(strLine)); }

}  // namespace

class SizeTest : public VeskTest {
protected:
    // Sets the log file and the size settings, makes the next line run a check, and logs
    // that line. Returns the line.
    CString CheckAndLog(CLogFile& logger, const std::wstring& strLog, int nLimit, int nDelete,
                        const wchar_t* pszMessage = L"the line that checks") {
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, nLimit, nDelete);
        SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        return logger.LogInfo(L"%s", pszMessage);
    }
};

TEST_F(SizeTest, NoticeTexts) {
    EXPECT_STREQ(CLogFile::LOG_DELETE_MESSAGE_1,
                 L"Automatic log file size control keeps log size below [%d] KBytes\r\n");
    EXPECT_STREQ(CLogFile::LOG_DELETE_MESSAGE_2,
                 L"Log info was reduced from [%d] KBytes to [%d] KBytes\r\n\r\n");
}

TEST_F(SizeTest, NoticesInTheFileByteForByte) {
    // 8292 bytes against a limit of 7 KB, 25 per cent: the scan starts at 2072 and finds
    // the line feed at 2100, so 6191 bytes (6 KB) are kept of 8292 (8 KB).
    const std::wstring strLog = Path(L"test.log");
    const std::string old = Content(8292, {1000, 2100, 5000});
    ASSERT_TRUE(TestWriteFile(strLog, old));
    CLogFile logger;
    const CString line = CheckAndLog(logger, strLog, 7, 25);
    // The old content does not end in a line feed: the first line after load starts with
    // CR LF, so that it stands on a line of its own.
    EXPECT_EQ(TestReadFile(strLog),
              "Automatic log file size control keeps log size below [7] KBytes\r\n"
              "Log info was reduced from [8] KBytes to [6] KBytes\r\n"
              "\r\n" +
                  old.substr(2101) + "\r\n" + Bytes(line));
}

TEST_F(SizeTest, WorkedExample) {
    // Limit 0, 25 per cent, 600 bytes: the scan starts at byte 149, the first line feed at
    // or after it is byte 180 (one at 148 lies before it), so bytes 181 to 599 are kept.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = Content(600, {60, 148, 180, 300, 599});
    ASSERT_TRUE(TestWriteFile(strLog, old));
    CLogFile logger;
    const CString line = CheckAndLog(logger, strLog, 0, 25);
    EXPECT_EQ(TestReadFile(strLog),
              "Automatic log file size control keeps log size below [0] KBytes\r\n"
              "Log info was reduced from [0] KBytes to [0] KBytes\r\n"
              "\r\n" +
                  old.substr(181, 419) + Bytes(line));
}

TEST_F(SizeTest, WhereTheCutFalls) {
    // nCut is the first byte kept, or -1 when the file is left as it is (the line is
    // appended either way). 1024 bytes at 25 per cent: the scan starts at byte 255.
    struct Case {
        const char* pszName;
        size_t nLength;
        std::vector<size_t> lineFeeds;
        int nLimit;
        int nDelete;
        long long nCut;
    };
    const Case cases[] = {
        {"exactly the limit is trimmed", 1024, {300}, 1, 25, 301},
        {"one byte under the limit is not", 1023, {300}, 1, 25, -1},
        {"two KB limit, exactly reached", 2048, {700}, 2, 25, 701},
        {"two KB limit, one byte short", 2047, {700}, 2, 25, -1},
        {"percentage 0 never trims", 4096, {300}, 1, 0, -1},
        {"line feed just before the cut", 1024, {255, 600}, 1, 25, 256},
        {"line feed just before the scan start", 1024, {254, 600}, 1, 25, 601},
        {"last byte of the first block", 1024, {304}, 1, 25, 305},
        {"first byte of the second block", 1024, {305}, 1, 25, 306},
        {"no line feed after the scan start", 1024, {100, 200}, 1, 25, 1024},
        {"line feed as the last byte", 1024, {100, 1023}, 1, 25, 1024},
        {"100 per cent", 1024, {100, 500}, 1, 100, 1024},
        {"100 per cent, last byte a line feed", 1024, {500, 1023}, 1, 100, 1024},
        {"1 per cent", 1024, {8, 12}, 1, 1, 13},
        // Settings outside the sensible range.
        {"over 100 per cent counts as 100", 1024, {100, 500}, 1, 150, 1024},
        {"a negative percentage never trims", 4096, {300}, 1, -25, -1},
        {"a negative limit never trims", 4096, {300}, -1, 25, -1},
        {"a limit of 4 GiB is not reached", 4096, {300}, 4194304, 25, -1},
        {"a limit beyond 4 GiB is not reached", 4096, {300}, 4194305, 25, -1},
        {"a share of no byte keeps everything", 3, {1}, 0, 25, 0},
        {"an empty file at limit 0 gets the notices", 0, {}, 0, 25, 0},
    };
    // The first check after load also looks at the end of the file (see the torn last line
    // below); the cases are later checks.
    CLogFile first;
    CheckAndLog(first, Path(L"first.log"), 1024, 25);
    int nFile = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring strLog = Path((L"case" + std::to_wstring(++nFile) + L".log").c_str());
        const std::string old = Content(c.nLength, c.lineFeeds);
        ASSERT_TRUE(TestWriteFile(strLog, old));
        CLogFile logger;
        const CString line = CheckAndLog(logger, strLog, c.nLimit, c.nDelete);
        if (c.nCut < 0) {
            EXPECT_EQ(TestReadFile(strLog), old + Bytes(line));
        } else {
            const size_t nCut = static_cast<size_t>(c.nCut);
            EXPECT_EQ(TestReadFile(strLog), TestNotices(c.nLimit, c.nLength, c.nLength - nCut) +
                                                old.substr(nCut) + Bytes(line));
        }
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_EQ(SizeState::PollCount(), 0);
    }
}

TEST_F(SizeTest, ChecksOnTheFirstLineAndEveryTwentySixth) {
    // With limit 0 every check trims, and at 100 per cent it keeps nothing: after a check
    // the file holds the notices and the line that ran it.
    const std::wstring strLog = Path(L"test.log");
    ASSERT_TRUE(TestWriteFile(strLog, "from before\r\n"));
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 0, 100);
    ASSERT_EQ(SizeState::PollCount(), CLogFile::LOG_POLL_MESSAGE_RATIO);  // as at load

    std::string expected;
    for (int n = 1; n <= 27; ++n) {
        SCOPED_TRACE(n);
        const std::string before = TestReadFile(strLog);
        const std::string line = Bytes(logger.LogInfo(L"line %d", n));
        if (n == 1 || n == 27) {
            expected = TestNotices(0, before.size(), 0) + line;
            EXPECT_EQ(SizeState::PollCount(), 0);
        } else {
            expected += line;
            EXPECT_EQ(SizeState::PollCount(), n - 1);
        }
        EXPECT_EQ(TestReadFile(strLog), expected);
    }
}

TEST_F(SizeTest, OneCountForAllLoggers) {
    const std::wstring strLog = Path(L"test.log");
    CLogFile first(L"First");
    CLogFile second(L"Second");
    first.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 0, 100);
    SizeState::SetPollCount(0);
    for (int n = 1; n <= 25; ++n) (n % 2 ? first : second).LogInfo(L"line %d", n);
    EXPECT_EQ(SizeState::PollCount(), 25);
    const std::string before = TestReadFile(strLog);
    const CString line = second.LogInfo(L"the 26th");
    EXPECT_EQ(SizeState::PollCount(), 0);
    EXPECT_EQ(TestReadFile(strLog), TestNotices(0, before.size(), 0) + Bytes(line));
}

TEST_F(SizeTest, WhatTheCountCounts) {
    // Lines that the appender refuses (no-logging, empty path, the debugger output) are not
    // counted; a line lost because the file cannot be opened is. The comparison is signed.
    const std::wstring strLog = Path(L"test.log");
    const std::wstring strLost =
        m_strDir + TEST_PATH_SEPARATOR + L"no-such-dir" + TEST_PATH_SEPARATOR + L"test.log";
    CLogFile logger;
    CLogFile debugger(TRUE, L"Debug");
    DebugOutputCapture capture;

    logger.UpdateStaticAttributes(CString(strLog.c_str()), 1, 4, 1024, 25);
    SizeState::SetPollCount(3);
    logger.LogError(L"no-logging");
    EXPECT_EQ(SizeState::PollCount(), 3);
    logger.UpdateLogFile(CString());
    logger.LogError(L"empty path");
    EXPECT_EQ(SizeState::PollCount(), 3);
    logger.UpdateLogFile(CString(strLog.c_str()));
    debugger.LogError(L"to the debugger");
    EXPECT_EQ(SizeState::PollCount(), 3);
    logger.LogDebug(L"below the threshold");
    EXPECT_EQ(SizeState::PollCount(), 3);

    logger.UpdateLogFile(CString(strLost.c_str()));
    logger.LogError(L"lost");
    logger.LogError(L"lost");
    EXPECT_EQ(SizeState::PollCount(), 5);

    SizeState::SetPollCount(-30);
    logger.UpdateLogFile(CString(strLog.c_str()));
    for (int n = 0; n < 40; ++n) logger.LogError(L"counting up");
    EXPECT_EQ(SizeState::PollCount(), 10);  // -30 + 40 = 10: never above 25, no reset
    EXPECT_EQ(SizeState::FailureFlag(), 0);
}

TEST_F(SizeTest, TrimsMakeNoOtherFile) {
    // The log is trimmed where it lies: after many trims its directory holds the log alone,
    // and a file beside it that carries the log's name with a suffix is left as it was.
    const std::wstring strLog = Path(L"test.log");
    ASSERT_TRUE(TestWriteFile(strLog + L".trim", "another program's file"));
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
    for (int n = 0; n < 500; ++n) logger.LogInfo(L"line %d of many", n);
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_strDir))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"test.log", L"test.log.trim"}));
    EXPECT_EQ(TestReadFile(strLog + L".trim"), "another program's file");
    EXPECT_EQ(TestReadFile(strLog).find("Automatic log file size control"), 0u);
}

TEST_F(SizeTest, RepeatedTrimsKeepTheFileBelowTheLimit) {
    // Many lines against a limit of 4 KB: the file never grows past the limit by more than
    // the lines between two checks, and every trim leaves whole lines behind its notices.
    const std::wstring strLog = Path(L"test.log");
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 4, 25);
    size_t nLongest = 0;
    for (int n = 0; n < 2000; ++n) {
        const CString line = logger.LogInfo(L"line %d of many", n);
        nLongest = std::max(nLongest, static_cast<size_t>(line.GetLength()));
        ASSERT_LE(TestReadFile(strLog).size(), 4096 + 26 * nLongest);
    }
    const std::string content = TestReadFile(strLog);
    ASSERT_EQ(content.find("Automatic log file size control keeps log size below [4] KBytes\r\n"
                           "Log info was reduced from ["),
              0u);
    const size_t nBody = content.find("\r\n\r\n") + 4;
    // The kept tail starts at the start of a line.
    EXPECT_EQ(content.compare(nBody + 19, 6, "\tINFO\t"), 0);
}
