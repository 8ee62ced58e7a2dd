// The reader's system services natively: standard streams, inotify, signals and process
// ids. There is no debugger output here: the library's debugger output goes to the
// standard error of the logging process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "Platform.h"

namespace {

// What is gathered before it is written, and the pipe asked for when the output is one: a
// reader of the pipe then takes a large piece at a time, not one every 64 KiB (the pipe's
// usual size), which costs both sides a switch each.
const size_t SINK_BYTES = 256 * 1024;
const int PIPE_BYTES = 1024 * 1024;

class CFdSink : public CTextSink {
public:
    explicit CFdSink(int fd) : m_fd(fd) {
        struct stat st;
        // As large as the system lets a user have it; it stays as it was where it does not.
        if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, PIPE_BYTES);
    }
    ~CFdSink() override { Flush(); }

    void Write(const std::string& strText) override { Append(strText.data(), strText.size()); }
    void Append(const char* p, size_t n) override {
        m_buffer.append(p, n);
        Gathered();
    }
    CByteBuffer* Gather() override { return &m_buffer; }
    void Gathered() override {
        if (m_buffer.size() >= SINK_BYTES) Flush();
    }
    void Flush() override {
        size_t nDone = 0;
        while (nDone < m_buffer.size()) {
            const ssize_t n = write(m_fd, m_buffer.data() + nDone, m_buffer.size() - nDone);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // a closed pipe: what is left cannot go anywhere
            nDone += static_cast<size_t>(n);
        }
        m_buffer.clear();
    }
    bool IsTerminal() const override { return isatty(m_fd) == 1; }

private:
    int m_fd;
    CByteBuffer m_buffer;
};

// Set by the signal handler, read by every thread (--forward reads and sends in two): a
// lock-free atomic, which a handler may store to.
std::atomic<bool> g_bInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "an interrupt flag a handler may set");

void OnInterrupt(int) {
    // The handler keeps errno as the interrupted call left it.
    const int nErrno = errno;
    g_bInterrupted = true;
    errno = nErrno;
}

}  // namespace

std::unique_ptr<CTextSink> VeskStandardSink(bool bError) {
    return std::unique_ptr<CTextSink>(new CFdSink(bError ? STDERR_FILENO : STDOUT_FILENO));
}

std::vector<std::string> VeskArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

CInputStream::CInputStream() : m_hStream(-1), m_bOwned(false) {}

CInputStream::~CInputStream() {
    if (m_bOwned && m_hStream >= 0) close(static_cast<int>(m_hStream));
}

void CInputStream::OpenStandardInput() {
    m_hStream = STDIN_FILENO;
    // Not owned, so the destructor leaves standard input open.
    m_bOwned = false;
}

int CInputStream::Open(const std::string& strPath, std::string& strError) {
    struct stat st;
    // A path that stat cannot reach also gives STREAM_FILE, with strError untouched.
    if (stat(strPath.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return STREAM_FILE;
    // A FIFO's open waits for its writer, as cat's does; an interrupt ends the wait.
    int fd;
    do {
        fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR && !g_bInterrupted);
    if (fd < 0) {
        strError = strerror(errno);
        return STREAM_FAILED;
    }
    m_hStream = fd;
    m_bOwned = true;
    return STREAM_OPEN;
}

bool CInputStream::Read(std::string& bytes, bool& bDrained) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(static_cast<int>(m_hStream), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR && !g_bInterrupted) continue;
        // End of input, an error and an interrupt all end the stream here, with bytes left as it
        // was.
        if (n <= 0) return false;
        bytes.assign(buffer, static_cast<size_t>(n));
        struct pollfd more = {static_cast<int>(m_hStream), POLLIN, 0};
        // The zero timeout asks without waiting whether more input is ready; true means the caller
        // has everything available for now.
        bDrained = poll(&more, 1, 0) <= 0 || (more.revents & POLLIN) == 0;
        return true;
    }
}

struct CChangeWaiter::Impl {
    int fd = -1;
    std::map<std::string, int> directories;  // with their watches (-1: none)

    // Growth, a trim's writes and cuts (IN_MODIFY), a new file, a rename, a removal, a
    // changed mode.
    void Add(const std::string& strDir, int& nWatch) {
        nWatch = inotify_add_watch(
            fd, strDir.c_str(),
            IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB);
    }
    void Drain() {
        // Every event only says "look again": they are all read at once.
        char buffer[16384];
        while (read(fd, buffer, sizeof(buffer)) > 0) {
        }
    }
};

CChangeWaiter::CChangeWaiter() : m_pImpl(new Impl) {
    m_pImpl->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

CChangeWaiter::~CChangeWaiter() {
    if (m_pImpl->fd >= 0) close(m_pImpl->fd);
    delete m_pImpl;
}

void CChangeWaiter::Watch(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    const std::string strDir = nSlash == std::string::npos ? "."
                               : nSlash == 0               ? "/"
                                                           : strPath.substr(0, nSlash);
    if (m_pImpl->fd < 0 || m_pImpl->directories.count(strDir)) return;
    m_pImpl->Add(strDir, m_pImpl->directories[strDir]);
}

bool CChangeWaiter::Wait(int nMillis) {
    if (g_bInterrupted) return false;
    if (m_pImpl->fd < 0) {
        struct timespec rest = {nMillis / 1000, (nMillis % 1000) * 1000000L};
        nanosleep(&rest, &rest);
        return false;
    }
    struct pollfd wait = {m_pImpl->fd, POLLIN, 0};
    if (poll(&wait, 1, nMillis) <= 0) return false;
    m_pImpl->Drain();
    return true;
}

bool CChangeWaiter::Pause(int nMillis) {
    // The watches are taken away meanwhile: a watched file's every write costs its writer
    // an event, which a pause would not read any sooner.
    if (m_pImpl->fd >= 0)
        for (auto& directory : m_pImpl->directories)
            if (directory.second >= 0) inotify_rm_watch(m_pImpl->fd, directory.second);
    // A signal (an interrupt) ends the sleep early.
    struct timespec rest = {nMillis / 1000, (nMillis % 1000) * 1000000L};
    if (!g_bInterrupted) nanosleep(&rest, &rest);
    if (m_pImpl->fd < 0) return true;
    for (auto& directory : m_pImpl->directories) m_pImpl->Add(directory.first, directory.second);
    // The events of the removal; what changed meanwhile the caller's next look finds.
    m_pImpl->Drain();
    return true;
}

CProcessWatch::CProcessWatch() : m_nPid(0), m_hProcess(nullptr) {}

CProcessWatch::~CProcessWatch() {}

bool CProcessWatch::Open(unsigned long nPid) {
    m_nPid = nPid;
    // Zero is refused because kill would take it as the caller's own process group.
    return nPid > 0 && Alive();
}

bool CProcessWatch::Alive() {
    const pid_t pid = static_cast<pid_t>(m_nPid);
    // Signal 0 sends nothing and only checks the id; EPERM means the process exists but belongs to
    // someone else.
    if (kill(pid, 0) != 0 && errno != EPERM) return false;
    // A process that has ended but was not yet waited for by its parent still has its id.
    std::ifstream stat("/proc/" + std::to_string(m_nPid) + "/stat");
    std::string text;
    // Without a readable entry in /proc, the answer from kill stands.
    if (!std::getline(stat, text)) return true;
    // The name in parentheses may itself contain ')', so the last one counts. In "42 (a) b) Z 1"
    // it is at index 8, and index 10 holds the state 'Z', so the process counts as ended.
    const size_t nName = text.rfind(')');
    return nName == std::string::npos || nName + 2 >= text.size() || text[nName + 2] != 'Z';
}

void VeskCatchInterrupts() {
    struct sigaction action;
    // This leaves sa_flags at 0, without SA_RESTART, so a blocked open or read returns EINTR and
    // its loop gets to see the flag.
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool VeskInterrupted() { return g_bInterrupted; }

struct CDebugOutputMonitor::Impl {};

CDebugOutputMonitor::CDebugOutputMonitor() : m_pImpl(nullptr) {}

CDebugOutputMonitor::~CDebugOutputMonitor() {}

// Fails every time, and Next likewise returns false without touching its arguments.
bool CDebugOutputMonitor::Open(std::string& strError) {
    strError =
        "--debug-output reads the Windows debugger output; here the library's debugger output "
        "goes to the standard error of the process that logs";
    return false;
}

bool CDebugOutputMonitor::Next(int, unsigned long&, std::string&) { return false; }
