// The size control where it needs the native system: a read-only log, a write failure
// during the rewrite (a real EFBIG from RLIMIT_FSIZE), a replace that the system refuses,
// processes killed in the middle of a trim, and files of 4 GiB and more.
//
// Each case that changes the process (limits, privileges) runs in a forked child, which
// reports through its exit status; GoogleTest failures inside it are printed by the child.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "support/VeskTest.h"

namespace {

using SizeState = TestSharedState;

// What a trim makes of content, worked out here independently of the library: the cut
// after the first line feed at or after the byte before nDelete per cent of the file.
std::string Trimmed(const std::string& content, int nLimit, int nDelete) {
    const unsigned long long nLength = content.size();
    const unsigned long long nShare = nLength * static_cast<unsigned long long>(nDelete) / 100;
    size_t nCut = 0;
    if (nShare > 0) {
        const size_t nFeed = content.find('\n', static_cast<size_t>(nShare - 1));
        nCut = nFeed == std::string::npos ? content.size() : nFeed + 1;
    }
    return TestNotices(nLimit, nLength, nLength - nCut) + content.substr(nCut);
}

// Log lines of 100 bytes each, numbered, to nBytes in all.
std::string LogLines(size_t nBytes) {
    std::string content;
    content.reserve(nBytes + 100);
    char szLine[128];
    for (int n = 0; content.size() < nBytes; ++n) {
        std::snprintf(szLine, sizeof(szLine), "Dec 23 11:14:37.842\tINFO\tline %07d %s\r\n", n,
                      std::string(60, static_cast<char>('a' + n % 26)).c_str());
        content += szLine;
    }
    content.resize(nBytes);
    return content;
}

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

class SizeNativeTest : public VeskTest {
protected:
    std::wstring TrimPath(const std::wstring& strLog) const { return strLog + L".trim"; }
};

TEST_F(SizeNativeTest, ReadOnlyFileOverTheLimitIsLeftUnchanged) {
    // The directory is writable by the child, so only the test of the log itself keeps the
    // file from being replaced.
    const std::wstring strLog = Path(L"readonly.log");
    const std::string old = LogLines(4096);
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
    EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
}

TEST_F(SizeNativeTest, WriteFailureDuringTheRewrite) {
    // RLIMIT_FSIZE of 16 KiB with SIGXFSZ ignored: writing the 48 KiB tail to the new file
    // fails with EFBIG. The old file stays whole and the new one goes.
    const std::wstring strLog = Path(L"test.log");
    const std::string old = LogLines(64 * 1024);
    ASSERT_TRUE(TestWriteFile(strLog, old));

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
        EXPECT_EQ(std::wstring(VeskTestLastFileFailure()), L"[Recorder] - File Exception: File [" +
                                                               TrimPath(strLog) +
                                                               L"], Cause [13] [DiskFull]");
        EXPECT_EQ(TestReadFile(strLog), old);
        EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
        // The failed check left the count as it was: the next line checks again.
        EXPECT_EQ(SizeState::PollCount(), CLogFile::LOG_POLL_MESSAGE_RATIO + 1);

        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        logger.UpdateLogFile(CString(strLog.c_str()));
        const CString line = logger.LogError(L"checks again");
        EXPECT_EQ(SizeState::PollCount(), 0);
        EXPECT_EQ(TestReadFile(strLog), Trimmed(old, 1, 25) + Bytes(line));
        EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
    });
    EXPECT_EQ(nStatus, 0);
}

TEST_F(SizeNativeTest, RefusedReplaceLeavesTheLogAndRemovesTheNewFile) {
    // In a sticky directory a process may not replace a file that another user owns: the
    // check of the child (the user nobody) writes the new file, the replace fails, the new
    // file goes, nothing is reported, and the line is appended to the old file.
    ASSERT_EQ(geteuid(), 0u) << "the log must belong to another user than the process that "
                                "trims it: run as root";
    const std::wstring strLog = Path(L"test.log");
    const std::string old = LogLines(4096);
    ASSERT_TRUE(TestWriteFile(strLog, old));
    ASSERT_EQ(chmod(Narrow(strLog).c_str(), 0666), 0);
    ASSERT_EQ(chmod(Narrow(m_strDir).c_str(), 01777), 0);

    std::string strLine;
    const int nStatus = RunInChild([&] {
        ASSERT_TRUE(DropPrivileges()) << "cannot drop root's privileges to the user nobody";
        CLogFile logger;
        logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1, 25);
        VeskTestResetFileFailure();
        const CString line = logger.LogError(L"appended to the old file");
        EXPECT_EQ(SizeState::FailureFlag(), 0);
        EXPECT_EQ(VeskTestFileFailureCount(), 0);
        EXPECT_EQ(SizeState::PollCount(), 0);
        EXPECT_EQ(TestReadFile(strLog), old + Bytes(line));
        EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
    });
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(TestReadFile(strLog).compare(0, old.size(), old), 0);
    EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
}

TEST_F(SizeNativeTest, KilledWhileTrimmingLeavesTheOldOrTheNewFile) {
    // A child trims a 3 MiB file over and over (each round puts the old content back by a
    // rename) and is killed with SIGKILL after a random delay; the file is then always the
    // whole old content or the whole new one (with or without the line that ran the
    // check), and the next check, here, removes what the child left and trims correctly.
    const std::wstring strLog = Path(L"test.log");
    const std::wstring strSource = Path(L"source.log");
    const int nLimit = 1024, nDelete = 25;
    const std::string old = LogLines(3 * 1024 * 1024);
    const std::string trimmed = Trimmed(old, nLimit, nDelete);

    VeskTestFixClock(1766488477, 842);  // lines are the same in the child and here
    CLogFile logger;
    logger.UpdateStaticAttributes(CString(), 0, 4, nLimit, nDelete);
    const std::string childLine = Bytes(logger.LogInfo(L"the child's check"));
    const std::string followLine = Bytes(logger.LogInfo(L"the following check"));

    // One round as the child runs it, timed only to spread the kills over it.
    ASSERT_TRUE(TestWriteFile(strLog, old));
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
    std::uniform_int_distribution<long long> delay(0, 3 * nRoundMicros + 2000);
    int nOld = 0, nNew = 0, nLeftover = 0;
    for (int nRound = 0; nRound < 60; ++nRound) {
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
        const bool bOld = state == old;
        const bool bNew = state == trimmed || state == trimmed + childLine;
        ASSERT_TRUE(bOld || bNew) << "the log is neither the old nor the new content ("
                                  << state.size() << " bytes)";
        ++(bOld ? nOld : nNew);
        if (TestFileExists(TrimPath(strLog))) ++nLeftover;

        SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        logger.LogInfo(L"the following check");
        EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
        EXPECT_EQ(TestReadFile(strLog), Trimmed(state, nLimit, nDelete) + followLine);
        EXPECT_EQ(SizeState::FailureFlag(), 0);
    }
    std::printf("killed at: old content %d, new content %d; new file left behind %d\n", nOld, nNew,
                nLeftover);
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
        EXPECT_FALSE(TestFileExists(TrimPath(strLog)));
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
    EXPECT_FALSE(TestFileExists(strLink + L".trim"));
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
    EXPECT_FALSE(TestFileExists(strDevice + L".trim"));
    EXPECT_EQ(TestSharedState::FailureFlag(), 1);
    const std::wstring strFailure = VeskTestLastFileFailure();
    EXPECT_NE(strFailure.find(L"File [" + strDevice + L"], Cause [13] [DiskFull]"),
              std::wstring::npos)
        << TestUtf8(strFailure);
}
