// The cost of the size control of the log file, through the public logging path:
//
// - BM_LineWithoutCheck and BM_LineWithCheck append one line to a small log file, the
//   second with a size check before it (the file stays below the limit, so the check
//   only measures it). Their difference is the cost of one check.
// - BM_TrimOf1MiB appends one line that trims a 1 MiB log file (25 per cent dropped, the
//   rest copied to a new file that replaces the log); the file is written anew, outside
//   the timing, before every iteration.
// - BM_FsyncOf768KiB is a reference for what making every trim durable against a power
//   loss would add: one fsync(2) of a freshly written file of the size a trim of 1 MiB
//   writes.
//
// Run: make bench (or cmake --preset bench && cmake --build --preset bench &&
// build/bench/bench/size_bench).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "VeskLib.h"

namespace {

// Sets the count of lines since the last check, as a host's derived class may.
struct SizeState : CLogFile {
    static void SetPollCount(int n) { m_nLogPollMax = n; }
};

// A temporary directory for one benchmark, removed with the object.
class CBenchDir {
public:
    CBenchDir() {
        const char* pszBase = std::getenv("TMPDIR");
        std::string templ =
            std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/vesksizebench.XXXXXX";
        m_strDir = mkdtemp(&templ[0]) ? templ : std::string();
    }
    ~CBenchDir() {
        if (!m_strDir.empty()) std::system(("rm -rf '" + m_strDir + "'").c_str());
    }
    std::string File(const char* pszName) const { return m_strDir + "/" + pszName; }
    bool IsValid() const { return !m_strDir.empty(); }

private:
    std::string m_strDir;
};

CString Wide(const std::string& str) {
    return CString(std::wstring(str.begin(), str.end()).c_str());
}

bool WriteFile(const std::string& strPath, const std::string& content) {
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile) return false;
    const bool bOk = std::fwrite(content.data(), 1, content.size(), pFile) == content.size();
    return std::fclose(pFile) == 0 && bOk;
}

// Log lines of 100 bytes each, to nBytes in all.
std::string LogLines(size_t nBytes) {
    std::string content;
    while (content.size() < nBytes)
        content += "Dec 23 11:14:37.842\tINFO\t" + std::string(73, 'x') + "\r\n";
    content.resize(nBytes);
    return content;
}

void LinesWithPoll(benchmark::State& state, int nPollBefore) {
    CBenchDir dir;
    if (!dir.IsValid()) return state.SkipWithError("no temporary directory");
    const std::string strLog = dir.File("small.log");
    WriteFile(strLog, LogLines(4096));
    CLogFile logger;
    // A limit of 1 GiB: the file never reaches it here.
    logger.UpdateStaticAttributes(Wide(strLog), 0, 4, 1 << 20, 25);
    for (auto _ : state) {
        SizeState::SetPollCount(nPollBefore);
        benchmark::DoNotOptimize(logger.LogInfo(L"a line of the benchmark"));
    }
}

void BM_LineWithoutCheck(benchmark::State& state) { LinesWithPoll(state, 0); }
void BM_LineWithCheck(benchmark::State& state) {
    LinesWithPoll(state, CLogFile::LOG_POLL_MESSAGE_RATIO);
}

void BM_TrimOf1MiB(benchmark::State& state) {
    CBenchDir dir;
    if (!dir.IsValid()) return state.SkipWithError("no temporary directory");
    const std::string strLog = dir.File("big.log");
    const std::string content = LogLines(1024 * 1024);
    CLogFile logger;
    logger.UpdateStaticAttributes(Wide(strLog), 0, 4, 1024, 25);
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteFile(strLog, content)) return state.SkipWithError("cannot write the log");
        SizeState::SetPollCount(CLogFile::LOG_POLL_MESSAGE_RATIO);
        state.ResumeTiming();
        benchmark::DoNotOptimize(logger.LogInfo(L"the line that trims"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
}

void BM_FsyncOf768KiB(benchmark::State& state) {
    CBenchDir dir;
    if (!dir.IsValid()) return state.SkipWithError("no temporary directory");
    const std::string strFile = dir.File("fsync.log");
    const std::string content = LogLines(768 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        const int fd = open(strFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 ||
            write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            return state.SkipWithError("cannot write the file");
        state.ResumeTiming();
        fsync(fd);
        state.PauseTiming();
        close(fd);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_LineWithoutCheck);
BENCHMARK(BM_LineWithCheck);
BENCHMARK(BM_TrimOf1MiB);
BENCHMARK(BM_FsyncOf768KiB);
