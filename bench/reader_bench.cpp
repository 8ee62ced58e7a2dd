// How fast vesklog reads a large log, against `grep -c` on the same file, each a process of
// its own whose output this program reads from a pipe (grep writes nothing to /dev/null
// that it would count: GNU grep stops at the first match there):
//
// - BM_GrepCount: grep -c INFO LOG, the floor of reading the file.
// - BM_ReadPlain, BM_ReadLevel, BM_ReadGrep, BM_ReadJson: vesklog LOG, with --level WARN,
//   --grep 'timeout|refused', --json, read to its end.
// - BM_FollowStart: vesklog -f LOG until its first line (the last 10 records come from the
//   end of the file), then it is stopped; BM_LastRecords: vesklog -n 10 LOG to its end.
//
// The log has the library's layout: lines of every level and several prefixes, about 70
// bytes each, a message with a second line now and then, made once by this program
// (VESKBENCH_READER_MB megabytes, 64 unless the environment says otherwise) in its
// temporary directory, and in the page cache for every run alike.
//
// Run: make bench (all programs and the table), or build/bench/bench/reader_bench
// (VESKBENCH_READER_MB=512 for a log of half a gigabyte).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {

using veskbench::CBenchDir;

// The log of the benchmarks, made on first use; empty when it cannot be written.
const std::string& BenchLog() {
    static const std::string strLog = [] {
        const char* pszMegabytes = std::getenv("VESKBENCH_READER_MB");
        const long long nBytes =
            (pszMegabytes && std::atoll(pszMegabytes) > 0 ? std::atoll(pszMegabytes) : 64) << 20;
        const std::string strPath = CBenchDir::Get().File("reader.log");
        FILE* pFile = std::fopen(strPath.c_str(), "wb");
        if (!pFile) return std::string();
        static const char* const LEVELS[10] = {"INFO", "INFO",  "INFO", "WARN", "ERROR",
                                               "FUNC", "DEBUG", "INFO", "WARN", "CRIT"};
        static const char* const PREFIXES[5] = {"[Pump] ", "[Motor - Axis1] ", "[Valve] ", "",
                                                "[Recorder - Disk] "};
        static const char* const MESSAGES[5] = {
            "Pressure %d bar, iteration %d", "axis stalled at %d mm (line %d)",
            "connection refused by %d.%d", "timeout after %d ms, retry %d", "MoveTo enter %d %d"};
        std::string strChunk;
        char szLine[256];
        long long nWritten = 0;
        for (long long n = 0; nWritten < nBytes; ++n) {
            const long long nMillis = n % 86400000;
            int nLength = std::snprintf(
                szLine, sizeof(szLine), "Mar %02d %02lld:%02lld:%02lld.%03lld\t%s\t%s",
                7 + static_cast<int>(n / 86400000 % 20), nMillis / 3600000, nMillis / 60000 % 60,
                nMillis / 1000 % 60, nMillis % 1000, LEVELS[n % 10], PREFIXES[n % 5]);
            nLength += std::snprintf(szLine + nLength, sizeof(szLine) - nLength, MESSAGES[n % 5],
                                     static_cast<int>(n % 97), static_cast<int>(n));
            strChunk.append(szLine, static_cast<size_t>(nLength));
            strChunk += "\r\n";
            if (n % 50 == 0) strChunk += "    the second line of a message\r\n";
            if (strChunk.size() >= (1 << 20)) {
                nWritten +=
                    static_cast<long long>(std::fwrite(strChunk.data(), 1, strChunk.size(), pFile));
                strChunk.clear();
            }
        }
        nWritten += static_cast<long long>(std::fwrite(strChunk.data(), 1, strChunk.size(), pFile));
        return std::fclose(pFile) == 0 ? strPath : std::string();
    }();
    return strLog;
}

// Runs the program with its output read from a pipe: until it ends, or (bFirstLine) until
// its first line, when it is stopped. False when it cannot be started or fails.
bool Run(const std::vector<std::string>& args, bool bFirstLine) {
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aPipe[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& strArg : args) argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int nResult = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aPipe[1]);
    if (nResult != 0) {
        close(aPipe[0]);
        return false;
    }
    static char buffer[1 << 20];
    bool bLine = false;
    for (;;) {
        const ssize_t n = read(aPipe[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (bFirstLine && memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr) {
            bLine = true;
            kill(pid, SIGTERM);
            break;
        }
    }
    close(aPipe[0]);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    if (bFirstLine) return bLine;
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) <= 1;
}

void Process(benchmark::State& state, std::vector<std::string> args, bool bFirstLine = false) {
    if (BenchLog().empty()) return state.SkipWithError("cannot write the log");
    args.push_back(BenchLog());
    for (auto _ : state)
        if (!Run(args, bFirstLine)) return state.SkipWithError(("cannot run " + args[0]).c_str());
}

void BM_GrepCount(benchmark::State& state) { Process(state, {"grep", "-c", "INFO"}); }
void BM_ReadPlain(benchmark::State& state) { Process(state, {VESKBENCH_VESKLOG}); }
void BM_ReadLevel(benchmark::State& state) {
    Process(state, {VESKBENCH_VESKLOG, "--level", "WARN"});
}
void BM_ReadGrep(benchmark::State& state) {
    Process(state, {VESKBENCH_VESKLOG, "--grep", "timeout|refused"});
}
void BM_ReadJson(benchmark::State& state) { Process(state, {VESKBENCH_VESKLOG, "--json"}); }
void BM_FollowStart(benchmark::State& state) { Process(state, {VESKBENCH_VESKLOG, "-f"}, true); }
void BM_LastRecords(benchmark::State& state) { Process(state, {VESKBENCH_VESKLOG, "-n", "10"}); }

}  // namespace

// One run of a program is one round.
#define VESKBENCH_PROCESS(function) BENCHMARK(function)->UseRealTime()->Iterations(1)

VESKBENCH_PROCESS(BM_GrepCount);
VESKBENCH_PROCESS(BM_ReadPlain);
VESKBENCH_PROCESS(BM_ReadLevel);
VESKBENCH_PROCESS(BM_ReadGrep);
VESKBENCH_PROCESS(BM_ReadJson);
VESKBENCH_PROCESS(BM_FollowStart);
VESKBENCH_PROCESS(BM_LastRecords);

VESKBENCH_MAIN()
