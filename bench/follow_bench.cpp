// What a follower costs the writer: lines per second of one thread into a log, alone and
// while `vesklog -f` follows the same log as a process of its own, on disk (the program's
// temporary directory, under TMPDIR else /tmp) and on tmpfs (/dev/shm):
//
// - BM_LinesAloneDisk, BM_LinesFollowedDisk, BM_LinesAloneTmpfs, BM_LinesFollowedTmpfs:
//   every round writes kLinesPerRound lines of LogWarning(L"Pressure %d bar, iteration %d",
//   3, i) through one CLogFile(L"Pump"), into a log of its own (emptied for each run), with
//   the size control's limit out of reach.
// - Followed: for each run (the 21 of a benchmark are shuffled with the others') a `vesklog
//   -f -n 0` is started on the log, its output read and counted by a thread of this
//   program; the rounds start once it has printed a line logged for it, and after the run
//   it is stopped (SIGTERM: its last look takes what was written) and must have printed
//   every line, which is checked.
//
// The rate is the benchmark's items_per_second: lines per second of wall time.
//
// Run: make bench (all programs and the table), or build/bench/bench/follow_bench.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BenchSupport.h"

extern char** environ;

namespace {

using veskbench::CBenchDir;

constexpr int kLinesPerRound = 1000;

// A directory on tmpfs for the program's logs, removed at its end; empty when there is none.
class CTmpfsDir {
public:
    static CTmpfsDir& Get() {
        static CTmpfsDir dir;
        return dir;
    }
    std::string File(const char* pszName) const { return m_strDir + "/" + pszName; }
    bool IsValid() const { return !m_strDir.empty(); }

private:
    CTmpfsDir() {
        struct stat st;
        if (stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode)) return;
        std::string templ = "/dev/shm/veskbench.XXXXXX";
        m_strDir = mkdtemp(&templ[0]) ? templ : std::string();
    }
    ~CTmpfsDir() {
        if (!m_strDir.empty()) std::system(("rm -rf '" + m_strDir + "'").c_str());
    }
    std::string m_strDir;
};

// `vesklog -f -n 0 LOG` with its output counted in lines.
class CFollower {
public:
    ~CFollower() { Stop(); }

    bool Start(const std::string& strLog) {
        int aPipe[2];
        if (pipe2(aPipe, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
        const std::string strProgram = VESKBENCH_VESKLOG;
        std::vector<char*> argv = {const_cast<char*>(strProgram.c_str()),
                                   const_cast<char*>("-f"),
                                   const_cast<char*>("-n"),
                                   const_cast<char*>("0"),
                                   const_cast<char*>(strLog.c_str()),
                                   nullptr};
        const int nResult =
            posix_spawn(&m_pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(aPipe[1]);
        if (nResult != 0) {
            close(aPipe[0]);
            m_pid = -1;
            return false;
        }
        m_reader = std::thread([this, fd = aPipe[0]] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = read(fd, buffer, sizeof(buffer));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                long long nLines = 0;
                for (ssize_t i = 0; i < n; ++i) nLines += buffer[i] == '\n';
                m_nLines.fetch_add(nLines);
            }
            close(fd);
        });
        return true;
    }
    // Waits until it has printed nLines lines; false after nMillis.
    bool WaitForLines(long long nLines, int nMillis = 10000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (m_nLines.load() < nLines) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Ends it; the count of the lines it printed.
    long long Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int nStatus = 0;
            waitpid(m_pid, &nStatus, 0);
            m_pid = -1;
        }
        if (m_reader.joinable()) m_reader.join();
        return m_nLines.load();
    }

private:
    pid_t m_pid = -1;
    std::thread m_reader;
    std::atomic<long long> m_nLines{0};
};

void Lines(benchmark::State& state, const std::string& strLog, bool bFollowed) {
    if (strLog.empty()) return state.SkipWithError("no directory for the log");
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, strLog))
        return state.SkipWithError("cannot create the log file");
    CFollower follower;
    if (bFollowed) {
        if (!follower.Start(strLog)) return state.SkipWithError("cannot start vesklog");
        // Once it follows: it shows what comes after its start, so lines are logged until
        // one comes through.
        bool bFollowing = false;
        for (int i = 0; i < 1000 && !bFollowing; ++i) {
            logger.LogInfo(L"follower ready?");
            bFollowing = follower.WaitForLines(1, 10);
        }
        if (!bFollowing) return state.SkipWithError("vesklog shows no line");
    }
    long long nWritten = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerRound; ++i)
            benchmark::DoNotOptimize(logger.LogWarning(VESKBENCH_FORMAT, 3, i));
        nWritten += kLinesPerRound;
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerRound);
    if (bFollowed) {
        // Every line of the rounds must have been shown, after the first one logged for it.
        const bool bAll = follower.WaitForLines(nWritten + 1);
        const long long nShown = follower.Stop();
        if (!bAll || nShown < nWritten + 1)
            state.SkipWithError(("vesklog showed " + std::to_string(nShown) + " of " +
                                 std::to_string(nWritten + 1) + " lines")
                                    .c_str());
    }
}

void BM_LinesAloneDisk(benchmark::State& state) {
    Lines(state, CBenchDir::Get().File("alone.log"), false);
}
void BM_LinesFollowedDisk(benchmark::State& state) {
    Lines(state, CBenchDir::Get().File("followed.log"), true);
}
void BM_LinesAloneTmpfs(benchmark::State& state) {
    Lines(state, CTmpfsDir::Get().IsValid() ? CTmpfsDir::Get().File("alone.log") : "", false);
}
void BM_LinesFollowedTmpfs(benchmark::State& state) {
    Lines(state, CTmpfsDir::Get().IsValid() ? CTmpfsDir::Get().File("followed.log") : "", true);
}

}  // namespace

VESKBENCH(BM_LinesAloneDisk);
VESKBENCH(BM_LinesFollowedDisk);
VESKBENCH(BM_LinesAloneTmpfs);
VESKBENCH(BM_LinesFollowedTmpfs);

VESKBENCH_MAIN()
