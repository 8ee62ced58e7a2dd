// The size control where it needs the native system: a read-only log, a write failure
// during the trim (a real EFBIG from RLIMIT_FSIZE), a directory the process may not write,
// a full file system, processes killed in the middle of a trim, the file's identity across
// a trim, a log that cannot seek, a log held by another open, and files of 4 GiB and more.
//
// Each case that changes the process (limits, privileges) runs in a forked child, which
// reports through its exit status; GoogleTest failures inside it are printed by the child.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "support/TestLogContent.h"
#include "support/VeskTest.h"

namespace {

using SizeState = TestSharedState;

std::string Bytes(const CString& strLine) { return TestUtf8(std::wstring(strLine)); }
std::string Narrow(const std::wstring& str) { return TestUtf8(str); }

// Runs body in a forked child and returns its exit status (128 + the signal when it was
// killed). The child exits with 1 when one of its expectations failed.
template <class Body>
int RunInChild(Body body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int nStatus = 0;
    if (waitpid(pid, &nStatus, 0) != pid) return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

// Drops root's privileges (which ignore file permissions) to the user nobody; harmless
// for any other user. Returns false when that fails.
bool DropPrivileges() {
    if (geteuid() != 0) return true;
    return setgroups(0, NULL) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

}  // namespace

class SizeNativeTest : public VeskTest {};

TEST_F(SizeNativeTest, ReadOnlyFileOverTheLimitIsLeftUnchanged) {
    // The directory is writable by the child, so only the test of the log itself keeps the
    // file from being replaced.
    const std::wstring strLog = Path(L"readonly.log");
    const std::string old = TestLogLines(4096);
    ASSERT_TRUE(TestWriteFile(strLog, old));
    TestSetReadOnly(strLog, true);
    ASSERT_EQ(chmod(Narrow(m_strDir).c_str(), 0777), 0);

    const int nStatus = RunInChild([&] {
        ASSERT_TRUE(DropPrivileges()) << "cannot drop root's privileges to the user nobody";
        const int fdRead = open(Narrow(strLog).c_str(), O_RDONLY);
        const int fdWrite = open(Narrow(strLog).c_str(), O_WRONLY);
        if (fdRead >= 0) close(fdRead);
        if (fdWrite >= 0) close(fdWrite);
        ASSERT_TRUE(fdRead >= 0 && fdWrite < 0)
            << "cannot make the log readable but not writable for this process";

        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
        VeskTestResetFileFailure();
        DebugOutputCapture capture;
        for (int n = 1; n <= 30; ++n) logger.LogError(L"dropped %d", n);  // checks at 1 and 27
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_EQ(VeskTestFileFailureCount(), 0);
        EXPECT_EQ(capture.Text(), L"");
    });
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(TestReadFile(strLog), old);
}

TEST_F(SizeNativeTest, WriteFailureDuringTheTrim) {
    // RLIMIT_FSIZE of 16 KiB with SIGXFSZ ignored: moving the 48 KiB tail of a 64 KiB log
    // forward fails with EFBIG once a block is written beyond 16 KiB. The failure is
    // reported with the log's name, and no kept line is lost: the file holds the notices,
    // the part moved so far and the rest as it was.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = TestLogLines(64 * 1024);
    ASSERT_TRUE(TestWriteFile(strLog, old));
    const std::string trimmed = TestTrimmed(old, 1, 25);
    const std::string kept = trimmed.substr(trimmed.find("\r\n\r\n") + 4);

    const int nStatus = RunInChild([&] {
        AfxGetModuleState()->m_lpszCurrentAppName = L"Recorder";
        ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 16 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
        VeskTestResetFileFailure();
        logger.LogError(L"runs the check that fails");
        EXPECT_EQ(SizeState::FailureFlag(), 1);
        EXPECT_EQ(VeskTestFileFailureCount(), 1);
        EXPECT_EQ(std::wstring(VeskTestLastFileFailure()),
                  L"[Recorder] - File Exception: File [" + strLog + L"], Cause [13] [DiskFull]");
        const std::string after = TestReadFile(strLog);
        EXPECT_EQ(after.compare(0, 3 * 1024, TestTrimmed(old, 1, 25), 0, 3 * 1024), 0);
        for (const std::string& line : TestSplitLines(kept))
            ASSERT_NE(after.find(line), std::string::npos) << "lost: " << line;
        // The failed check left the count as it was: the next line checks again.
        EXPECT_EQ(SizeState::PollCount(), CLogFile::LOG_POLL_MESSAGE_RATIO + 1);

        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        logger.UpdateLogFile(CString(strLog.c_str()));
        const CString line = logger.LogError(L"checks again");
        EXPECT_EQ(SizeState::PollCount(), 0);
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_EQ(TestReadFile(strLog), TestTrimmed(after, 1, 25) + Bytes(line));
    });
    EXPECT_EQ(nStatus, 0);
}

TEST_F(SizeNativeTest, DirectoryWithoutWriteAccessDoesNotStopATrim) {
    // A log that an administrator made writable for the process in a directory it may not
    // write: the trim needs no new file there.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = TestLogLines(4096);
    ASSERT_TRUE(TestWriteFile(strLog, old));
    ASSERT_EQ(chmod(Narrow(strLog).c_str(), 0666), 0);
    ASSERT_EQ(chmod(Narrow(m_strDir).c_str(), 0555), 0);

    const int nStatus = RunInChild([&] {
        ASSERT_TRUE(DropPrivileges()) << "cannot drop root's privileges to the user nobody";
        ASSERT_NE(access(Narrow(m_strDir).c_str(), W_OK), 0) << "the directory is writable";
        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
        VeskTestResetFileFailure();
        const CString line = logger.LogError(L"after the trim");
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_EQ(VeskTestFileFailureCount(), 0);
        EXPECT_EQ(TestReadFile(strLog), TestTrimmed(old, 1, 25) + Bytes(line));
    });
    ASSERT_EQ(chmod(Narrow(m_strDir).c_str(), 0755), 0);
    EXPECT_EQ(nStatus, 0);
}

TEST_F(SizeNativeTest, FullFileSystemDoesNotStopATrim) {
    // A private 2 MiB tmpfs holding a 1,300 KB log and a file that takes the rest: the trim
    // frees room where the log lies, and later lines reach the file.
    const int nStatus = RunInChild([&] {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "a private mount needs root";
        ASSERT_EQ(mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL), 0);
        ASSERT_EQ(mount("tmpfs", Narrow(m_strDir).c_str(), "tmpfs", 0, "size=2m"), 0);
        const std::wstring strLog = Path(L"test.log");
        const std::string old = TestLogLines(1300 * 1024);
        ASSERT_TRUE(TestWriteFile(strLog, old));
        const int fd = open(Narrow(Path(L"filler")).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
        struct statvfs fs;
        ASSERT_EQ(statvfs(Narrow(m_strDir).c_str(), &fs), 0);
        ASSERT_EQ(fs.f_bavail, 0u) << "the file system is not full";

        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1024, 25);
        VeskTestResetFileFailure();
        const CString first = logger.LogError(L"runs the trim");
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_EQ(VeskTestFileFailureCount(), 0);
        std::string expected = TestTrimmed(old, 1024, 25) + Bytes(first);
        for (int n = 0; n < 100; ++n) expected += Bytes(logger.LogError(L"line %d", n));
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_TRUE(TestReadFile(strLog) == expected) << "the log differs";
        umount(Narrow(m_strDir).c_str());
    });
    EXPECT_EQ(nStatus, 0);
}

TEST_F(SizeNativeTest, FilesOfFourGiBAndMore) {
    // Sparse files just over 4 GiB: their length does not fit in 32 bits. At 100 per cent
    // nothing is kept; at 99 per cent the cut lies beyond 4 GiB and 43 MB are kept.
    struct Case {
        const char* pszName;
        int nDelete;
    };
    const Case cases[] = {{"100 per cent", 100}, {"99 per cent", 99}};
    const unsigned long long nLength = (1ull << 32) + 8192;
    int nFile = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring strLog = Path((L"big" + std::to_wstring(++nFile) + L".log").c_str());
        const unsigned long long nShare = nLength * c.nDelete / 100;
        const unsigned long long nFeed = nShare - 1 + 10;  // the first line feed after the scan
        const std::string line = "a line beyond 4 GiB\n";
        const int fd = open(Narrow(strLog).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(nLength)), 0);
        if (nFeed < nLength) {
            ASSERT_EQ(
                pwrite(fd, line.data(), line.size(), static_cast<off_t>(nFeed + 1 - line.size())),
                static_cast<ssize_t>(line.size()));
        }
        close(fd);

        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1024, c.nDelete);
        SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        const std::string checkLine = Bytes(logger.LogInfo(L"after a big trim"));
        EXPECT_EQ(SizeState::FailureFlag(), 0);

        const unsigned long long nCut = nFeed < nLength ? nFeed + 1 : nLength;
        std::string expected = TestNotices(1024, nLength, nLength - nCut);
        expected.append(static_cast<size_t>(nLength - nCut), '\0');
        expected += checkLine;
        const std::string content = TestReadFile(strLog);
        EXPECT_EQ(content.size(), expected.size());
        EXPECT_TRUE(content == expected) << "content differs";
        unlink(Narrow(strLog).c_str());
    }
}

TEST_F(SizeNativeTest, LogThroughASymbolicLinkIsTrimmedInPlace) {
    // Replacing the path would put a plain file in place of the link and leave the real
    // log untrimmed: the target is trimmed and the link stays a link.
    const std::wstring strTarget = Path(L"real.log");
    const std::wstring strLink = Path(L"link.log");
    const std::string old = "first line\nsecond line\nthird line\n";
    ASSERT_TRUE(TestWriteFile(strTarget, old));
    ASSERT_EQ(symlink(TestUtf8(strTarget).c_str(), TestUtf8(strLink).c_str()), 0);
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLink.c_str()), 0, 4, 0, 50);
    const CString line = logger.LogError(L"after the trim");

    struct stat st;
    ASSERT_EQ(lstat(TestUtf8(strLink).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // 50 % of 34 bytes: the scan starts at byte 16, the cut is after "second line\n".
    EXPECT_EQ(TestReadFile(strTarget),
              TestNotices(0, old.size(), 11) + "third line\n" + TestUtf8(std::wstring(line)));
    EXPECT_EQ(TestSharedState::FailureFlag(), 0);
}

TEST_F(SizeNativeTest, FullDeviceAsTheLogIsReportedNotReplaced) {
    // A private node of the full device (/dev/full's numbers): trimming it must write to
    // the device, fail with a full disk and report it, never rename a file over it.
    const std::wstring strDevice = Path(L"full");
    ASSERT_EQ(mknod(TestUtf8(strDevice).c_str(), S_IFCHR | 0666, makedev(1, 7)), 0)
        << "making a device node needs root";
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strDevice.c_str()), 0, 4, 0, 25);
    VeskTestResetFileFailure();
    logger.LogError(L"does not fit");

    struct stat st;
    ASSERT_EQ(lstat(TestUtf8(strDevice).c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(TestSharedState::FailureFlag(), 1);
    const std::wstring strFailure = VeskTestLastFileFailure();
    EXPECT_NE(strFailure.find(L"File [" + strDevice + L"], Cause [13] [DiskFull]"),
              std::wstring::npos)
        << TestUtf8(strFailure);
}

TEST_F(SizeNativeTest, TrimKeepsTheFileItself) {
    // Mode 0600, another owner, a second link and a reader that holds the file open: all see
    // the trimmed file, which is still the same inode.
    const std::wstring strLog = Path(L"test.log");
    const std::wstring strLink = Path(L"second-name.log");
    const std::string old = TestLogLines(4096);
    ASSERT_TRUE(TestWriteFile(strLog, old));
    ASSERT_EQ(chmod(Narrow(strLog).c_str(), 0600), 0);
    ASSERT_EQ(chown(Narrow(strLog).c_str(), 65534, 65534), 0) << "changing the owner needs root";
    ASSERT_EQ(link(Narrow(strLog).c_str(), Narrow(strLink).c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(Narrow(strLog).c_str(), &before), 0);
    const int fdReader = open(Narrow(strLog).c_str(), O_RDONLY);
    ASSERT_GE(fdReader, 0);

    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
    const CString trimLine = logger.LogError(L"after the trim");
    const CString nextLine = logger.LogError(L"one more line");
    const std::string expected = TestTrimmed(old, 1, 25) + Bytes(trimLine) + Bytes(nextLine);

    struct stat after;
    ASSERT_EQ(stat(Narrow(strLog).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(TestReadFile(strLog), expected);
    EXPECT_EQ(TestReadFile(strLink), expected);
    std::string seen(expected.size() + 100, '\0');
    const ssize_t nSeen = pread(fdReader, &seen[0], seen.size(), 0);
    close(fdReader);
    ASSERT_GE(nSeen, 0);
    seen.resize(static_cast<size_t>(nSeen));
    EXPECT_EQ(seen, expected);
}

TEST_F(SizeNativeTest, KilledWhileTrimmingLosesNoKeptLine) {
    // A child trims a 2 MiB log over and over (each round puts the old content back by a
    // rename) and is killed with SIGKILL after a random delay, 200 times. After each kill
    // every line of the kept tail is in the file at least once, at most one line is cut,
    // and every whole line is one of the old file's, a notice or the child's line; the next
    // check, here, trims what the child left as any file is trimmed.
    const std::wstring strLog = Path(L"test.log");
    const std::wstring strSource = Path(L"source.log");
    const int nLimit = 1024, nDelete = 25;
    const std::string old = TestLogLines(2 * 1024 * 1024);
    const std::string trimmed = TestTrimmed(old, nLimit, nDelete);
    const std::string notices = trimmed.substr(0, trimmed.find("\r\n\r\n") + 4);
    // The old file's lines, and the first of the kept tail.
    const std::vector<std::string> oldLines = TestSplitLines(old);
    const std::string firstKept = trimmed.substr(trimmed.find("\r\n\r\n") + 4, oldLines[0].size());
    size_t nFirstKept = 0;
    while (oldLines[nFirstKept] != firstKept) ++nFirstKept;
    const std::vector<std::string> keptLines(oldLines.begin() + static_cast<long>(nFirstKept),
                                             oldLines.end());

    VeskTestFixClock(1766488477, 842);  // lines are the same in the child and here
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(), 0, 4, nLimit, nDelete);
    const std::string childLine = Bytes(logger.LogInfo(L"the child's check"));
    const std::string followLine = Bytes(logger.LogInfo(L"the following check"));
    std::set<std::string> known(oldLines.begin(), oldLines.end());
    for (const std::string& line : TestSplitLines(notices)) known.insert(line);
    known.insert(childLine);

    // One round as the child runs it, timed only to spread the kills over it.
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestWriteFile(strSource, old));
    ASSERT_EQ(std::rename(Narrow(strSource).c_str(), Narrow(strLog).c_str()), 0);
    logger.UpdateLogFile(CString(strLog.c_str()));
    SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
    logger.LogInfo(L"the child's check");
    const long long nRoundMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - tStart)
                                       .count();
    ASSERT_EQ(TestReadFile(strLog), trimmed + childLine);

    const unsigned nSeed = std::random_device()();
    std::mt19937 random(nSeed);
    std::uniform_int_distribution<long long> delay(0, 2 * nRoundMicros + 1000);
    int nOld = 0, nPartial = 0, nDone = 0, nCutLines = 0;
    for (int nRound = 0; nRound < 200; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound) + ", seed " + std::to_string(nSeed));
        ASSERT_TRUE(TestWriteFile(strLog, old));
        std::fflush(stdout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (;;) {
                TestWriteFile(strSource, old);
                std::rename(Narrow(strSource).c_str(), Narrow(strLog).c_str());
                SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
                logger.LogInfo(L"the child's check");
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(pid, SIGKILL);
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);

        const std::string state = TestReadFile(strLog);
        if (state == old)
            ++nOld;
        else if (state == trimmed || state == trimmed + childLine)
            ++nDone;
        else
            ++nPartial;
        ASSERT_EQ(TestCheckKeptLines(state, known, keptLines, &nCutLines), "");

        SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        logger.LogInfo(L"the following check");
        EXPECT_EQ(TestReadFile(strLog), TestTrimmed(state, nLimit, nDelete) + followLine);
        EXPECT_EQ(SizeState::FailureFlag(), 0);
    }
    std::printf("killed: before the trim %d, during it %d, after it %d; lines cut %d\n", nOld,
                nPartial, nDone, nCutLines);
}

TEST_F(SizeNativeTest, LogThatCannotSeekTakesEveryLine) {
    // The log is /dev/stdout, piped to cat: the append needs no seek, the size check
    // leaves a pipe alone, and no failure is reported.
    const std::wstring strOut = Path(L"cat.out");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::fflush(stdout);
    const pid_t cat = fork();
    ASSERT_GE(cat, 0);
    if (cat == 0) {
        const int fdOut = open(Narrow(strOut).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        dup2(pipeFds[0], 0);
        dup2(fdOut, 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl("/bin/cat", "cat", static_cast<char*>(NULL));
        _exit(127);
    }
    close(pipeFds[0]);
    std::string expected;
    const int nStatus = RunInChild([&] {
        dup2(pipeFds[1], 1);
        close(pipeFds[1]);
        CLogFile logger;
        logger.UpdateStaticAttributes(CString(L"/dev/stdout"), 0, 4, 0, 25);
        VeskTestResetFileFailure();
        for (int n = 0; n < 60; ++n) logger.LogError(L"line %d through the pipe", n);
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_EQ(VeskTestFileFailureCount(), 0);
    });
    close(pipeFds[1]);
    int nCatStatus = 0;
    ASSERT_EQ(waitpid(cat, &nCatStatus, 0), cat);
    EXPECT_EQ(nStatus, 0);
    const std::string out = TestReadFile(strOut);
    int nLines = 0;
    for (size_t n = 0; (n = out.find("through the pipe\r\n", n)) != std::string::npos; ++n)
        ++nLines;
    EXPECT_EQ(nLines, 60);
    EXPECT_EQ(out.find("Automatic log file size control"), std::string::npos);
}

TEST_F(SizeNativeTest, LogHeldByAnotherOpen) {
    // An exclusive lock of another open file (as another process holding the log would
    // have): a line waits while it is held for a moment, is dropped after the bounded wait,
    // and once a wait has run out the next lines try once without waiting, until one gets
    // through again.
    const std::wstring strLog = Path(L"test.log");
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1024, 25);
    const CString first = logger.LogError(L"before");
    const int fdHolder = open(Narrow(strLog).c_str(), O_RDONLY);
    ASSERT_GE(fdHolder, 0);

    // Held for 50 ms: the line waits and is written.
    ASSERT_EQ(flock(fdHolder, LOCK_EX), 0);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flock(fdHolder, LOCK_UN);
    });
    const CString waited = logger.LogError(L"waited for");
    release.join();
    EXPECT_EQ(TestReadFile(strLog), Bytes(first) + Bytes(waited));

    // Held for good: the first line waits out the bound, the next ten do not wait.
    ASSERT_EQ(flock(fdHolder, LOCK_EX), 0);
    const auto tStart = std::chrono::steady_clock::now();
    logger.LogError(L"dropped after the wait");
    const auto tWaited = std::chrono::steady_clock::now();
    for (int n = 0; n < 10; ++n) logger.LogError(L"dropped at once");
    const auto tEnd = std::chrono::steady_clock::now();
    EXPECT_GE(tWaited - tStart, std::chrono::milliseconds(100));
    EXPECT_LT(tEnd - tWaited, tWaited - tStart) << "later lines waited again";
    EXPECT_EQ(TestReadFile(strLog), Bytes(first) + Bytes(waited));
    EXPECT_EQ(SizeState::FailureFlag(), 0);

    // Released: lines get through, and waiting is back.
    ASSERT_EQ(flock(fdHolder, LOCK_UN), 0);
    const CString back = logger.LogError(L"back");
    close(fdHolder);
    EXPECT_EQ(TestReadFile(strLog), Bytes(first) + Bytes(waited) + Bytes(back));
}
