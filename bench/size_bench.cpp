// The cost of the size control of the log file, through the public logging path:
//
// - BM_LineWithoutCheck and BM_LineWithCheck append one line to a small log file, the
//   second with a size check before it (the file stays below the limit, so the check
//   only measures it). Their difference is the cost of one check.
// - BM_TrimOf1MiB appends one line that trims a 1 MiB log file (25 per cent dropped from
//   its head, the rest kept behind the two notices); the file is written anew, outside
//   the timing, before every iteration.
// - BM_TrimFloorOf1MiB is the least that trimming the same file in place takes, as a
//   reference: open, fstat, read the kept 768 KiB, write the notices and the tail at the
//   start, cut the file to length, append the line, close.
// - BM_FsyncOf768KiB is a reference for what making every trim durable against a power
//   loss would add: one fsync(2) of a freshly written file of the size a trim of 1 MiB
//   writes.
//
// Run: make bench (all programs and the table), or build/bench/bench/size_bench.

#include <sys/stat.h>

#include <vector>

#include "BenchSupport.h"

namespace {

using veskbench::CBenchDir;
using veskbench::Wide;

// Sets the count of lines since the last check, as a host's derived class may.
struct SizeState : CLogFile {
    static void SetPollCount(int n) { m_nLogPollMax = n; }
};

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
    const std::string strLog = CBenchDir::Get().File("small.log");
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
    const std::string strLog = CBenchDir::Get().File("big.log");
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

void BM_TrimFloorOf1MiB(benchmark::State& state) {
    const std::string strLog = CBenchDir::Get().File("floor.log");
    const std::string content = LogLines(1024 * 1024);
    const std::string notices =
        "Automatic log file size control keeps log size below [1024] KBytes\r\n"
        "Log info was reduced from [1024] KBytes to [768] KBytes\r\n\r\n";
    const std::string line = "Dec 23 11:14:37.842\tINFO\tthe line that trims\r\n";
    std::vector<char> tail;
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteFile(strLog, content)) return state.SkipWithError("cannot write the file");
        state.ResumeTiming();
        const int fd = open(strLog.c_str(), O_RDWR | O_CLOEXEC);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0) return state.SkipWithError("cannot open the file");
        // The cut: the first line end at or after a quarter of the file.
        const off_t nCut = static_cast<off_t>(content.find('\n', info.st_size / 4) + 1);
        tail.resize(static_cast<size_t>(info.st_size - nCut));
        const off_t nEnd = static_cast<off_t>(notices.size() + tail.size());
        if (pread(fd, tail.data(), tail.size(), nCut) != static_cast<ssize_t>(tail.size()) ||
            pwrite(fd, notices.data(), notices.size(), 0) != static_cast<ssize_t>(notices.size()) ||
            pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(notices.size())) !=
                static_cast<ssize_t>(tail.size()) ||
            pwrite(fd, line.data(), line.size(), nEnd) != static_cast<ssize_t>(line.size()) ||
            ftruncate(fd, nEnd + static_cast<off_t>(line.size())) != 0 || close(fd) != 0)
            return state.SkipWithError("read, write or truncate failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
}

void BM_FsyncOf768KiB(benchmark::State& state) {
    const std::string strFile = CBenchDir::Get().File("fsync.log");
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

VESKBENCH(BM_LineWithoutCheck);
VESKBENCH(BM_LineWithCheck);
VESKBENCH(BM_TrimOf1MiB);
VESKBENCH(BM_TrimFloorOf1MiB);
VESKBENCH(BM_FsyncOf768KiB);

VESKBENCH_MAIN()
