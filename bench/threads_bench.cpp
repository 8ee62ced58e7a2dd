// Lines per second into a log file from several threads sharing one logger, against one
// thread writing the same number of lines, and against spdlog from as many threads:
//
// - BM_Lines1Thread, BM_Lines2Threads, BM_Lines4Threads, BM_Lines8Threads: every round
//   writes 8000 lines of LogWarning(L"Pressure %d bar, iteration %d", 3, i) through one
//   CLogFile(L"Pump"), from 1, 2, 4 or 8 threads of 8000 / n lines each.
// - BM_SpdlogLines1Thread, BM_SpdlogLines8Threads: the same 8000 lines through spdlog's
//   thread-safe basic file sink with the library's layout and a flush after every line
//   (SpdlogSupport.h), the peer a host would pick that keeps its file open.
//
// The threads are started fresh in every round, also the single one, so that each side
// pays for starting its threads; they wait for each other and then log at once. The rate
// is the benchmark's items_per_second: lines per second of wall time. The counter
// cpu_ns_per_line is the processor time of the whole process (user and system, all
// threads) per line: what the lines cost a host that has its own work for the processors.
// A benchmark of more threads than the machine has processors is skipped, with a note that
// says so (lines of threads that cannot run at once measure the scheduler).
//
// Run: make bench (all programs and the table), or build/bench/bench/threads_bench.

#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "SpdlogSupport.h"

namespace {

using veskbench::CBenchDir;

constexpr int kLinesPerRound = 8000;

// Runs the rounds: nThreads threads that call log(i) for their share of the round's lines.
// Processor time of the whole process, in nanoseconds.
double ProcessCpuNanos() {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

template <class TLog>
void Rounds(benchmark::State& state, int nThreads, const TLog& log) {
    const unsigned nProcessors = std::thread::hardware_concurrency();
    if (nProcessors != 0 && static_cast<unsigned>(nThreads) > nProcessors)
        return state.SkipWithError(("only " + std::to_string(nProcessors) + " processors for " +
                                    std::to_string(nThreads) + " threads")
                                       .c_str());
    double nCpuNanos = 0;
    for (auto _ : state) {
        const double nCpuBefore = ProcessCpuNanos();
        std::atomic<int> nReady(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < nThreads; ++t) {
            threads.emplace_back([&log, &nReady, nThreads] {
                nReady.fetch_add(1);
                while (nReady.load() < nThreads) std::this_thread::yield();
                for (int i = 0; i < kLinesPerRound / nThreads; ++i) log(i);
            });
        }
        for (std::thread& thread : threads) thread.join();
        nCpuNanos += ProcessCpuNanos() - nCpuBefore;
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerRound);
    state.counters["cpu_ns_per_line"] =
        nCpuNanos / static_cast<double>(state.iterations() * kLinesPerRound);
}

void Lines(benchmark::State& state, int nThreads) {
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    Rounds(state, nThreads, [&logger](int i) {
        benchmark::DoNotOptimize(logger.LogWarning(VESKBENCH_FORMAT, 3, i));
    });
}

void SpdlogLines(benchmark::State& state, int nThreads) {
    std::string strError;
    const std::shared_ptr<spdlog::logger> logger =
        veskbench::MakeSpdlogFileLogger(CBenchDir::Get().File("spdlog.log"), strError);
    if (!logger) return state.SkipWithError(strError.c_str());
    spdlog::logger& peer = *logger;
    Rounds(state, nThreads, [&peer](int i) { peer.warn(VESKBENCH_PEER_FORMAT, 3, i); });
    spdlog::drop("Pump");
}

void BM_Lines1Thread(benchmark::State& state) { Lines(state, 1); }
void BM_Lines2Threads(benchmark::State& state) { Lines(state, 2); }
void BM_Lines4Threads(benchmark::State& state) { Lines(state, 4); }
void BM_Lines8Threads(benchmark::State& state) { Lines(state, 8); }
void BM_SpdlogLines1Thread(benchmark::State& state) { SpdlogLines(state, 1); }
void BM_SpdlogLines8Threads(benchmark::State& state) { SpdlogLines(state, 8); }

}  // namespace

VESKBENCH(BM_Lines1Thread);
VESKBENCH(BM_Lines2Threads);
VESKBENCH(BM_Lines4Threads);
VESKBENCH(BM_Lines8Threads);
VESKBENCH(BM_SpdlogLines1Thread);
VESKBENCH(BM_SpdlogLines8Threads);

VESKBENCH_MAIN()
