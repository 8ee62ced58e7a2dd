// BenchSupport.h: what the native benchmark programs share.
//
// Every program compares the library with a reference in one process. Its main()
// (VESKBENCH_MAIN) runs each benchmark in 21 rounds (Google Benchmark's repetitions),
// the rounds of all benchmarks of the program shuffled together, so that a slow spell of
// the machine falls on every variant alike; the table printer (report.py) takes the
// median of the rounds. Arguments given on the command line come after these defaults
// and override them (--benchmark_repetitions=5, say).
//
// The log files live in a temporary directory of the process (under TMPDIR, else /tmp),
// removed when the program ends.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VeskLib.h"

namespace veskbench {

// Seconds that one round of one benchmark runs for at least.
constexpr double kRoundSeconds = 0.1;

// The message every benchmark logs: a line of about 70 bytes with its prefix and time.
#define VESKBENCH_FORMAT L"Pressure %d bar, iteration %d"
#define VESKBENCH_PEER_FORMAT "Pressure {} bar, iteration {}"
#define VESKBENCH_PREFIX L"Pump"

// The temporary directory of the process, made on first use.
class CBenchDir {
public:
    static CBenchDir& Get() {
        static CBenchDir dir;
        return dir;
    }
    // The path of file pszName in the directory (the directory itself for an empty name).
    std::string File(const char* pszName) const { return m_strDir + "/" + pszName; }
    bool IsValid() const { return !m_strDir.empty(); }

private:
    CBenchDir() {
        const char* pszBase = std::getenv("TMPDIR");
        std::string templ =
            std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/veskbench.XXXXXX";
        m_strDir = mkdtemp(&templ[0]) ? templ : std::string();
    }
    ~CBenchDir() {
        if (!m_strDir.empty()) std::system(("rm -rf '" + m_strDir + "'").c_str());
    }
    std::string m_strDir;
};

// A path of the plain characters the benchmarks use, as the library takes it.
inline CString Wide(const std::string& str) {
    return CString(std::wstring(str.begin(), str.end()).c_str());
}

// A line the library returned, as the bytes it writes to the file (the lines here are
// plain ASCII, whose UTF-8 form is one byte per character).
inline std::string Narrow(const CString& str) {
    std::string result;
    for (int i = 0; i < str.GetLength(); ++i) result += static_cast<char>(str.GetString()[i]);
    return result;
}

// Empties (or creates) the file at strPath; false when that fails.
inline bool EmptyFile(const std::string& strPath) {
    const int fd = open(strPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    return fd >= 0 && close(fd) == 0;
}

// Points every logger of the process at strLog, emptied first: output on, the default
// threshold 4, and a size limit of 1 GiB that the benchmarks never reach (the size check
// still runs every 26th line, as it does for a host, so its cost is part of a line's).
// The settings hold while some logger lives: call it through the benchmark's own logger.
inline bool UseLogFile(CLogFile& logger, const std::string& strLog) {
    if (!EmptyFile(strLog)) return false;
    logger.UpdateStaticAttributes(Wide(strLog), 0, 4, 1 << 20, 25);
    return true;
}

// Runs the benchmarks with the defaults of the file comment before the caller's arguments.
inline int Main(int argc, char** argv) {
    static char szRepetitions[] = "--benchmark_repetitions=21";
    static char szInterleave[] = "--benchmark_enable_random_interleaving=true";
    static char szAggregates[] = "--benchmark_display_aggregates_only=true";
    std::vector<char*> args = {argv[0], szRepetitions, szInterleave, szAggregates};
    args.insert(args.end(), argv + 1, argv + argc);
    int nArgs = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&nArgs, args.data());
    if (benchmark::ReportUnrecognizedArguments(nArgs, args.data())) return 1;
    if (!CBenchDir::Get().IsValid()) {
        std::fprintf(stderr, "error: cannot make a temporary directory\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace veskbench

#define VESKBENCH_MAIN() \
    int main(int argc, char** argv) { return veskbench::Main(argc, argv); }

// Registers a benchmark timed by the wall clock, in rounds of kRoundSeconds.
#define VESKBENCH(function) BENCHMARK(function)->UseRealTime()->MinTime(veskbench::kRoundSeconds)
