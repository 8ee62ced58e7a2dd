// The writer's role always comes back: a file failure at each point of the writer's path,
// crossed with the failure of each allocation after it; logging calls made on the writer's
// own thread (a new-handler, a host's operator new); the log free for the host once a call
// has returned; and a size check on a log that does not exist yet.
//
// Every case is watched: a call that does not return in time ends the program with the
// case's name, since a hung call cannot be undone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/posix/FailingAllocator.h"
#else
#include "platform/win32/WinApi.h"
#endif
#include "platform/hooks/TestHooks.h"
#include "support/TestLogContent.h"
#include "support/VeskTest.h"

namespace {

// The allocations that a case fails: natively the program's own operator new, which the
// library's allocations reach too, counting those of the thread that met the fault. On
// Windows the cases run without a failed allocation: the std::bad_alloc of a call would have
// to pass from the DLL into this program, and each of the two carries its own runtime's
// unwinder (mingw's DWARF exceptions, linked statically), which cannot unwind the other's
// frames: the program ends instead. Hosts built with a shared runtime get it.
#if defined(_WIN32)
const long MAX_ALLOCATIONS_AFTER = 0;
void ArmAllocationHere(long n) { VeskTestArmAllocation(n); }
void DisarmAllocationHere() {}
bool AllocationFired() { return VeskTestAllocationFired(); }
void DisarmAllocation() { VeskTestDisarmAllocation(); }
const int WATCH_SECONDS = 120;
#else
const long MAX_ALLOCATIONS_AFTER = 200;
void ArmAllocationHere(long n) { TestAllocator::ArmOnThisThread(n); }
void DisarmAllocationHere() { TestAllocator::DisarmIfThisThread(); }
bool AllocationFired() { return TestAllocator::Fired(); }
void DisarmAllocation() { TestAllocator::Disarm(); }
const int WATCH_SECONDS = 30;
#endif

// Ends the program when the watched stretch takes longer than WATCH_SECONDS: a call hangs.
class CWatchdog {
public:
    explicit CWatchdog(std::string strWhat) : m_strWhat(std::move(strWhat)) {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_done.wait_for(guard, std::chrono::seconds(WATCH_SECONDS), [this] { return m_bDone; })) {
                std::fprintf(stderr, "HANG: %s did not return within %d s\n", m_strWhat.c_str(),
                             WATCH_SECONDS);
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~CWatchdog() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDone = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::string m_strWhat;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};

// The allocation a case fails, counted from the fault (0: none); armed at the first fault only.
std::atomic<long> g_nAllocationAfterFault{0};
std::atomic<bool> g_bArmedForCase{false};

void ArmAfterFault() {
    const long n = g_nAllocationAfterFault.load();
    if (n > 0 && !g_bArmedForCase.exchange(true)) ArmAllocationHere(n);
}

struct CFaultPoint {
    const char* pszName;
    VESK_FILE_OPERATION nOperation;
    int nCount;        // calls that fail; 0: every call (a full disk)
    bool bMayLose;     // the fault may lose lines silently (a log that cannot be opened)
};

const CFaultPoint FAULT_POINTS[] = {
    {"open", VESK_FILE_OPEN, 1, true},
    {"write", VESK_FILE_APPEND, 0, false},
    {"seek of a size check", VESK_FILE_SEEK, 1, false},
    {"trim", VESK_FILE_WRITE, 1, false},
    {"close", VESK_FILE_CLOSE, 1, false},
};

const int CASE_THREADS = 3;

// How many times text occurs in content.
int Occurrences(const std::string& content, const std::string& text) {
    int n = 0;
    for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
        ++n;
    return n;
}

}  // namespace

class AppenderFaultTest : public VeskTest {
protected:
    void TearDown() override {
        VeskTestClearFileFaults();
        DisarmAllocation();
        VeskTest::TearDown();
    }

    // One case: three threads' lines wait together for the held log (over its limit, the
    // first of them with the size check), then the fault is armed and the log let go; the
    // nAllocation-th allocation of the thread that meets the fault fails (0: none). Returns
    // whether that allocation failed.
    bool RunCase(CLogFile& logger, const CFaultPoint& fault, long nAllocation, int nCase) {
        const std::wstring strLog = Path(L"fault.log");
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
        EXPECT_TRUE(TestWriteFile(strLog, TestLogLines(3000)));
        TestSharedState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        g_nAllocationAfterFault.store(nAllocation);
        g_bArmedForCase.store(false);

        DebugOutputCapture capture;
        bool abThrew[CASE_THREADS] = {};
        {
            const CWatchdog watch(std::string(fault.pszName) + " with allocation " +
                                  std::to_string(nAllocation));
            TestFileHold hold(strLog);
            EXPECT_TRUE(hold.IsHeld());
            VeskTestFailFileOperation(fault.nOperation, 1, fault.nCount, TEST_ERROR_IO,
                                      ArmAfterFault);
            std::vector<std::thread> threads;
            for (int t = 0; t < CASE_THREADS; ++t) {
                threads.emplace_back([&, t] {
                    try {
                        logger.LogInfo(L"case %d thread %d", nCase, t);
                        DisarmAllocationHere();
                    } catch (const std::bad_alloc&) {
                        abThrew[t] = true;
                    }
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            hold.Release();
            for (std::thread& thread : threads) thread.join();
        }
        const bool bFired = AllocationFired();
        DisarmAllocation();
        VeskTestClearFileFaults();

        // A failed allocation reaches one caller, the one whose line met it; every other
        // line is in the file or on the debugger output, once.
        int nThrew = 0;
        for (bool b : abThrew) nThrew += b ? 1 : 0;
        EXPECT_EQ(nThrew, bFired ? 1 : 0);
        const std::string content = TestReadFile(strLog);
        const std::string debug = TestUtf8(capture.Text());
        for (int t = 0; t < CASE_THREADS; ++t) {
            const std::string text =
                "case " + std::to_string(nCase) + " thread " + std::to_string(t) + "\r\n";
            const int nSeen = Occurrences(content, text) + Occurrences(debug, text);
            if (abThrew[t] || fault.bMayLose)
                EXPECT_LE(nSeen, 1) << "thread " << t;
            else
                EXPECT_EQ(nSeen, 1) << "thread " << t << "\nfile:\n" << content << "\ndebug:\n"
                                    << debug;
        }
        EXPECT_TRUE(TestLockIsFree(TestSharedState::Lock()));
        EXPECT_TRUE(TestLockIsFree(TestComponentState::ComponentLock()));
        // The writer's role came back: a call of a thread of its own goes through.
        {
            const CWatchdog watch(std::string("the call after ") + fault.pszName);
            std::thread next([&] { logger.LogInfo(L"after case %d", nCase); });
            next.join();
        }
        return bFired;
    }
};

TEST_F(AppenderFaultTest, EveryFaultPointWithEveryAllocationAfterIt) {
    CLogFile logger(L"F");
    int nCase = 0;
    for (const CFaultPoint& fault : FAULT_POINTS) {
        SCOPED_TRACE(fault.pszName);
        int nPoints = 0;
        for (long n = 0;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " after the fault");
            const bool bFired = RunCase(logger, fault, n, ++nCase);
            if (HasFatalFailure()) return;
            if ((n > 0 && !bFired) || MAX_ALLOCATIONS_AFTER == 0) break;
            if (n > 0) ++nPoints;
            ASSERT_LT(n, MAX_ALLOCATIONS_AFTER) << "the allocations after the fault never end";
        }
        std::printf("%-22s %d allocations after the fault\n", fault.pszName, nPoints);
    }
}

// Calls made on the writer's own thread

namespace {

std::atomic<const CLogFile*> g_pNestedLogger{nullptr};
std::atomic<int> g_nNestedCalls{0};
const char NESTED_TEXT[] = "logged on the writer's path\r\n";

void LogFromTheWritersPath() {
    g_nNestedCalls.fetch_add(1);
    if (const CLogFile* pLogger = g_pNestedLogger.load())
        pLogger->LogError(L"logged on the writer's path");
}

#if defined(_WIN32)
void HookNextAllocationHere() { VeskTestHookAllocation(1, LogFromTheWritersPath); }
#else
void HookNextAllocationHere() { TestAllocator::HookOnThisThread(1, LogFromTheWritersPath); }

// A host's new-handler that logs that memory ran out, then lets the allocation fail.
void LoggingNewHandler() {
    std::set_new_handler(nullptr);
    LogFromTheWritersPath();
    throw std::bad_alloc();
}
#endif

}  // namespace

class AppenderNestedTest : public AppenderFaultTest {
protected:
    void SetUp() override {
        AppenderFaultTest::SetUp();
        m_strLog = Path(L"nested.log");
        m_logger.UpdateStaticAttributes(CString(m_strLog.c_str()), 0, 4, 1, 25);
        ASSERT_TRUE(TestWriteFile(m_strLog, TestLogLines(3000)));
        TestSharedState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        g_pNestedLogger.store(&m_logger);
        g_nNestedCalls.store(0);
    }
    void TearDown() override {
        g_pNestedLogger.store(nullptr);
        AppenderFaultTest::TearDown();
    }
    // The nested line went to the debugger output once, never to the file, and the locks are
    // free again.
    void ExpectNestedLineOnTheDebuggerOutput(const std::string& debug) {
        EXPECT_EQ(g_nNestedCalls.load(), 1);
        EXPECT_EQ(Occurrences(debug, NESTED_TEXT), 1) << debug;
        EXPECT_EQ(Occurrences(TestReadFile(m_strLog), NESTED_TEXT), 0);
        EXPECT_TRUE(TestLockIsFree(TestSharedState::Lock()));
        EXPECT_TRUE(TestLockIsFree(TestComponentState::ComponentLock()));
    }

    CLogFile m_logger{L"N"};
    std::wstring m_strLog;
};

TEST_F(AppenderNestedTest, AHostHookOnTheWritersPathThatLogsGoesThrough) {
    // The host's code runs at the first allocation of the trim (the notices' text), and logs:
    // on the writer's thread, while the writer holds the log. Its line goes to the debugger
    // output; the trim and the line that ran it go on.
    DebugOutputCapture capture;
    CString line;
    {
        const CWatchdog watch("a call whose trim runs a host's hook that logs");
        VeskTestFailFileOperation(VESK_FILE_SEEK, 1, 1, 0, HookNextAllocationHere);
        std::thread caller([&] { line = m_logger.LogInfo(L"the line whose trim runs the hook"); });
        caller.join();
    }
    ExpectNestedLineOnTheDebuggerOutput(TestUtf8(capture.Text()));
    const std::string content = TestReadFile(m_strLog);
    EXPECT_EQ(content.compare(0, 31, "Automatic log file size control"), 0) << content;
    EXPECT_EQ(Occurrences(content, TestUtf8(TestText(line))), 1);
}

TEST_F(AppenderNestedTest, AHostHookOnTheWritersPathMayHoldTheSharedLockWaiter) {
    // The thread that waits for its line holds the shared lock itself (a host's class keeping
    // its lines together): the hook's call on the writer's thread borrows it instead of
    // waiting for a holder that waits for it.
    DebugOutputCapture capture;
    {
        const CWatchdog watch("a hook's call while the waiting thread holds the shared lock");
        TestFileHold hold(m_strLog);
        std::thread writer([&] { m_logger.LogInfo(L"the line that writes first"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::thread holder([&] {
            CCritical lock(TestSharedState::Lock());
            m_logger.LogInfo(L"the holder's line");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        VeskTestFailFileOperation(VESK_FILE_SEEK, 1, 1, 0, HookNextAllocationHere);
        hold.Release();
        writer.join();
        holder.join();
    }
    ExpectNestedLineOnTheDebuggerOutput(TestUtf8(capture.Text()));
}

#if !defined(_WIN32)
TEST_F(AppenderNestedTest, ANewHandlerThatLogsWhileATrimAllocatesDoesNotHang) {
    // The trim's memory does not come, and the host's new-handler logs before it lets the
    // allocation fail. (Natively only: a Windows DLL's operator new does not call the host
    // program's new-handler.) The handler's line goes to the debugger output; the call whose
    // trim met the failure gets the std::bad_alloc, and the next line checks again.
    DebugOutputCapture capture;
    bool bThrew = false;
    {
        const CWatchdog watch("a call whose trim's new-handler logs");
        VeskTestFailFileOperation(VESK_FILE_SEEK, 1, 1, 0, [] {
            std::set_new_handler(LoggingNewHandler);
            TestAllocator::ArmOnThisThread(1);
        });
        std::thread caller([&] {
            try {
                m_logger.LogInfo(L"the line whose trim runs out of memory");
            } catch (const std::bad_alloc&) {
                bThrew = true;
            }
        });
        caller.join();
    }
    std::set_new_handler(nullptr);
    EXPECT_TRUE(bThrew);
    ExpectNestedLineOnTheDebuggerOutput(TestUtf8(capture.Text()));
    EXPECT_EQ(TestReadFile(m_strLog), TestLogLines(3000)) << "the trim left the log as it was";
    // The check moved to the next line, which trims.
    const CString next = m_logger.LogInfo(L"the next line");
    const std::string content = TestReadFile(m_strLog);
    EXPECT_EQ(content.compare(0, 31, "Automatic log file size control"), 0) << content;
}
#endif

// The log once a call has returned

TEST_F(AppenderFaultTest, TheLogIsFreeForTheHostWhenACallReturns) {
    // Seven threads log without pause; the host's thread, holding the shared lock so that no
    // other line can be handed over meanwhile, logs and then takes the log for itself: it
    // renames it on Windows, where the library's opens share nothing, and natively takes an
    // exclusive flock that fails while the library holds it. That always succeeds: a call
    // returns only once the library has closed the file of its line's round, and every line
    // handed over before it went in that round or an earlier one.
    CLogFile logger(L"R");
    const std::wstring strLog = UseLogFile(logger, L"free.log");
#if defined(_WIN32)
    const int nLines = 60;
#else
    const int nLines = 400;
#endif
    int nRefused = 0;
    std::atomic<bool> bStop(false);
    std::vector<std::thread> others;
    const CWatchdog watch("the threads of the rename test");
    for (int t = 0; t < 7; ++t)
        others.emplace_back([&, t] {
            while (!bStop.load()) logger.LogInfo(L"other thread %d", t);
        });
    for (int i = 0; i < nLines; ++i) {
        CCritical lock(TestSharedState::Lock());
        logger.LogInfo(L"the host's line %d", i);
#if defined(_WIN32)
        const std::wstring strMoved = strLog + L".moved";
        if (!MoveFileW(strLog.c_str(), strMoved.c_str()) ||
            !MoveFileW(strMoved.c_str(), strLog.c_str()))
            ++nRefused;
#else
        const int fd = open(TestUtf8(strLog).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) ++nRefused;
        if (fd >= 0) close(fd);
#endif
    }
    bStop.store(true);
    for (std::thread& thread : others) thread.join();
    EXPECT_EQ(nRefused, 0);
}

// A size check on a log that does not exist

TEST_F(AppenderFaultTest, AnAbsentLogWithLimitZeroGetsItsFirstLineAloneAndTrimsAtThe27th) {
    // Every check trims (limit 0), and the first line runs one: there is no file then, so the
    // check does nothing, and the file the line's open makes holds the line alone. The 27th
    // line's check trims.
    CLogFile logger(L"A");
    const std::wstring strLog = Path(L"absent.log");
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 0, 25);
    ASSERT_FALSE(TestFileExists(strLog));
    const CString first = logger.LogInfo(L"the first line");
    EXPECT_EQ(TestReadFile(strLog), TestUtf8(TestText(first)));
    EXPECT_EQ(TestSharedState::PollCount(), 0);
    for (int i = 2; i <= 26; ++i) logger.LogInfo(L"line %d", i);
    EXPECT_NE(TestReadFile(strLog).compare(0, 31, "Automatic log file size control"), 0)
        << "the 26th line must not trim";
    const std::string before = TestReadFile(strLog);
    const CString last = logger.LogInfo(L"line 27");
    const std::string after = TestReadFile(strLog);
    EXPECT_EQ(after, TestTrimmed(before, 0, 25) + TestUtf8(TestText(last)));
}
