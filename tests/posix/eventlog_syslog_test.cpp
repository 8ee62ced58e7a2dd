// The event of a file failure as the system log receives it natively. Each test runs the
// library in a child process with a mount namespace of its own, in which /dev is a fresh
// file system holding the few devices the test needs and the test's own socket at
// /dev/log (a datagram socket as most log daemons listen on, a stream socket as some do, or
// none): what the library sends there is read back exactly as a log daemon would receive
// it. Needs root (for the namespace and the device nodes).

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/hooks/TestHooks.h"
#include "support/VeskTest.h"

// Last: <syslog.h> defines LOG_INFO, LOG_WARNING and LOG_DEBUG as macros, which would
// replace the level names of the logger's class in the headers above.
#include <syslog.h>

namespace {

const char EVENT_SOURCE[] = "CLogFile_A32D1C70_19ED_11D1_9877_080009BB1CA2";

// What listens at /dev/log in the child.
enum LogSocket { DATAGRAM_LOG, STREAM_LOG, NO_LOG };

struct ChildResult {
    bool bRan = false;
    std::string strError;                // why the child could not run the body
    std::vector<std::string> datagrams;  // what arrived at /dev/log, in order
    std::string strFailure;              // the last failure message, UTF-8
    long nPid = 0;
};

void WriteBlock(int fd, const std::string& block) {
    const uint32_t n = static_cast<uint32_t>(block.size());
    std::string out(reinterpret_cast<const char*>(&n), sizeof(n));
    out += block;
    for (size_t nDone = 0; nDone < out.size();) {
        const ssize_t k = write(fd, out.data() + nDone, out.size() - nDone);
        if (k <= 0) return;
        nDone += static_cast<size_t>(k);
    }
}

bool ReadBlock(const std::string& data, size_t& nPos, std::string& block) {
    uint32_t n = 0;
    if (nPos + sizeof(n) > data.size()) return false;
    memcpy(&n, data.data() + nPos, sizeof(n));
    nPos += sizeof(n);
    if (nPos + n > data.size()) return false;
    block = data.substr(nPos, n);
    nPos += n;
    return true;
}

// Sets up the private /dev in the child; an empty result means success.
std::string PrivateDevLog(LogSocket kind, int& fdLog) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + strerror(errno);
    if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0)
        return std::string("making / private: ") + strerror(errno);
    if (mount("vesktest", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0)
        return std::string("tmpfs on /dev: ") + strerror(errno);
    const struct {
        const char* pszPath;
        unsigned int nMinor;
    } devices[] = {{"/dev/null", 3}, {"/dev/zero", 5}, {"/dev/full", 7}, {"/dev/urandom", 9}};
    for (const auto& device : devices) {
        if (mknod(device.pszPath, S_IFCHR | 0666, makedev(1, device.nMinor)) != 0)
            return std::string("mknod ") + device.pszPath + ": " + strerror(errno);
    }
    if (kind == NO_LOG) return std::string();
    // A stream socket does not block in accept: the connections made are all waiting by
    // the time they are read.
    fdLog = socket(
        AF_UNIX, (kind == STREAM_LOG ? SOCK_STREAM | SOCK_NONBLOCK : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, "/dev/log");
    if (fdLog < 0 || bind(fdLog, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return std::string("binding /dev/log: ") + strerror(errno);
    if (kind == STREAM_LOG && listen(fdLog, 8) != 0)
        return std::string("listening at /dev/log: ") + strerror(errno);
    return std::string();
}

// What arrived at the log socket: each datagram, or the bytes of each connection made to a
// stream socket.
std::vector<std::string> ReceivedAtLog(LogSocket kind, int fdLog) {
    std::vector<std::string> received;
    std::vector<char> buffer(65536);
    if (kind == DATAGRAM_LOG) {
        for (;;) {
            const ssize_t n = recv(fdLog, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            received.push_back(std::string(buffer.data(), static_cast<size_t>(n)));
        }
    } else if (kind == STREAM_LOG) {
        for (int fd; (fd = accept4(fdLog, NULL, NULL, SOCK_CLOEXEC)) >= 0;) {
            std::string bytes;
            for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
                bytes.append(buffer.data(), static_cast<size_t>(n));
            close(fd);
            received.push_back(bytes);
        }
    }
    return received;
}

// Runs body in a child with its own /dev/log and returns what arrived there.
ChildResult RunWithPrivateLog(const std::function<void()>& body, LogSocket kind = DATAGRAM_LOG) {
    ChildResult result;
    int afd[2];
    if (pipe(afd) != 0) {
        result.strError = "pipe";
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(afd[0]);
        int fdLog = -1;
        const std::string strError = PrivateDevLog(kind, fdLog);
        WriteBlock(afd[1], strError);
        if (!strError.empty()) _exit(2);
        body();
        const std::vector<std::string> datagrams = ReceivedAtLog(kind, fdLog);
        WriteBlock(afd[1], TestUtf8(VeskTestLastFileFailure()));
        WriteBlock(afd[1], std::to_string(static_cast<long>(getpid())));
        for (const std::string& datagram : datagrams) WriteBlock(afd[1], datagram);
        close(afd[1]);
        _exit(0);
    }
    close(afd[1]);
    std::string data;
    char chunk[4096];
    for (ssize_t n; (n = read(afd[0], chunk, sizeof(chunk))) > 0;)
        data.append(chunk, static_cast<size_t>(n));
    close(afd[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    size_t nPos = 0;
    std::string block;
    if (!ReadBlock(data, nPos, result.strError)) result.strError = "the child wrote nothing";
    if (!result.strError.empty()) return result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.strError = "the child did not exit normally: status " + std::to_string(status);
        return result;
    }
    ReadBlock(data, nPos, result.strFailure);
    if (ReadBlock(data, nPos, block)) result.nPid = std::stol(block);
    while (ReadBlock(data, nPos, block)) result.datagrams.push_back(block);
    result.bRan = true;
    return result;
}

// The datagram of one event, with any local time in the header.
std::regex EventDatagram(long nPid, const std::string& strMessage) {
    std::string strEscaped;
    for (char ch : strMessage) {
        if (strchr("\\^$.|?*+()[]{}", ch)) strEscaped += '\\';
        strEscaped += ch;
    }
    return std::regex(
        "<11>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
        "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] " +
        std::string(EVENT_SOURCE) + "\\[" + std::to_string(nPid) + "\\]: " + strEscaped);
}

}  // namespace

class EventLogSyslogTest : public VeskTest {
protected:
    void SetUp() override {
        VeskTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace and device nodes";
        AfxGetModuleState()->m_lpszCurrentAppName = L"Recorder";
    }
};

TEST_F(EventLogSyslogTest, FailureGoesToTheSystemLogUnderTheSourceName) {
    const ChildResult result = RunWithPrivateLog([] {
        CLogFile logger;
        logger.UpdateLogFile(CString(L"/dev/full"));
        logger.LogError(L"does not fit");
        logger.LogError(L"goes to the debugger output");
    });
    ASSERT_TRUE(result.bRan) << result.strError;
    const std::string strMessage =
        "[Recorder] - File Exception: File [/dev/full], Cause [13] [DiskFull]";
    EXPECT_EQ(result.strFailure, strMessage);
    ASSERT_EQ(result.datagrams.size(), 1u);
    EXPECT_TRUE(std::regex_match(result.datagrams[0], EventDatagram(result.nPid, strMessage)))
        << result.datagrams[0];
}

TEST_F(EventLogSyslogTest, TwoFailuresSeparatedByUpdateLogFileGiveTwoEvents) {
    const ChildResult result = RunWithPrivateLog([] {
        CLogFile logger;
        logger.UpdateLogFile(CString(L"/dev/full"));
        logger.LogError(L"first");
        logger.UpdateLogFile(CString(L"/dev/full"));
        logger.LogError(L"second");
    });
    ASSERT_TRUE(result.bRan) << result.strError;
    ASSERT_EQ(result.datagrams.size(), 2u);
    for (const std::string& datagram : result.datagrams)
        EXPECT_TRUE(std::regex_match(datagram, EventDatagram(result.nPid, result.strFailure)))
            << datagram;
}

// The message in UTF-8: the application name here, which the host may set to any text.
TEST_F(EventLogSyslogTest, MessageGoesInUtf8) {
    const ChildResult result = RunWithPrivateLog([] {
        AfxGetModuleState()->m_lpszCurrentAppName = L"Pr\u00fcfstand \u6e2c\U0001F600";
        CLogFile logger;
        logger.UpdateLogFile(CString(L"/dev/full"));
        logger.LogError(L"does not fit");
    });
    ASSERT_TRUE(result.bRan) << result.strError;
    const std::string strMessage =
        "[Pr\xc3\xbc"
        "fstand \xe6\xb8\xac\xf0\x9f\x98\x80] - File Exception: File [/dev/full], "
        "Cause [13] [DiskFull]";
    EXPECT_EQ(result.strFailure, strMessage);
    ASSERT_EQ(result.datagrams.size(), 1u);
    EXPECT_TRUE(std::regex_match(result.datagrams[0], EventDatagram(result.nPid, strMessage)))
        << result.datagrams[0];
}

// A log daemon on a stream socket gets the event over a connection of its own, ended by a
// zero byte, as syslog(3) sends it there.
TEST_F(EventLogSyslogTest, StreamSocketGetsTheEventEndedByAZero) {
    const ChildResult result = RunWithPrivateLog(
        [] {
            CLogFile logger;
            logger.UpdateLogFile(CString(L"/dev/full"));
            logger.LogError(L"does not fit");
        },
        STREAM_LOG);
    ASSERT_TRUE(result.bRan) << result.strError;
    ASSERT_EQ(result.datagrams.size(), 1u);
    const std::string& strSent = result.datagrams[0];
    ASSERT_FALSE(strSent.empty());
    EXPECT_EQ(strSent.back(), '\0');
    EXPECT_TRUE(std::regex_match(strSent.substr(0, strSent.size() - 1),
                                 EventDatagram(result.nPid, result.strFailure)))
        << strSent;
}

// Without a log daemon the event is lost silently: the failure takes its usual course.
TEST_F(EventLogSyslogTest, NoLogDaemonLosesTheEventSilently) {
    const ChildResult result = RunWithPrivateLog(
        [] {
            CLogFile logger;
            logger.UpdateLogFile(CString(L"/dev/full"));
            const CString line = logger.LogError(L"does not fit");
            if (line.IsEmpty()) _exit(5);
        },
        NO_LOG);
    ASSERT_TRUE(result.bRan) << result.strError;
    EXPECT_EQ(result.strFailure,
              "[Recorder] - File Exception: File [/dev/full], Cause [13] [DiskFull]");
    EXPECT_TRUE(result.datagrams.empty());
}

// The host's own use of syslog keeps its ident, options and facility around the report.
TEST_F(EventLogSyslogTest, HostSyslogSettingsAreLeftAlone) {
    const ChildResult result = RunWithPrivateLog([] {
        openlog("vesk-host", LOG_PID, LOG_LOCAL3);
        syslog(LOG_INFO, "before");
        CLogFile logger;
        logger.UpdateLogFile(CString(L"/dev/full"));
        logger.LogError(L"does not fit");
        syslog(LOG_INFO, "after");
        closelog();
    });
    ASSERT_TRUE(result.bRan) << result.strError;
    ASSERT_EQ(result.datagrams.size(), 3u);
    const std::string strHost = "vesk-host\\[" + std::to_string(result.nPid) + "\\]: ";
    // LOG_LOCAL3 | LOG_INFO is 158.
    EXPECT_TRUE(std::regex_match(result.datagrams[0], std::regex("<158>.* " + strHost + "before")))
        << result.datagrams[0];
    EXPECT_TRUE(
        std::regex_match(result.datagrams[1], EventDatagram(result.nPid, result.strFailure)))
        << result.datagrams[1];
    EXPECT_TRUE(std::regex_match(result.datagrams[2], std::regex("<158>.* " + strHost + "after")))
        << result.datagrams[2];
}
