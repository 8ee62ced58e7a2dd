// The closed component gate against the cheapest lock a logger could take instead:
//
// - BM_ClosedGate: LogWarning(L"Pressure %d bar, iteration %d", 3, i) through a
//   CLogFileExt(L"Pump", 7) with component logging switched on and component 7's flag
//   off: the call returns an empty string without building anything.
// - BM_MutexLockUnlock: lock and unlock of an uncontended std::mutex.
//
// Run: make bench (all programs and the table), or build/bench/bench/gate_bench.

#include <mutex>

#include "BenchSupport.h"

namespace {

using veskbench::CBenchDir;

void BM_ClosedGate(benchmark::State& state) {
    CLogFileExt logger(VESKBENCH_PREFIX, 7);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    CLogFileExt::SwitchExtLoggingOn();
    logger.SetLoggingFilter(CString(L"-7"));
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(logger.LogWarning(VESKBENCH_FORMAT, 3, ++i));
    if (!logger.LogWarning(VESKBENCH_FORMAT, 3, i).IsEmpty())
        state.SkipWithError("the gate was open");
}

std::mutex g_mutex;

void BM_MutexLockUnlock(benchmark::State& state) {
    for (auto _ : state) {
        g_mutex.lock();
        g_mutex.unlock();
    }
}

}  // namespace

VESKBENCH(BM_ClosedGate);
VESKBENCH(BM_MutexLockUnlock);

VESKBENCH_MAIN()
