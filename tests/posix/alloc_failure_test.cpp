// Allocation failure, point by point: a replaced global operator new fails the Nth
// allocation of a call, for N = 1, 2, ... until the call completes. Each failure must reach
// the caller as std::bad_alloc, and afterwards no lock is held, the counts of loggers and the
// component flags are as they were (or as the whole call left them), and the next call
// works. The address-sanitizer leg of the suite checks that nothing leaks on any path.
//
// Native only: the program's operator new replaces the one the shared library calls, which
// a Windows DLL with its own runtime does not share.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "FnLog.h"
#include "support/VeskTest.h"
#include "support/posix/FailingAllocator.h"

namespace {

// Reads the protected shared state, as a host's derived class may.
struct CState : CLogFileExt {
    static int Attached() { return m_nAttached; }
    static int AttachedExt() { return m_nAttachedExt; }
    static int FailureFlag() { return m_bFileExceptionThrown; }
    static void ClearFailureFlag() { m_bFileExceptionThrown = 0; }
    static void SetPollCount(int n) { m_nLogPollMax = n; }
    static std::string Flags() {
        std::string flags;
        for (int i = 0; i < 100; ++i) flags += m_abLogComponentFilter[i] ? '1' : '0';
        return flags;
    }
    static CRITICAL_SECTION* SharedLock() { return &m_csLogFileLock; }
    static CRITICAL_SECTION* ComponentLock() { return &m_csLogFileExtLock; }
};

// Runs call with the Nth allocation failing, N = 1, 2, ... until it completes; after each
// run, check() looks at the state. Returns the number of failure points tried. With
// bMayDrop a failure may end without an exception: a tracer's destructor drops the failure
// of its exit line, as a destructor must.
int FailEachAllocation(const std::function<void()>& call, const std::function<void()>& check,
                       bool bMayDrop = false) {
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        bool bThrew = false;
        TestAllocator::Arm(n);
        try {
            call();
        } catch (const std::bad_alloc&) {
            bThrew = true;
        }
        const bool bArmedStill = TestAllocator::Disarm();
        EXPECT_TRUE(TestAllocator::IsFree(CState::SharedLock())) << "the shared lock is still held";
        EXPECT_TRUE(TestAllocator::IsFree(CState::ComponentLock()))
            << "the component lock is still held";
        check();
        if (::testing::Test::HasFatalFailure()) return static_cast<int>(n);
        // The call completed without reaching the Nth allocation: every point was tried.
        if (bArmedStill) {
            EXPECT_FALSE(bThrew);
            return static_cast<int>(n - 1);
        }
        if (!bMayDrop) {
            EXPECT_TRUE(bThrew) << "an allocation failed and the call did not report it";
        }
    }
}

}  // namespace

class AllocFailureTest : public VeskTest {
protected:
    void Report(const char* pszKind, int nPoints) {
        std::printf("%-24s %d allocation failure points\n", pszKind, nPoints);
    }
};

TEST_F(AllocFailureTest, LoggingCalls) {
    CLogFile logger(L"Pump");
    const std::wstring strLog = UseLogFile(logger);
    CLogFileExt component(L"Axis", 7, L"Motor");
    CLogFileExt::SwitchExtLoggingOn();
    component.SetLoggingFilter(CString(L"7"));
    const int nAttached = CState::Attached();
    const int nAttachedExt = CState::AttachedExt();
    const std::string flags = CState::Flags();
    const auto check = [&] {
        EXPECT_EQ(CState::Attached(), nAttached);
        EXPECT_EQ(CState::AttachedExt(), nAttachedExt);
        EXPECT_EQ(CState::Flags(), flags);
        EXPECT_EQ(CState::FailureFlag(), 0);
        // The next call works.
        EXPECT_NE(std::wstring(logger.LogWarning(L"next %d", 1)).find(L"next 1"),
                  std::wstring::npos);
    };
    const std::wstring strLong(3000, L'z');
    struct Kind {
        const char* pszName;
        std::function<void()> call;
        bool bMayDrop;
    };
    const Kind kinds[] = {
        {"output call", [&] { logger.LogWarning(L"Pressure %d bar", 3); }, false},
        {"filtered call", [&] { logger.LogDebug(L"Pressure %d bar", 3); }, false},
        {"long line", [&] { logger.LogInfo(L"%s %S", strLong.c_str(), "narrow"); }, false},
        {"resource form", [&] { logger.LogInfo(static_cast<UINT>(IDS_TEST_PRESSURE), 3); }, false},
        {"component call", [&] { component.LogInfo(L"Axis at %d", 5); }, false},
        {"component given", [&] { component.LogInfo(7, L"Axis at %d", 5); }, false},
        {"tracer", [&] { CFnLog trace(L"CPump::Start", logger); }, true},
        {"component tracer",
         [&] {
             int nComponent = 7;
             CFnLogExt trace(L"CAxis::Move", component, nComponent);
         },
         true},
        {"trim",
         [&] {
             logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
             TestWriteFile(strLog,
                           std::string(3000, 'x') + "\r\n" + std::string(2000, 'y') + "\r\n");
             CState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
             logger.LogError(L"runs the trim");
         },
         false},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.pszName);
        Report(kind.pszName, FailEachAllocation(kind.call, check, kind.bMayDrop));
        ASSERT_FALSE(HasFatalFailure());
    }
}

TEST_F(AllocFailureTest, FailureReport) {
    // A full disk: the report builds the failure message and writes the registry and the
    // event; the flag is cleared again for every run.
    AfxGetModuleState()->m_lpszCurrentAppName = L"Recorder";
    CLogFile logger;
    logger.UpdateLogFile(CString(L"/dev/full"));
    const int nAttached = CState::Attached();
    const int nPoints = FailEachAllocation(
        [&] {
            logger.UpdateLogFile(CString(L"/dev/full"));
            logger.LogError(L"does not fit");
        },
        [&] { EXPECT_EQ(CState::Attached(), nAttached); });
    Report("failure report", nPoints);
    EXPECT_EQ(CState::FailureFlag(), 1);
}

TEST_F(AllocFailureTest, FilterText) {
    // A text that fails part-way leaves every flag as it was before it; one that completes
    // sets exactly what it says.
    CLogFileExt logger(L"Filter", 3, NULL);
    logger.SetLoggingFilter(CString(L"10-20"));
    const std::string before = CState::Flags();
    std::string after(100, '0');
    for (int i = 10; i <= 20; ++i) after[static_cast<size_t>(i)] = '1';
    for (int i : {0, 1, 4, 5, 6, 30, 31, 32}) after[static_cast<size_t>(i)] = '1';  // "abc" is 0
    for (int i : {9, 12}) after[static_cast<size_t>(i)] = '0';
    bool bDone = false;
    const int nPoints = FailEachAllocation(
        [&] {
            logger.SetLoggingFilter(CString(L"1,4-6,-9,-12,30-32,abc,200"));
            bDone = true;
        },
        [&] {
            const std::string now = CState::Flags();
            EXPECT_EQ(now, bDone ? after : before);
        });
    Report("filter text", nPoints);
    EXPECT_TRUE(bDone);
}

TEST_F(AllocFailureTest, Construction) {
    // A logger whose construction fails leaves the counts of loggers and the names table as
    // they were, so the first logger made afterwards still sets the default log file.
    const auto check = [&] {
        EXPECT_EQ(CState::Attached(), 0);
        EXPECT_EQ(CState::AttachedExt(), 0);
    };
    struct Kind {
        const char* pszName;
        std::function<void()> call;
    };
    const Kind kinds[] = {
        {"CLogFile", [] { CLogFile logger(L"Pump"); }},
        {"debug-output CLogFile", [] { CLogFile logger(TRUE, L"Trace"); }},
        {"CLogFileExt", [] { CLogFileExt logger(L"Axis", 7, L"Motor"); }},
        {"copies",
         [] {
             CLogFileExt logger(L"Axis", 8, L"Motor");
             CLogFileExt copy(logger);
             CLogFile base(logger);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.pszName);
        Report(kind.pszName, FailEachAllocation(kind.call, check));
    }
    TestSetEnv(L"Temp", m_strDir.c_str());
    CLogFile logger;
    CString strPath;
    logger.GetLogFile(strPath);
    EXPECT_EQ(std::wstring(strPath).find(m_strDir), 0u);
}
