// Lines per second into the log file from 8 threads sharing one logger, against one
// thread writing the same number of lines: every round writes 8 x 1000 lines of
// LogWarning(L"Pressure %d bar, iteration %d", 3, i) through one CLogFile(L"Pump"),
// either from 8 threads of 1000 lines each or from one thread of 8000 lines (both started
// fresh in the round, so that each side pays for starting its threads). The rate is the
// benchmark's items_per_second.
//
// Run: make bench (all programs and the table), or build/bench/bench/threads_bench.

#include <atomic>
#include <thread>

#include "BenchSupport.h"

namespace {

using veskbench::CBenchDir;

constexpr int kLinesPerRound = 8000;

void Lines(benchmark::State& state, int nThreads) {
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    for (auto _ : state) {
        // The threads wait for all of them to exist, then log at once.
        std::atomic<int> nReady(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < nThreads; ++t) {
            threads.emplace_back([&logger, &nReady, nThreads] {
                nReady.fetch_add(1);
                while (nReady.load() < nThreads) std::this_thread::yield();
                for (int i = 0; i < kLinesPerRound / nThreads; ++i)
                    benchmark::DoNotOptimize(logger.LogWarning(VESKBENCH_FORMAT, 3, i));
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kLinesPerRound);
}

void BM_Lines1Thread(benchmark::State& state) { Lines(state, 1); }
void BM_Lines8Threads(benchmark::State& state) { Lines(state, 8); }

}  // namespace

VESKBENCH(BM_Lines1Thread);
VESKBENCH(BM_Lines8Threads);

VESKBENCH_MAIN()
