// The shared settings, the shared lock and the default log file path.

#include <atomic>
#include <thread>

#include "support/VeskTest.h"

namespace {

// Reads the protected shared state that hosts' derived classes may read too.
using SharedState = TestSharedState;

// Reads the application name when called, so a test that swaps the name must compare while the
// swap is still in force or spell the path out itself.
std::wstring DefaultPathFor(const std::wstring& strDir) {
    return strDir + TEST_PATH_SEPARATOR + AfxGetModuleState()->m_lpszCurrentAppName + L".log";
}

}  // namespace

class SettingsTest : public VeskTest {};

TEST_F(SettingsTest, NullCriticalLocksNothing) {
    // Null CCriticals (and copies of them) neither enter nor leave: another thread can
    // take the shared lock meanwhile.
    CLogFile logger;
    // The three objects cover construction, copying and assignment. All are still alive while the
    // other thread runs, so a lock taken by any of them would still be held.
    CCritical none(NULL);
    CCritical copy(none);
    CCritical assigned(NULL);
    assigned = none;
    std::atomic<bool> bEntered{false};
    std::thread other([&] {
        CCritical held(SharedState::Lock());
        bEntered = true;
    });
    // If one of the null objects held the lock, this join would never return: the test would hang
    // rather than fail an expectation.
    other.join();
    EXPECT_TRUE(bEntered);
}

TEST_F(SettingsTest, CriticalHoldsTheLockForItsScope) {
    CLogFile logger;
    std::atomic<int> nStage{0};
    // Declared outside the block so that it outlives the lock holder and can be joined after the
    // release.
    std::thread other;
    {
        // The block ends the lock's scope before the join. Joining inside it would deadlock, since
        // the other thread cannot finish until this one lets go.
        CCritical held(SharedState::Lock());
        other = std::thread([&] {
            nStage = 1;
            CCritical mine(SharedState::Lock());
            nStage = 2;
        });
        while (nStage.load() == 0) std::this_thread::yield();
        // The other thread is blocked behind us; give it time to prove it.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        // Stage 1 means the thread has started but its CCritical constructor has not returned.
        // Stage 2 can only follow once the block above releases the lock.
        EXPECT_EQ(nStage.load(), 1);
    }
    other.join();
    EXPECT_EQ(nStage.load(), 2);
}

TEST_F(SettingsTest, LockHolderCanConstructLoggersAndLog) {
    CLogFile first;
    UseLogFile(first);
    // Held by this thread through the construction and the logging call below, both of which would
    // block forever if the lock were not re-entrant for its owner.
    CCritical held(SharedState::Lock());
    CLogFile second(L"Nested");  // takes the lock again without blocking
    const CString line = second.LogInfo(L"inside");
    EXPECT_NE(wcsstr(line, L"[Nested] inside"), nullptr);
    EXPECT_EQ(SharedState::Attached(), 2);
}

TEST_F(SettingsTest, FirstLoggerSetsDefaultsAndTheTempPath) {
    // Must come before the logger is constructed, because the first logger works out the default
    // path from the environment at that moment.
    TestSetEnv(L"Temp", m_strDir.c_str());
    CLogFile logger;
    CString strFile;
    // None of the expected values is -1, so each expectation also proves that the getter wrote its
    // output.
    int bNoLogging = -1, nFilter = -1, nLimit = -1, nDelete = -1;
    logger.GetStaticAttributes(strFile, bNoLogging, nFilter, nLimit, nDelete);
    EXPECT_EQ(std::wstring(strFile), DefaultPathFor(m_strDir));
    EXPECT_EQ(bNoLogging, 0);
    EXPECT_EQ(nFilter, 4);
    EXPECT_EQ(nLimit, 1024);
    EXPECT_EQ(nDelete, 25);
    EXPECT_EQ(SharedState::PollCount(), CLogFile::LOG_POLL_MESSAGE_RATIO);
    EXPECT_EQ(CLogFile::LOG_POLL_MESSAGE_RATIO, 25);

    // The default file really is where lines go.
    logger.LogError(L"to the default file");
    EXPECT_NE(TestReadFile(DefaultPathFor(m_strDir)).find("to the default file\r\n"),
              std::string::npos);
}

TEST_F(SettingsTest, TempIsFoundWhateverTheCaseOfItsName) {
    for (const wchar_t* pszName : {L"TEMP", L"temp", L"Temp", L"tEmP"}) {
        SCOPED_TRACE(TestUtf8(pszName));
        // Where variable names are case-sensitive these are separate variables, so the spelling
        // left by the previous round must go. Clearing comes before setting, because where case is
        // ignored it would remove the new value too. L"tEmP" is not cleared, but it is last in the
        // list.
        TestSetEnv(L"TEMP", NULL);
        TestSetEnv(L"temp", NULL);
        TestSetEnv(L"Temp", NULL);
        TestSetEnv(pszName, m_strDir.c_str());
        CLogFile logger;  // the only logger: the path is set anew each time
        CString strFile;
        logger.GetLogFile(strFile);
        EXPECT_EQ(std::wstring(strFile), DefaultPathFor(m_strDir));
    }
}

TEST_F(SettingsTest, HostSetApplicationNameNamesTheDefaultFile) {
    TestSetEnv(L"Temp", m_strDir.c_str());
    AFX_MODULE_STATE* pState = AfxGetModuleState();
    const wchar_t* pszOld = pState->m_lpszCurrentAppName;
    pState->m_lpszCurrentAppName = L"Recorder";
    CLogFile logger;
    CString strFile;
    logger.GetLogFile(strFile);
    // Put back before the expectation, as the module state outlives this test. That is why the
    // expected path is spelled out below: DefaultPathFor would now use the restored name.
    pState->m_lpszCurrentAppName = pszOld;
    EXPECT_EQ(std::wstring(strFile), m_strDir + TEST_PATH_SEPARATOR + L"Recorder.log");
}

TEST_F(SettingsTest, SecondLoggerLeavesThePathAlone) {
    TestSetEnv(L"Temp", m_strDir.c_str());
    CLogFile first;
    const std::wstring strSet = UseLogFile(first, L"chosen.log");
    CLogFile second;
    // A copy-constructed logger counts as attached like any other, which makes three below.
    CLogFile third(second);
    CString strFile;
    third.GetLogFile(strFile);
    EXPECT_EQ(std::wstring(strFile), strSet);
    EXPECT_EQ(SharedState::Attached(), 3);
}

TEST_F(SettingsTest, LastLoggerGoneResetsOnlyThePath) {
    TestSetEnv(L"Temp", m_strDir.c_str());
    {
        CLogFile logger;
        // Every value differs from its default (0, 4, 1024, 25), so a reset of any of them would
        // show up below.
        logger.UpdateStaticAttributes(PathStr(L"chosen.log"), 1, 2, 77, 33);
    }
    EXPECT_EQ(SharedState::Attached(), 0);
    CLogFile again;
    CString strFile;
    int bNoLogging, nFilter, nLimit, nDelete;
    again.GetStaticAttributes(strFile, bNoLogging, nFilter, nLimit, nDelete);
    EXPECT_EQ(std::wstring(strFile), DefaultPathFor(m_strDir));
    EXPECT_EQ(bNoLogging, 1);
    EXPECT_EQ(nFilter, 2);
    EXPECT_EQ(nLimit, 77);
    EXPECT_EQ(nDelete, 33);
}

TEST_F(SettingsTest, StoresValuesWithoutRangeTests) {
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(L""), -5, -100, -1, 1000);
    // Starts non-empty, so that finding it empty proves the stored empty path was copied out.
    CString strFile(L"x");
    int bNoLogging, nFilter, nLimit, nDelete;
    logger.GetStaticAttributes(strFile, bNoLogging, nFilter, nLimit, nDelete);
    EXPECT_TRUE(strFile.IsEmpty());
    EXPECT_EQ(bNoLogging, -5);
    EXPECT_EQ(nFilter, -100);
    EXPECT_EQ(nLimit, -1);
    EXPECT_EQ(nDelete, 1000);
}

TEST_F(SettingsTest, NoLoggingStopsTheFileUntilUpdateLogFile) {
    CLogFile logger;
    const std::wstring strLog = Path(L"test.log");
    // A threshold of 4 lets error lines through, so the no-logging value 1 is all that stops the
    // line.
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 1, 4, 1024, 25);
    logger.LogError(L"dropped");
    EXPECT_FALSE(TestFileExists(strLog));

    // The path is the same as before; what changes is that the call also sets no-logging back to
    // 0.
    logger.UpdateLogFile(CString(strLog.c_str()));
    logger.LogError(L"written");
    const std::string content = TestReadFile(strLog);
    EXPECT_EQ(content.find("dropped"), std::string::npos);
    EXPECT_NE(content.find("written"), std::string::npos);
    CString strFile;
    int bNoLogging, nFilter, nLimit, nDelete;
    logger.GetStaticAttributes(strFile, bNoLogging, nFilter, nLimit, nDelete);
    EXPECT_EQ(bNoLogging, 0);
}

TEST_F(SettingsTest, SettersClearTheFailureFlagButRebuildingLoggersDoesNot) {
    {
        CLogFile logger;
        UseLogFile(logger);
        SharedState::SetFailureFlag(1);
    }
    CLogFile again;
    EXPECT_EQ(SharedState::FailureFlag(), 1);  // survives the last logger

    again.UpdateLogFile(PathStr(L"a.log"));
    EXPECT_EQ(SharedState::FailureFlag(), 0);

    // Raised again so that the second setter is tested on its own, not on the flag the first one
    // cleared.
    SharedState::SetFailureFlag(1);
    again.UpdateStaticAttributes(PathStr(L"b.log"), 0, 4, 1024, 25);
    EXPECT_EQ(SharedState::FailureFlag(), 0);
    again.LogError(L"file output resumed");
    EXPECT_NE(TestReadFile(Path(L"b.log")).find("file output resumed"), std::string::npos);
}

TEST_F(SettingsTest, EmptyPathWritesNoFileButLinesAreReturned) {
    // Puts the default file inside the test directory, where a fallback from the empty path to the
    // default would be noticed.
    TestSetEnv(L"Temp", m_strDir.c_str());
    CLogFile logger;
    logger.UpdateLogFile(CString());
    const CString line = logger.LogCritical(L"nowhere");
    EXPECT_NE(wcsstr(line, L"\tCRIT\tnowhere\r\n"), nullptr);
    EXPECT_FALSE(TestFileExists(DefaultPathFor(m_strDir)));
}

struct ThresholdCase {
    // The highest level written: 3 writes levels 0 to 3, and a negative value writes none.
    int nFilter;
    const char* pszWritten;  // one character per level 0..5: 'y' written, '-' not
};

class ThresholdTest : public VeskTest, public ::testing::WithParamInterface<ThresholdCase> {};

// The comparison must be signed: taken as unsigned, -1 would be the largest value and let every
// level through. The returned line is checked for each level, written or not.
TEST_P(ThresholdTest, SignedLevelTestDecidesOutputNotTheReturnedLine) {
    const ThresholdCase& c = GetParam();
    CLogFile logger;
    const std::wstring strLog = Path(L"test.log");
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, c.nFilter, 1024, 25);
    for (int nLevel = 0; nLevel <= 5; ++nLevel) {
        const CString line = logger.Log(nLevel, L"level %d", nLevel);
        CString strExpected;
        strExpected.Format(L"\t%s\tlevel %d\r\n", CLogFile::LOG_LEVEL_MESSAGES[nLevel], nLevel);
        EXPECT_NE(wcsstr(line, strExpected), nullptr) << TestUtf8(std::wstring(line));
    }
    const std::string content = TestReadFile(strLog);
    for (int nLevel = 0; nLevel <= 5; ++nLevel) {
        const bool bWritten =
            content.find("level " + std::to_string(nLevel) + "\r\n") != std::string::npos;
        EXPECT_EQ(bWritten, c.pszWritten[nLevel] == 'y') << "level " << nLevel;
    }
}

// The smallest int is written as a subtraction because the literal 2147483648 does not fit in an
// int.
INSTANTIATE_TEST_SUITE_P(Thresholds, ThresholdTest,
                         ::testing::Values(ThresholdCase{-1, "------"},
                                           ThresholdCase{-2147483647 - 1, "------"},
                                           ThresholdCase{0, "y-----"}, ThresholdCase{3, "yyyy--"},
                                           ThresholdCase{4, "yyyyy-"}, ThresholdCase{5, "yyyyyy"},
                                           ThresholdCase{2147483647, "yyyyyy"}),
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) {
                             const int n = info.param.nFilter;
                             // Test names may not contain a minus sign, hence the word. Negating
                             // the smallest int would overflow, so 1 is added first and given back
                             // as unsigned: -2147483648 becomes -2147483647, then 2147483647, then
                             // 2147483648.
                             return (n < 0 ? "minus" : "") +
                                    std::to_string(n < 0 ? -(n + 1) + 1u : n);
                         });
