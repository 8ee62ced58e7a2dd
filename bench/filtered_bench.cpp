// The filtered call, a line below the threshold that is built and returned but not
// written, against the work the peers do for a line before they write it:
//
// - BM_FilteredCall: LogDebug(L"Pressure %d bar, iteration %d", 3, i) through a
//   CLogFile(L"Pump") at the default threshold 4: the whole line is built and returned.
// - BM_SpdlogFormat: spdlog formatting the same line into memory, as its logger does
//   before it hands the line to a sink: the message into a memory buffer, then the
//   pattern formatter (the library's layout "%b %d %H:%M:%S.%e\t%l\t[%n] %v" with CR LF)
//   into a second memory buffer.
// - BM_GlogFiltered: glog's LOG(INFO) below its minloglevel: glog formats the prefix and
//   the message into its buffer and drops the line at the end of the statement.
//
// Run: make bench (all programs and the table), or build/bench/bench/filtered_bench.

#include <glog/logging.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <iterator>

#include "BenchSupport.h"

namespace {

using veskbench::CBenchDir;

void BM_FilteredCall(benchmark::State& state) {
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(logger.LogDebug(VESKBENCH_FORMAT, 3, ++i));
}

void BM_SpdlogFormat(benchmark::State& state) {
    spdlog::pattern_formatter formatter("%b %d %H:%M:%S.%e\t%l\t[%n] %v",
                                        spdlog::pattern_time_type::local, "\r\n");
    spdlog::memory_buf_t message;
    spdlog::memory_buf_t line;
    int i = 0;
    for (auto _ : state) {
        message.clear();
        fmt::format_to(std::back_inserter(message), VESKBENCH_PEER_FORMAT, 3, ++i);
        const spdlog::details::log_msg msg("Pump", spdlog::level::debug,
                                           spdlog::string_view_t(message.data(), message.size()));
        line.clear();
        formatter.format(msg, line);
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
}

void BM_GlogFiltered(benchmark::State& state) {
    static const bool bReady = [] {
        FLAGS_logtostderr = false;
        FLAGS_stderrthreshold = google::GLOG_FATAL;
        FLAGS_minloglevel = google::GLOG_WARNING;
        google::InitGoogleLogging("filtered_bench");
        google::SetLogDestination(google::GLOG_INFO, CBenchDir::Get().File("glog.").c_str());
        return true;
    }();
    benchmark::DoNotOptimize(bReady);
    int i = 0;
    for (auto _ : state) LOG(INFO) << "[Pump] Pressure " << 3 << " bar, iteration " << ++i;
}

}  // namespace

VESKBENCH(BM_FilteredCall);
VESKBENCH(BM_SpdlogFormat);
VESKBENCH(BM_GlogFiltered);

VESKBENCH_MAIN()
