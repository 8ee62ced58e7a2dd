// The output call of VeskLib.dll against the Win32 calls that appending a line to a file
// needs at the least, each writing the same bytes (the line the library wrote) to a file
// of its own in the same directory (a new directory under GetTempPathW):
//
// - BM_OutputCall: LogWarning(L"Pressure %d bar, iteration %d", 3, i) through a
//   CLogFile(L"Pump"), which builds the line and appends it to the log file.
// - BM_CreateWriteClose: CreateFileW with share mode 0 (the file held exclusively while it
//   is written), SetFilePointer to the end, WriteFile, CloseHandle.
// - BM_WriteOpenHandle: WriteFile alone, on a handle opened once.
// - BM_Lines1Thread and BM_Lines8Threads: the same LogWarning calls through the same
//   logger from one thread, or from 8 threads sharing the batch's lines evenly, the
//   threads started anew for every batch (each side pays for starting its threads),
//   waiting for each other and then logging at once. Their rate is lines per second of
//   wall time (items_per_second in the JSON).
//
// Google Benchmark is not at hand for this target, so the program times itself the way
// the native programs are timed: each variant is first sized to a batch of calls that
// takes at least 100 ms, then 21 rounds run every variant's batch once, in an order
// shuffled anew each round, and the median of the rounds is taken. It prints the medians
// and, with --benchmark_out=FILE, writes the rounds and medians as Google Benchmark's JSON
// output does, for the table printer (bench/report.py).
//
// Run: make bench (all programs and the table), or under wine (one command):
//   cmake/wine-run.sh build/bench-windows-x86/wineprefix
//       build/bench-windows-x86/bin/output_wine_bench.exe

#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VeskLib.h"

namespace {

constexpr double kBatchSeconds = 0.1;

struct CVariant {
    const char* pszName;
    // Makes nCalls calls; false when one of them failed.
    std::function<bool(long long nCalls)> run;
    long long nBatch;
    std::vector<double> aNsPerCall;  // one per round
    bool bLines;                     // a call is a line: the JSON gives lines per second too
};

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    return sum / static_cast<double>(values.size());
}

double StdDev(const std::vector<double>& values) {
    if (values.size() < 2) return 0;
    const double mean = Mean(values);
    double sum = 0;
    for (double value : values) sum += (value - mean) * (value - mean);
    return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

// Sizes the batch of a variant to at least kBatchSeconds; false when a call failed.
bool Calibrate(CVariant& variant) {
    for (long long n = 1;; n *= 2) {
        const double start = Now();
        if (!variant.run(n)) return false;
        const double seconds = Now() - start;
        if (seconds >= kBatchSeconds || n >= (1LL << 30)) {
            variant.nBatch =
                std::max(1LL, static_cast<long long>(static_cast<double>(n) * kBatchSeconds /
                                                     std::max(seconds, 1e-9)));
            return true;
        }
    }
}

// Writes nLines lines of LogWarning through logger from nThreads threads, started here,
// that wait for each other and then log at once; the lines are shared out evenly.
void LinesFromThreads(CLogFile& logger, int nThreads, long long nLines) {
    std::atomic<int> nReady(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        const long long nShare = nLines / nThreads + (t < nLines % nThreads ? 1 : 0);
        threads.emplace_back([&logger, &nReady, nThreads, nShare] {
            nReady.fetch_add(1);
            while (nReady.load() < nThreads) std::this_thread::yield();
            for (long long i = 0; i < nShare; ++i)
                logger.LogWarning(L"Pressure %d bar, iteration %d", 3, static_cast<int>(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// One run or aggregate of the JSON; a rate (lines per second) is written when it is not
// negative.
void WriteRun(FILE* pFile, const char* pszName, const char* pszRunName, const char* pszType,
              const char* pszAggregate, int nRounds, int nIndex, long long nIterations, double ns,
              double rate, bool bLast) {
    std::fprintf(pFile,
                 "    {\n      \"name\": \"%s\",\n      \"run_name\": \"%s\",\n"
                 "      \"run_type\": \"%s\",\n      \"repetitions\": %d,\n",
                 pszName, pszRunName, pszType, nRounds);
    if (pszAggregate)
        std::fprintf(pFile, "      \"aggregate_name\": \"%s\",\n", pszAggregate);
    else
        std::fprintf(pFile, "      \"repetition_index\": %d,\n", nIndex);
    std::fprintf(pFile,
                 "      \"iterations\": %lld,\n      \"real_time\": %.6e,\n"
                 "      \"cpu_time\": %.6e,\n      \"time_unit\": \"ns\"",
                 nIterations, ns, ns);
    if (rate >= 0) std::fprintf(pFile, ",\n      \"items_per_second\": %.6e", rate);
    std::fprintf(pFile, "\n    }%s\n", bLast ? "" : ",");
}

bool WriteJson(const char* pszPath, const char* pszProgram, const std::vector<CVariant>& variants,
               int nRounds) {
    FILE* pFile = std::fopen(pszPath, "w");
    if (!pFile) return false;
    std::fprintf(pFile,
                 "{\n  \"context\": {\n    \"executable\": \"%s\",\n"
                 "    \"timer\": \"QueryPerformanceCounter, rounds shuffled\",\n"
                 "    \"library_build_type\": \"release\"\n  },\n  \"benchmarks\": [\n",
                 pszProgram);
    for (size_t v = 0; v < variants.size(); ++v) {
        const CVariant& variant = variants[v];
        // Lines per second of each round, or none (-1).
        std::vector<double> aRates;
        for (double ns : variant.aNsPerCall) aRates.push_back(variant.bLines ? 1e9 / ns : -1);
        for (int r = 0; r < nRounds; ++r)
            WriteRun(pFile, variant.pszName, variant.pszName, "iteration", NULL, nRounds, r,
                     variant.nBatch, variant.aNsPerCall[r], aRates[r], false);
        const std::string strName = variant.pszName;
        const double mean = Mean(variant.aNsPerCall);
        const double stddev = StdDev(variant.aNsPerCall);
        const bool bLines = variant.bLines;
        WriteRun(pFile, (strName + "_mean").c_str(), variant.pszName, "aggregate", "mean", nRounds,
                 0, nRounds, mean, bLines ? Mean(aRates) : -1, false);
        WriteRun(pFile, (strName + "_median").c_str(), variant.pszName, "aggregate", "median",
                 nRounds, 0, nRounds, Median(variant.aNsPerCall), bLines ? Median(aRates) : -1,
                 false);
        WriteRun(pFile, (strName + "_stddev").c_str(), variant.pszName, "aggregate", "stddev",
                 nRounds, 0, nRounds, stddev, bLines ? StdDev(aRates) : -1,
                 v + 1 == variants.size());
    }
    std::fprintf(pFile, "  ]\n}\n");
    return std::fclose(pFile) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* pszOut = NULL;
    int nRounds = 21;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_out=", 16) == 0) {
            pszOut = argv[i] + 16;
        } else if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) {
            nRounds = std::max(1, std::atoi(argv[i] + 24));
        } else if (std::strncmp(argv[i], "--benchmark_out_format=", 23) != 0) {
            std::fprintf(stderr, "usage: %s [--benchmark_out=FILE] [--benchmark_repetitions=N]\n",
                         argv[0]);
            return 2;
        }
    }

    wchar_t szTemp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, szTemp)) return 1;
    const std::wstring strDir =
        std::wstring(szTemp) + L"veskbench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    if (!CreateDirectoryW(strDir.c_str(), NULL)) {
        std::fprintf(stderr, "error: cannot create the temporary directory\n");
        return 1;
    }
    const std::wstring strLog = strDir + L"library.log";
    const std::wstring strRaw = strDir + L"raw.log";
    const std::wstring strOpen = strDir + L"open.log";

    CLogFile logger(L"Pump");
    logger.UpdateStaticAttributes(CString(strLog.c_str()), 0, 4, 1 << 20, 25);
    // The bytes of one line as the library appends it (plain ASCII: one byte a character).
    std::string line;
    {
        const CString strLine = logger.LogWarning(L"Pressure %d bar, iteration %d", 3, 100000);
        for (int i = 0; i < strLine.GetLength(); ++i)
            line += static_cast<char>(strLine.GetString()[i]);
    }
    const DWORD nLine = static_cast<DWORD>(line.size());

    HANDLE hOpen = CreateFileW(strOpen.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (hOpen == INVALID_HANDLE_VALUE) return 1;

    int nIteration = 0;
    std::vector<CVariant> variants = {
        {"BM_OutputCall",
         [&](long long nCalls) {
             for (long long i = 0; i < nCalls; ++i)
                 logger.LogWarning(L"Pressure %d bar, iteration %d", 3, ++nIteration);
             return true;
         },
         0,
         {},
         false},
        {"BM_CreateWriteClose",
         [&](long long nCalls) {
             for (long long i = 0; i < nCalls; ++i) {
                 HANDLE hFile = CreateFileW(strRaw.c_str(), GENERIC_WRITE, 0, NULL, OPEN_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, NULL);
                 if (hFile == INVALID_HANDLE_VALUE) return false;
                 DWORD nWritten = 0;
                 const bool bOk =
                     SetFilePointer(hFile, 0, NULL, FILE_END) != INVALID_SET_FILE_POINTER &&
                     WriteFile(hFile, line.data(), nLine, &nWritten, NULL) && nWritten == nLine;
                 if (!CloseHandle(hFile) || !bOk) return false;
             }
             return true;
         },
         0,
         {},
         false},
        {"BM_WriteOpenHandle",
         [&](long long nCalls) {
             for (long long i = 0; i < nCalls; ++i) {
                 DWORD nWritten = 0;
                 if (!WriteFile(hOpen, line.data(), nLine, &nWritten, NULL) || nWritten != nLine)
                     return false;
             }
             return true;
         },
         0,
         {},
         false},
        {"BM_Lines1Thread",
         [&](long long nCalls) {
             LinesFromThreads(logger, 1, nCalls);
             return true;
         },
         0,
         {},
         true},
        {"BM_Lines8Threads",
         [&](long long nCalls) {
             LinesFromThreads(logger, 8, nCalls);
             return true;
         },
         0,
         {},
         true},
    };

    int nResult = 0;
    for (CVariant& variant : variants) {
        if (!Calibrate(variant)) {
            std::fprintf(stderr, "error: %s failed\n", variant.pszName);
            nResult = 1;
        }
    }
    std::mt19937 random(20240611);
    std::vector<size_t> order;
    for (size_t v = 0; v < variants.size(); ++v) order.push_back(v);
    for (int r = 0; r < nRounds && nResult == 0; ++r) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t v : order) {
            CVariant& variant = variants[v];
            const double start = Now();
            if (!variant.run(variant.nBatch)) {
                std::fprintf(stderr, "error: %s failed\n", variant.pszName);
                nResult = 1;
                break;
            }
            variant.aNsPerCall.push_back((Now() - start) * 1e9 /
                                         static_cast<double>(variant.nBatch));
        }
    }
    CloseHandle(hOpen);

    if (nResult == 0) {
        std::printf("%-24s %14s %10s %8s %12s %14s\n", "Benchmark (under wine)", "median", "stddev",
                    "rounds", "batch", "lines/s");
        for (const CVariant& variant : variants) {
            const double median = Median(variant.aNsPerCall);
            std::printf("%-24s %11.0f ns %7.0f ns %8d %12lld", variant.pszName, median,
                        StdDev(variant.aNsPerCall), nRounds, variant.nBatch);
            if (variant.bLines) std::printf(" %14.0f", 1e9 / median);
            std::printf("\n");
        }
        // The program's name without its directory, which needs no escaping in JSON.
        const char* pszProgram = argv[0];
        for (const char* p = argv[0]; *p; ++p)
            if (*p == '\\' || *p == '/') pszProgram = p + 1;
        if (pszOut && !WriteJson(pszOut, pszProgram, variants, nRounds)) {
            std::fprintf(stderr, "error: cannot write %s\n", pszOut);
            nResult = 1;
        }
    }

    for (const std::wstring& strFile : {strLog, strRaw, strOpen}) DeleteFileW(strFile.c_str());
    RemoveDirectoryW(strDir.c_str());
    return nResult;
}
