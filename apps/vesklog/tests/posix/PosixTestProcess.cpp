// Test processes natively: posix_spawn with pipes, SIGSTOP and SIGCONT to pause.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "TestProcess.h"

// Runs a child program with its output captured through pipes. Start spawns it with redirected
// standard streams and an edited environment, and hands each pipe to a reader thread that appends
// to a string until end of file. Output, Errors and WaitForOutput look at those strings under the
// same mutex while the child may still be writing. Wait reaps the child and joins the readers, so
// the captured text is complete once it returns an exit code.
extern char** environ;

std::string TestProgramPath(const char* pszName) {
    const std::string strName = pszName;
    if (strName == "vesklog") return VESKLOG_PROGRAM;
    if (strName == "vesklog_writer") return VESKLOG_WRITER;
    return strName;
}

bool TestSetModified(const std::string& strPath, long long tSeconds) {
    // The first entry is the access time, the second the modification time; both get the same
    // whole second.
    const struct timespec times[2] = {{static_cast<time_t>(tSeconds), 0},
                                      {static_cast<time_t>(tSeconds), 0}};
    return utimensat(AT_FDCWD, strPath.c_str(), times, 0) == 0;
}

bool TestZoneCanBeSet() { return true; }

struct CTestProcess::Impl {
    std::string strInput = "/dev/null";
    std::map<std::string, std::string> environment;  // in place of the test's own
    pid_t pid = -1;
    // Set once waitpid has reaped the child. From then on the system may reuse the pid, so no
    // signal may be sent to it.
    bool bEnded = false;
    int nStatus = 0;
    std::thread outReader;
    std::thread errReader;
    std::mutex lock;
    std::condition_variable changed;
    std::string strOut;
    std::string strErr;

    // Runs on a reader thread and owns fd. The mutex is held just for the append, not during the
    // blocking read, so the output can be queried while the child is silent.
    void Read(int fd, std::string& target) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard<std::mutex> guard(lock);
            target.append(buffer, static_cast<size_t>(n));
            changed.notify_all();
        }
        close(fd);
    }
};

CTestProcess::CTestProcess() : m_pImpl(new Impl) {}

CTestProcess::~CTestProcess() {
    Kill();
    Wait(10000);
    // Wait returns before its joins when it times out, and destroying a joinable thread would
    // terminate the test. The readers also use Impl, so they must end before the delete.
    if (m_pImpl->outReader.joinable()) m_pImpl->outReader.join();
    if (m_pImpl->errReader.joinable()) m_pImpl->errReader.join();
    delete m_pImpl;
}

bool CTestProcess::Start(const std::string& strProgram, const std::vector<std::string>& args,
                         bool bMergeErrors) {
    // The -1 values stay when errors are merged and mean that there is no second pipe to close or
    // read.
    int aOut[2], aErr[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends themselves out of spawned programs; the copies made by dup2
    // below stay open in the child.
    if (pipe2(aOut, O_CLOEXEC) != 0) return false;
    if (!bMergeErrors && pipe2(aErr, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, m_pImpl->strInput.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_adddup2(&actions, aOut[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, bMergeErrors ? aOut[1] : aErr[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(strProgram.c_str()));
    for (const std::string& strArg : args) argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** ppsz = environ; *ppsz; ++ppsz) {
        const std::string strVariable = *ppsz;
        // Compares the name before the equals sign: with TZ set, an inherited "TZ=UTC" is dropped
        // and the new value is added below, so the child sees one TZ.
        if (!m_pImpl->environment.count(strVariable.substr(0, strVariable.find('='))))
            variables.push_back(strVariable);
    }
    for (const auto& variable : m_pImpl->environment)
        variables.push_back(variable.first + "=" + variable.second);
    std::vector<char*> envp;
    // Pointers are taken only now that the vector is complete, since growing it could move the
    // strings.
    for (std::string& strVariable : variables) envp.push_back(&strVariable[0]);
    envp.push_back(nullptr);
    const int nResult =
        posix_spawn(&m_pImpl->pid, strProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the readers would never see end of file and
    // joining them would hang.
    close(aOut[1]);
    if (aErr[1] >= 0) close(aErr[1]);
    if (nResult != 0) {
        close(aOut[0]);
        if (aErr[0] >= 0) close(aErr[0]);
        m_pImpl->pid = -1;
        return false;
    }
    Impl& impl = *m_pImpl;
    impl.outReader = std::thread([&impl, fd = aOut[0]] { impl.Read(fd, impl.strOut); });
    if (aErr[0] >= 0)
        impl.errReader = std::thread([&impl, fd = aErr[0]] { impl.Read(fd, impl.strErr); });
    return true;
}

void CTestProcess::SetInput(const std::string& strPath) { m_pImpl->strInput = strPath; }

void CTestProcess::SetEnvironment(const std::string& strName, const std::string& strValue) {
    m_pImpl->environment[strName] = strValue;
}

unsigned long CTestProcess::Pid() const { return static_cast<unsigned long>(m_pImpl->pid); }

std::string CTestProcess::Output() {
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    return m_pImpl->strOut;
}

std::string CTestProcess::Errors() {
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    return m_pImpl->strErr;
}

bool CTestProcess::WaitForOutput(const std::string& strText, int nMillis) {
    std::unique_lock<std::mutex> guard(m_pImpl->lock);
    // The condition is tested before the first wait, so text that has already arrived succeeds at
    // once. The whole output is searched, which finds text split over two reads.
    return m_pImpl->changed.wait_for(guard, std::chrono::milliseconds(nMillis), [&] {
        return m_pImpl->strOut.find(strText) != std::string::npos;
    });
}

int CTestProcess::Wait(int nMillis) {
    Impl& impl = *m_pImpl;
    if (impl.pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    // A later call skips the loop and reports the stored status again, as a child can be reaped
    // only once.
    while (!impl.bEnded) {
        const pid_t done = waitpid(impl.pid, &impl.nStatus, WNOHANG);
        if (done == impl.pid) {
            impl.bEnded = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (impl.outReader.joinable()) impl.outReader.join();
    if (impl.errReader.joinable()) impl.errReader.join();
    if (WIFEXITED(impl.nStatus)) return WEXITSTATUS(impl.nStatus);
    // Death by a signal gives a nonzero code as shells do: SIGKILL, 9, becomes 137.
    return 128 + WTERMSIG(impl.nStatus);
}

void CTestProcess::Pause() {
    if (m_pImpl->pid > 0 && !m_pImpl->bEnded) kill(m_pImpl->pid, SIGSTOP);
}

void CTestProcess::Resume() {
    if (m_pImpl->pid > 0 && !m_pImpl->bEnded) kill(m_pImpl->pid, SIGCONT);
}

void CTestProcess::Kill() {
    if (m_pImpl->pid > 0 && !m_pImpl->bEnded) {
        kill(m_pImpl->pid, SIGKILL);
        kill(m_pImpl->pid, SIGCONT);
    }
}
