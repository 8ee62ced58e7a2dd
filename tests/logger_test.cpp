// CLogFile: the line layout, prefixes, string resources, routing and the operations.

#include <cwchar>
#include <string>
#include <vector>

#include "support/TestOperations.h"
#include "support/VeskTest.h"

namespace {

using SharedState = TestSharedState;

}  // namespace

// Each test makes real logging calls and compares the returned line, and where routing matters
// also the bytes of the log file or the captured debugger text. A line is a 19-character stamp, a
// tab, the level, a tab, an optional prefix with one space, the message and CRLF. Text after the
// stamp therefore starts at offset 20, after INFO at 25 and after ERROR at 26. Prefix and
// debug-output choice belong to one logger, while the log path, no-logging setting and failure
// flag are shared. Tests that compare the stamp fix the clock first; the others skip those 20
// characters.
class LoggerTest : public VeskTest {};

TEST_F(LoggerTest, WorkedExampleGivesTheExactLine) {
    // Called without arguments, this fixes the clock at the moment shown in the expected stamp,
    // Mar 07 09:15:02.047.
    TestFixClock();
    CLogFile logger(L"Pump");
    const std::wstring strLog = UseLogFile(logger);
    const CString line = logger.LogWarning(L"Pressure %d bar", 3);
    EXPECT_EQ(TestText(line), L"Mar 07 09:15:02.047\tWARN\t[Pump] Pressure 3 bar\r\n");
    EXPECT_EQ(TestReadFile(strLog), "Mar 07 09:15:02.047\tWARN\t[Pump] Pressure 3 bar\r\n");

    // Without a prefix both the brackets and the space after them disappear, so the message
    // directly follows the level's tab.
    CLogFile plain;
    EXPECT_EQ(TestText(plain.LogWarning(L"Pressure %d bar", 3)),
              L"Mar 07 09:15:02.047\tWARN\tPressure 3 bar\r\n");
}

TEST_F(LoggerTest, TimestampPadsMillisecondsAndDays) {
    struct Case {
        int nMonth, nDay, nHour, nMinute, nSecond, nMillis;
        const wchar_t* pszStamp;
    };
    // The cases sit at the edges of the fixed widths: day 5 must become 05, 7 ms must become .007
    // and 70 ms .070. A lost zero would shift every later offset in the line.
    const Case cases[] = {
        {3, 5, 9, 15, 2, 7, L"Mar 05 09:15:02.007\t"},
        {1, 1, 0, 0, 0, 0, L"Jan 01 00:00:00.000\t"},
        {12, 31, 23, 59, 59, 999, L"Dec 31 23:59:59.999\t"},
        {7, 14, 13, 4, 9, 70, L"Jul 14 13:04:09.070\t"},
    };
    CLogFile logger;
    for (const Case& c : cases) {
        TestFixClock(2026, c.nMonth, c.nDay, c.nHour, c.nMinute, c.nSecond, c.nMillis);
        const std::wstring line = TestText(logger.LogInfo(L"x"));
        EXPECT_EQ(line.substr(0, 20), c.pszStamp);
    }
}

TEST_F(LoggerTest, YearsBeyond2038AreShown) {
    // The bound is far above 2147483647, the largest signed 32-bit second count, so a time cut to
    // 32 bits fails here before any line is formatted.
    ASSERT_GT(TestLocalTime(2100, 6, 15, 12, 30, 45), 4102444800LL - 86400);
    TestFixClock(2100, 6, 15, 12, 30, 45, 5);
    CLogFile logger;
    EXPECT_EQ(TestText(logger.LogInfo(L"later")), L"Jun 15 12:30:45.005\tINFO\tlater\r\n");
}

TEST_F(LoggerTest, EveryOperationUsesItsLevel) {
    TestFixClock();
    CLogFile logger;
    const std::vector<TestOperation<CLogFile>> ops = TestLoggerOperations<CLogFile>();
    // Pinning the size keeps the loop from passing on an empty or shortened list, and makes a
    // changed set of operations show up here.
    EXPECT_EQ(ops.size(), 14u);
    for (const TestOperation<CLogFile>& op : ops) {
        SCOPED_TRACE(op.strName);
        EXPECT_EQ(TestText(op.call(logger, 0)), TestOperationLine(op.nLevel, L""));
    }
    // Log takes any level of the table, and a resource format takes any arguments.
    EXPECT_EQ(TestText(logger.Log(3, L"m%d", 1)), TestText(logger.LogInfo(L"m%d", 1)));
    // Level 1 is ERROR, and the resource text takes its two arguments in order, a string and then
    // a number.
    EXPECT_EQ(TestText(logger.Log(1, IDS_TEST_NAMED, L"V7", 80)),
              std::wstring(TEST_STAMP) + L"ERROR\tValve V7 at 80%\r\n");
}

TEST_F(LoggerTest, VirtualOperationsDispatchThroughTheBase) {
    // The override logs at ERROR instead of INFO, so the level name in the line tells which body
    // ran. It passes its arguments on through LogV, because a variadic list cannot be handed
    // directly to another variadic function.
    struct Counting : CLogFile {
        CString LogInfo(const wchar_t* pszFormat, ...) const override {
            va_list args;
            va_start(args, pszFormat);
            CString line = LogV(LOG_ERROR, pszFormat, args);
            va_end(args);
            return line;
        }
    } derived;
    const CLogFile& base = derived;
    // The call goes through a const base reference. Without virtual dispatch, the line would carry
    // INFO and the search would return null.
    EXPECT_NE(wcsstr(base.LogInfo(L"via %s", L"base"), L"\tERROR\tvia base\r\n"), nullptr);
}

TEST_F(LoggerTest, MissingResourceGivesAnEmptyMessage) {
    CLogFile logger(L"P");
    const std::wstring strLog = UseLogFile(logger);
    const std::wstring line = TestText(logger.LogError(IDS_TEST_MISSING, 5));
    // substr(20) throws on a shorter string, so the length has to be established first.
    ASSERT_GE(line.size(), 20u);
    // The prefix keeps its trailing space even when no message follows it.
    EXPECT_EQ(line.substr(20), L"ERROR\t[P] \r\n");
    CLogFile plain;
    EXPECT_EQ(TestText(plain.LogError(IDS_TEST_MISSING)).substr(20), L"ERROR\t\r\n");
    // The plain logger was never given a path, yet its line lands in this file because the path is
    // shared. The prefixed line has "[P] " before its CRLF and cannot match this search.
    EXPECT_NE(TestReadFile(strLog).find("\tERROR\t\r\n"), std::string::npos);
}

TEST_F(LoggerTest, PrefixForms) {
    struct Case {
        const char* pszName;
        void (*apply)(CLogFile&);
        const wchar_t* pszPrefix;
        const wchar_t* pszTail;  // the line after the level name and its tab
    };
    // Empty input depends on the overload: an empty wide string gives "[]", while a null pointer
    // or an empty CString removes the prefix together with its space. The bracket case also shows
    // that a prefix is not used as a format, since its %d comes out unchanged.
    const Case cases[] = {
        {"as constructed", [](CLogFile&) {}, L"[Initial]", L"[Initial] msg\r\n"},
        {"wide text", [](CLogFile& l) { l.UpdateLogPrefix(L"Axis1"); }, L"[Axis1]",
         L"[Axis1] msg\r\n"},
        {"empty wide text", [](CLogFile& l) { l.UpdateLogPrefix(L""); }, L"[]", L"[] msg\r\n"},
        {"null wide text",
         [](CLogFile& l) { l.UpdateLogPrefix(static_cast<const wchar_t*>(NULL)); }, L"",
         L"msg\r\n"},
        {"CString text", [](CLogFile& l) { l.UpdateLogPrefix(CString(L"Pump")); }, L"[Pump]",
         L"[Pump] msg\r\n"},
        {"empty CString", [](CLogFile& l) { l.UpdateLogPrefix(CString()); }, L"", L"msg\r\n"},
        {"brackets kept", [](CLogFile& l) { l.UpdateLogPrefix(L"[x] %d"); }, L"[[x] %d]",
         L"[[x] %d] msg\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CLogFile logger(L"Initial");
        c.apply(logger);
        CString strPrefix;
        logger.GetLogPrefix(strPrefix);
        EXPECT_EQ(TestText(strPrefix), c.pszPrefix);
        EXPECT_EQ(TestText(logger.LogInfo(L"msg")).substr(25), c.pszTail);
    }
    CLogFile empty(L"");
    EXPECT_EQ(TestText(empty.LogInfo(L"msg")).substr(25), L"[] msg\r\n");
    // The zero first argument selects normal output rather than the debugger; the prefix is formed
    // as in the one-argument constructor.
    CLogFile both(0, L"Two");
    EXPECT_EQ(TestText(both.LogInfo(L"msg")).substr(25), L"[Two] msg\r\n");
}

TEST_F(LoggerTest, MessageIsKeptAsItIs) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    const std::wstring line = TestText(logger.LogError(L"two\nlines\tand [brackets]"));
    // Only the end of the line gets CRLF. The newline inside the message stays a lone \n, so one
    // message can span several lines of the file.
    EXPECT_EQ(line.substr(20), L"ERROR\ttwo\nlines\tand [brackets]\r\n");
    EXPECT_NE(TestReadFile(strLog).find("\tERROR\ttwo\nlines\tand [brackets]\r\n"),
              std::string::npos);
}

TEST_F(LoggerTest, LongMessagesAreCutAtTheBuffer) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    const std::wstring big(5000, L'x');
    const std::wstring line = TestText(logger.LogError(L"%s", big.c_str()));
    // Of the 5000 characters 2047 remain, and the CRLF is added after the cut, so even a shortened
    // message ends its line properly.
    EXPECT_EQ(line.substr(20), L"ERROR\t" + std::wstring(2047, L'x') + L"\r\n");
    // A message of exactly 2047 characters is the longest that survives whole, which guards
    // against a limit that is off by one.
    const std::wstring exact(2047, L'y');
    EXPECT_EQ(TestText(logger.LogError(L"%s", exact.c_str())).substr(26), exact + L"\r\n");
    EXPECT_NE(TestReadFile(strLog).find(std::string(2047, 'x') + "\r\n"), std::string::npos);
}

TEST_F(LoggerTest, HugeWidthsAndPrecisionsAreCutAtTheBuffer) {
    // The message holds what the first 2047 characters of the whole text would be: the
    // digits of a float with a precision of a hundred million, a width of a hundred million,
    // and what follows them is never reached.
    struct Case {
        const char* pszName;
        std::wstring (*pfnLog)(const CLogFile&);
        std::wstring strMessage;
    };
    // Each expected message is 2047 characters long: "1." plus 2045 zeros, 2047 spaces, or "abx"
    // plus 2044 spaces. In the last case x is padded to a width of 2100, so the closing c lies
    // past the cut.
    const Case cases[] = {
        {"huge precision",
         [](const CLogFile& l) { return TestText(l.LogError(L"%.*f|end", 100000000, 1.0)); },
         L"1." + std::wstring(2045, L'0')},
        {"huge width",
         [](const CLogFile& l) { return TestText(l.LogError(L"%*d|end", 100000000, 5)); },
         std::wstring(2047, L' ')},
        {"width and text",
         [](const CLogFile& l) { return TestText(l.LogError(L"ab%-*sc", 2100, L"x")); },
         L"abx" + std::wstring(2044, L' ')},
    };
    CLogFile logger;
    UseLogFile(logger);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(c.pfnLog(logger).substr(26), c.strMessage + L"\r\n");
    }
}

TEST_F(LoggerTest, NullFormatAndOddLevels) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    EXPECT_EQ(TestText(logger.LogError(static_cast<const wchar_t*>(NULL))).substr(20),
              L"ERROR\t\r\n");
    // Levels outside the table show their number; the signed level test still holds.
    EXPECT_EQ(TestText(logger.Log(7, L"seven")).substr(20), L"7\tseven\r\n");
    // An unsigned comparison would turn -3 into a huge value and keep this line out of the file.
    EXPECT_EQ(TestText(logger.Log(-3, L"minus")).substr(20), L"-3\tminus\r\n");
    // The line is returned in full even though the threshold of 4 keeps it from being written.
    EXPECT_EQ(TestText(logger.Log(6, L"six")).substr(20), L"6\tsix\r\n");
    const std::string content = TestReadFile(strLog);
    EXPECT_NE(content.find("\t-3\tminus\r\n"), std::string::npos);  // -3 <= 4: written
    EXPECT_EQ(content.find("seven"), std::string::npos);            // 7 > 4: not written
    EXPECT_EQ(content.find("six"), std::string::npos);
}

TEST_F(LoggerTest, DefaultThresholdWritesFunctionButNotDebug) {
    CLogFile logger;
    const std::wstring strLog = UseLogFile(logger);
    const std::wstring debugLine = TestText(logger.LogDebug(L"quiet"));
    EXPECT_EQ(debugLine.substr(20), L"DEBUG\tquiet\r\n");
    logger.LogFunction(L"loud");
    const std::string content = TestReadFile(strLog);
    EXPECT_EQ(content.find("quiet"), std::string::npos);
    EXPECT_NE(content.find("\tFUNC\tloud\r\n"), std::string::npos);
}

TEST_F(LoggerTest, DebugOutputLoggerNeverTouchesTheFile) {
    CLogFile logger;
    CLogFile debugger(1, L"Dbg");
    const std::wstring strLog = Path(L"test.log");
    // No-logging silences the file but not a debug-output logger, as the capture below shows.
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 1, 4, 1024, 25);  // no-logging set
    std::wstring captured;
    {
        DebugOutputCapture capture;
        const CString line = debugger.LogWarning(L"to the debugger %d", 1);
        debugger.LogDebug(L"above the threshold");
        captured = capture.Text();
        // Equality with the warning alone also proves that the debug call added nothing: the level
        // threshold still applies to debugger output.
        EXPECT_EQ(captured, TestText(line));
    }
    EXPECT_FALSE(TestFileExists(strLog));
    EXPECT_EQ(SharedState::PollCount(), CLogFile::LOG_POLL_MESSAGE_RATIO);  // not counted
    logger.UpdateLogFile(CString(strLog.c_str()));
    {
        DebugOutputCapture capture;
        debugger.LogError(L"still the debugger");
        EXPECT_NE(capture.Text().find(L"[Dbg] still the debugger\r\n"), std::wstring::npos);
    }
    EXPECT_FALSE(TestFileExists(strLog));
}

TEST_F(LoggerTest, RoutingTable) {
    struct Case {
        int bDebugOutput;
        int bFailure;
        int bNoLogging;
        bool bToFile;
        bool bToDebugger;
    };
    // Debug output or a set failure flag sends the line to the debugger, whatever no-logging says.
    // Only when both are zero does no-logging decide whether the file is written. The 7 shows that
    // any nonzero value counts as set.
    const Case cases[] = {
        {0, 0, 0, true, false}, {0, 0, 1, false, false}, {1, 0, 0, false, true},
        {1, 0, 1, false, true}, {0, 1, 0, false, true},  {0, 1, 1, false, true},
        {1, 1, 0, false, true}, {7, 0, 0, false, true},
    };
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(nCase);
        // Every case gets its own file name, since a file left by an earlier case would make the
        // existence check meaningless.
        const std::wstring strLog = Path((L"route" + std::to_wstring(nCase++) + L".log").c_str());
        CLogFile logger(c.bDebugOutput, NULL);
        logger.UpdateStaticAttributes(CString(strLog.c_str()), c.bNoLogging, 4, 1024, 25);
        // The flag is set after the shared attributes, so that the setup call cannot change the
        // value under test.
        SharedState::SetFailureFlag(c.bFailure);
        DebugOutputCapture capture;
        const CString line = logger.LogError(L"routed");
        EXPECT_EQ(TestFileExists(strLog), c.bToFile);
        // When nothing reaches the debugger the capture is empty, which never equals the returned
        // line.
        EXPECT_EQ(capture.Text() == TestText(line), c.bToDebugger);
    }
}

TEST_F(LoggerTest, CopiesKeepTheirFieldsAndTheLockLives) {
    CLogFile original(1, L"Orig");
    {
        CLogFile copy(original);
        CString strPrefix;
        copy.GetLogPrefix(strPrefix);
        EXPECT_EQ(TestText(strPrefix), L"[Orig]");
        // Copy construction counts as another attached logger, and the copy's destructor takes the
        // count back to 1.
        EXPECT_EQ(SharedState::Attached(), 2);
        DebugOutputCapture capture;
        copy.LogError(L"copy to debugger");
        EXPECT_NE(capture.Text().find(L"copy to debugger"), std::wstring::npos);
    }
    EXPECT_EQ(SharedState::Attached(), 1);
    CLogFile assigned(L"Other");
    assigned = original;  // copies both fields, changes no count
    // The second count comes from constructing the assigned logger, not from the assignment.
    EXPECT_EQ(SharedState::Attached(), 2);
    CString strPrefix;
    assigned.GetLogPrefix(strPrefix);
    EXPECT_EQ(TestText(strPrefix), L"[Orig]");
    DebugOutputCapture capture;
    // One logger has already been destroyed here, so this call shows that the lock outlives it
    // while others are attached.
    original.LogError(L"original still works");
    // This logger was built for normal output; its line reaches the debugger only because
    // assignment copied that setting along with the prefix.
    assigned.LogError(L"assigned debug output");
    EXPECT_NE(capture.Text().find(L"original still works"), std::wstring::npos);
    EXPECT_NE(capture.Text().find(L"assigned debug output"), std::wstring::npos);
}

TEST_F(LoggerTest, ArraysOfLoggersCanBeBuilt) {
    CLogFile loggers[4];
    // Each element runs the default constructor and is counted separately.
    EXPECT_EQ(SharedState::Attached(), 4);
    EXPECT_EQ(TestText(loggers[2].LogInfo(L"x")).substr(20), L"INFO\tx\r\n");
}
