// The output call against the loggers a user would pick instead, each writing the same
// line to a file of its own in the same directory and making it reach the file before
// the call returns:
//
// - BM_OutputCall: LogWarning(L"Pressure %d bar, iteration %d", 3, i) through a
//   CLogFile(L"Pump"): the line is built, the log opened, appended to and closed.
// - BM_SpdlogFile: spdlog's thread-safe basic file sink with the pattern of the library's
//   line, flushed after every line (spdlog keeps the file open).
// - BM_GlogFile: glog's LOG(INFO) with the prefix and message of the library's line,
//   logbufsecs=0 so that every line is flushed (glog keeps the file open). INFO rather
//   than WARNING: glog writes a warning to two files, the INFO and the WARNING log.
//
// Run: make bench (all programs and the table), or build/bench/bench/peers_bench.

#include <glog/logging.h>

#include "BenchSupport.h"
#include "SpdlogSupport.h"

namespace {

using veskbench::CBenchDir;

void BM_OutputCall(benchmark::State& state) {
    CLogFile logger(VESKBENCH_PREFIX);
    if (!veskbench::UseLogFile(logger, CBenchDir::Get().File("library.log")))
        return state.SkipWithError("cannot create the log file");
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(logger.LogWarning(VESKBENCH_FORMAT, 3, ++i));
}

void BM_SpdlogFile(benchmark::State& state) {
    std::string strError;
    const std::shared_ptr<spdlog::logger> logger =
        veskbench::MakeSpdlogFileLogger(CBenchDir::Get().File("spdlog.log"), strError);
    if (!logger) return state.SkipWithError(strError.c_str());
    int i = 0;
    for (auto _ : state) logger->warn(VESKBENCH_PEER_FORMAT, 3, ++i);
    spdlog::drop("Pump");
}

void BM_GlogFile(benchmark::State& state) {
    static const bool bReady = [] {
        FLAGS_logtostderr = false;
        FLAGS_stderrthreshold = google::GLOG_FATAL;
        FLAGS_logbufsecs = 0;
        google::InitGoogleLogging("peers_bench");
        google::SetLogDestination(google::GLOG_INFO, CBenchDir::Get().File("glog.").c_str());
        return true;
    }();
    benchmark::DoNotOptimize(bReady);
    int i = 0;
    for (auto _ : state) LOG(INFO) << "[Pump] Pressure " << 3 << " bar, iteration " << ++i;
}

}  // namespace

VESKBENCH(BM_OutputCall);
VESKBENCH(BM_SpdlogFile);
VESKBENCH(BM_GlogFile);

VESKBENCH_MAIN()
