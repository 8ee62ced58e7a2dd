// The appender across the life of a process, natively: a child of fork logs while a thread
// of the parent holds the writer's role and other lines wait for it (no line written by both
// processes, none lost); threads that still log while the process exits (the address
// sanitizer's leg of the suite reports any memory used after it was freed).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/VeskTest.h"

namespace {

// Occurrences of text in content.
int Occurrences(const std::string& content, const std::string& text) {
    int n = 0;
    for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
        ++n;
    return n;
}

// The child processes: "hold <log> <millis>" holds the log as the library's opens do for
// that long; "exit <log>" starts threads that log without end, and exits the process while
// they do.
struct CChildEntry {
    CChildEntry() {
        const std::wstring strArgs = TestChildArgs();
        if (strArgs.compare(0, 5, L"hold ") == 0) {
            const size_t nSpace = strArgs.rfind(L' ');
            const std::wstring strLog = strArgs.substr(5, nSpace - 5);
            const int nMillis = std::stoi(strArgs.substr(nSpace + 1));
            TestFileHold hold(strLog);
            std::this_thread::sleep_for(std::chrono::milliseconds(nMillis));
            TestEndChild(hold.IsHeld() ? 0 : 1);
        }
        if (strArgs.compare(0, 5, L"exit ") == 0) {
            // The host's logger outlives its threads (destroying a logger that threads use is
            // the host's fault); the library's statics do not.
            static CLogFile& logger = *new CLogFile(L"X");
            logger.UpdateStaticAttributes(CString(strArgs.substr(5).c_str()), 0, 4, 16, 25);
            for (int t = 0; t < 8; ++t)
                std::thread([t] {
                    for (int i = 0;; ++i) logger.LogInfo(L"thread %d line %d", t, i);
                }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The process ends with its statics, the library's among them, while the threads
            // log on.
            std::exit(0);
        }
    }
} g_childEntry;

// Waits for the child of fork pid, up to nSeconds; its exit status, or -1 (killed then).
int WaitForked(pid_t pid, int nSeconds) {
    for (int i = 0; i < nSeconds * 100; ++i) {
        int nStatus = 0;
        const pid_t nDone = waitpid(pid, &nStatus, WNOHANG);
        if (nDone == pid) return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    return -1;
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// A child of fork has none of the parent's other threads, whose records it inherits: the
// thread sanitizer would call them leaked when the child ends.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }
#endif

class AppenderProcessTest : public VeskTest {};

TEST_F(AppenderProcessTest, AChildOfForkLogsWhileAParentThreadHoldsTheWritersRole) {
    // Another process holds the log; a thread of this one becomes the writer and waits for it
    // in its open, and two more threads' lines wait for that writer. The process forks then:
    // the child's lines go to the log once the other process lets it go, and the parent's
    // three lines are written by the parent alone.
    CLogFile logger(L"F");
    const std::wstring strLog = UseLogFile(logger, L"fork.log");
    ASSERT_TRUE(TestWriteFile(strLog, ""));
    const intptr_t hHolder = TestStartChild(L"hold " + strLog + L" 250");
    ASSERT_NE(hHolder, -1);
    // The holder has the file once a lock of our own is refused.
    for (int i = 0; i < 500; ++i) {
        const int fd = open(TestUtf8(strLog).c_str(), O_RDONLY | O_CLOEXEC);
        const bool bHeld = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) close(fd);
        if (bHeld) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&logger, t] { logger.LogInfo(L"parent thread %d", t); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // The child: nothing of the parent's threads is here, their lines neither.
        alarm(20);
        logger.LogInfo(L"child line 1");
        logger.LogInfo(L"child line 2");
        _exit(0);
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(WaitForked(pid, 20), 0) << "the child did not end by itself";
    EXPECT_EQ(TestWaitChild(hHolder), 0);
    const std::string content = TestReadFile(strLog);
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(Occurrences(content, "parent thread " + std::to_string(t) + "\r\n"), 1)
            << content;
    EXPECT_EQ(Occurrences(content, "child line 1\r\n"), 1) << content;
    EXPECT_EQ(Occurrences(content, "child line 2\r\n"), 1) << content;
    // The parent goes on as before.
    logger.LogInfo(L"parent after the fork");
    EXPECT_EQ(Occurrences(TestReadFile(strLog), "parent after the fork\r\n"), 1);
}

TEST_F(AppenderProcessTest, AChildOfForkLogsWhileAnotherThreadHoldsTheSharedLock) {
    // A thread of the parent holds the shared lock (a host's class keeping lines together)
    // when another forks: the fork waits for it, so the child's lock is free.
    CLogFile logger(L"L");
    const std::wstring strLog = UseLogFile(logger, L"locked.log");
    std::atomic<bool> bHolding(false);
    std::thread holder([&] {
        CCritical lock(TestSharedState::Lock());
        bHolding.store(true);
        logger.LogInfo(L"the holder's line");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    while (!bHolding.load()) std::this_thread::yield();
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        alarm(20);
        logger.LogInfo(L"the child's line");
        _exit(0);
    }
    holder.join();
    EXPECT_EQ(WaitForked(pid, 20), 0) << "the child did not end by itself";
    const std::string content = TestReadFile(strLog);
    EXPECT_EQ(Occurrences(content, "the holder's line\r\n"), 1) << content;
    EXPECT_EQ(Occurrences(content, "the child's line\r\n"), 1) << content;
}

TEST_F(AppenderProcessTest, ThreadsThatLogWhileTheProcessExits) {
    // Eight threads log without end while the process returns from main: the library's
    // statics go while the threads use them. The process ends normally, and under the
    // address sanitizer without a report of memory used after it was freed.
    for (int i = 0; i < 5; ++i) {
        const intptr_t hChild = TestStartChild(L"exit " + Path(L"exit.log"));
        ASSERT_NE(hChild, -1);
        EXPECT_EQ(TestWaitChild(hChild), 0) << "run " << i;
    }
}
