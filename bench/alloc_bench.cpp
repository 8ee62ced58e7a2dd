// Heap allocations per call, counted by this program's own malloc, calloc, realloc and
// aligned allocations (they replace the C library's for the whole process, the library's
// allocations included, and hand on to it; operator new comes through malloc). Each
// benchmark makes 2600 calls in one round, a multiple of the 26 lines from one size check
// to the next, and reports the count per call as the counter allocs_per_call. One call
// before the round is not counted: what the library makes once for a log file set (its
// copy of the path that the lines share) is no cost of every call.
//
// - BM_OutputCallAllocs: LogWarning(L"Pressure %d bar, iteration %d", 3, i) through a
//   CLogFile(L"Pump") to the log file.
// - BM_FilteredCallAllocs: LogDebug of the same at the default threshold 4.
// - BM_ClosedGateAllocs: LogWarning through a CLogFileExt whose component flag is off.
//
// A count, not a time: the rounds are not repeated, and the times this program reports
// mean nothing (every allocation passes through the counter).
//
// Run: make bench (all programs and the table), or build/bench/bench/alloc_bench.

#include <malloc.h>

#include <atomic>
#include <cerrno>

#include "BenchSupport.h"

extern "C" {
void* __libc_malloc(size_t nSize);
void* __libc_calloc(size_t nCount, size_t nSize);
void* __libc_realloc(void* p, size_t nSize);
void* __libc_memalign(size_t nAlign, size_t nSize);
void __libc_free(void* p);
}

namespace {

std::atomic<long long> g_nAllocations(0);

void Count() { g_nAllocations.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

extern "C" {
void* malloc(size_t nSize) {
    Count();
    return __libc_malloc(nSize);
}
void* calloc(size_t nCount, size_t nSize) {
    Count();
    return __libc_calloc(nCount, nSize);
}
void* realloc(void* p, size_t nSize) {
    Count();
    return __libc_realloc(p, nSize);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t nAlign, size_t nSize) {
    Count();
    return __libc_memalign(nAlign, nSize);
}
void* aligned_alloc(size_t nAlign, size_t nSize) {
    Count();
    return __libc_memalign(nAlign, nSize);
}
int posix_memalign(void** pp, size_t nAlign, size_t nSize) {
    Count();
    void* p = __libc_memalign(nAlign, nSize);
    if (!p) return ENOMEM;
    *pp = p;
    return 0;
}
}

namespace {

using veskbench::CBenchDir;

constexpr int kCalls = 2600;

// Makes one call, then runs call(i) for every iteration and reports the allocations per
// call of those.
template <class Call>
void CountAllocations(benchmark::State& state, Call call) {
    int i = 0;
    benchmark::DoNotOptimize(call(++i));
    const long long nBefore = g_nAllocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(call(++i));
    const long long nAllocations = g_nAllocations.load() - nBefore;
    state.counters["allocs_per_call"] =
        static_cast<double>(nAllocations) / static_cast<double>(state.iterations());
}

void BM_OutputCallAllocs(benchmark::State& state) {
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    CountAllocations(state, [&](int i) { return logger.LogWarning(VESKBENCH_FORMAT, 3, i); });
}

void BM_FilteredCallAllocs(benchmark::State& state) {
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    CountAllocations(state, [&](int i) { return logger.LogDebug(VESKBENCH_FORMAT, 3, i); });
}

void BM_ClosedGateAllocs(benchmark::State& state) {
    CLogFileExt logger(VESKBENCH_PREFIX, 7);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    CLogFileExt::SwitchExtLoggingOn();
    logger.SetLoggingFilter(CString(L"-7"));
    CountAllocations(state, [&](int i) { return logger.LogWarning(VESKBENCH_FORMAT, 3, i); });
}

}  // namespace

BENCHMARK(BM_OutputCallAllocs)->Iterations(kCalls)->Repetitions(1);
BENCHMARK(BM_FilteredCallAllocs)->Iterations(kCalls)->Repetitions(1);
BENCHMARK(BM_ClosedGateAllocs)->Iterations(kCalls)->Repetitions(1);

VESKBENCH_MAIN()
