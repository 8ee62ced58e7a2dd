// The output call against the system calls that appending a line to a file needs at the
// least, each writing the same bytes (the line the library wrote) to a file of its own in
// the same directory:
//
// - BM_OutputCall: LogWarning(L"Pressure %d bar, iteration %d", 3, i) through a
//   CLogFile(L"Pump"), which builds the line and appends it to the log file.
// - BM_OpenWriteClose: open(O_APPEND), write, close.
// - BM_OpenFlockWriteClose: the same with an exclusive flock(2) taken after the open
//   (released by the close), as a logger does that holds the file against other
//   processes while it writes.
// - BM_WriteOpenFd: write(2) alone, on a descriptor opened once, as a logger does that
//   keeps its file open.
//
// Run: make bench (all programs and the table), or build/bench/bench/output_bench.

#include <sys/file.h>

#include "BenchSupport.h"

namespace {

using veskbench::CBenchDir;

// The bytes of one line as the library appends it, with an iteration number of six
// digits: written once through the library to a scratch file.
const std::string& SampleLine() {
    static const std::string line = [] {
        CLogFile logger(VESKBENCH_PREFIX);
        veskbench::UseLogFile(logger, CBenchDir::Get().File("sample.log"));
        return veskbench::Narrow(logger.LogWarning(VESKBENCH_FORMAT, 3, 100000));
    }();
    return line;
}

void BM_OutputCall(benchmark::State& state) {
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(logger.LogWarning(VESKBENCH_FORMAT, 3, ++i));
}

// The floors: nLock is 0 for none, LOCK_EX for an exclusive flock after the open.
void OpenWriteClose(benchmark::State& state, int nLock) {
    const std::string& line = SampleLine();
    const std::string strPath = CBenchDir::Get().File(nLock ? "flock.log" : "open.log");
    if (!veskbench::EmptyFile(strPath)) return state.SkipWithError("cannot create the file");
    for (auto _ : state) {
        const int fd = open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || (nLock && flock(fd, nLock) != 0) ||
            write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            close(fd) != 0)
            return state.SkipWithError("open, flock, write or close failed");
    }
}

void BM_OpenWriteClose(benchmark::State& state) { OpenWriteClose(state, 0); }
void BM_OpenFlockWriteClose(benchmark::State& state) { OpenWriteClose(state, LOCK_EX); }

void BM_WriteOpenFd(benchmark::State& state) {
    const std::string& line = SampleLine();
    const std::string strPath = CBenchDir::Get().File("write.log");
    const int fd = open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return state.SkipWithError("cannot create the file");
    for (auto _ : state) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            state.SkipWithError("write failed");
            break;
        }
    }
    close(fd);
}

}  // namespace

VESKBENCH(BM_OutputCall);
VESKBENCH(BM_OpenWriteClose);
VESKBENCH(BM_OpenFlockWriteClose);
VESKBENCH(BM_WriteOpenFd);

VESKBENCH_MAIN()
