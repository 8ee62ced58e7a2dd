// vesklog_writer: a host of the library that writes logs for the reader's tests.
//
//   vesklog_writer load PATH COUNT GO    logs line 1, waits until the file GO exists, then
//                                        logs lines 2 to COUNT, with the size control at
//                                        64 KB and 25 per cent
//   vesklog_writer text PATH             logs lines with text beyond ASCII
//   vesklog_writer debug COUNT GO        a debug-output logger sends "ping" lines until the
//                                        file GO exists, then lines 1 to COUNT
//   vesklog_writer messages PATH         logs a message with line breaks and one that holds
//                                        an OSC sequence (which would retitle a terminal)
//   vesklog_writer levels PATH           fills the log past its limit of 4 KB, so that it is
//                                        trimmed, then logs one line at each level from
//                                        loggers with and without prefixes
//   vesklog_writer threads PATH COUNT THREADS LIMIT RATE GO
//                                        logs "start", waits until the file GO exists, then
//                                        THREADS threads log COUNT lines in all, RATE lines a
//                                        second together (0: as fast as they can), with the
//                                        size control at LIMIT KB and 25 per cent. Thread t
//                                        logs as "[Load - T<t>]" the lines "t<t> line NNNNNN"
//                                        (numbered from 1 in each thread) at level NNNNNN % 6;
//                                        every 97th has a second line "second part"
//
// Every line of "load" and "debug" carries its number as "line NNNNNN", so that a test can
// tell which lines a reader printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LogFileExt.h"
#include "VeskLib.h"

namespace {

std::wstring Wide(const char* psz) {
    std::wstring out;
    for (; *psz; ++psz) out += static_cast<wchar_t>(static_cast<unsigned char>(*psz));
    return out;
}

bool Exists(const char* pszPath) { return std::ifstream(pszPath).good(); }

void WaitFor(const char* pszPath, const CLogFile* pPinger) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Exists(pszPath) && std::chrono::steady_clock::now() < deadline) {
        if (pPinger) pPinger->LogError(L"ping");
        std::this_thread::sleep_for(std::chrono::milliseconds(pPinger ? 50 : 1));
    }
}

// Padding of varying length, so that the cuts of the trims fall in different places.
const wchar_t PADDING[] = L"....................................";

// Thread nThread's part of the "threads" mode: nCount lines, one every dInterval seconds
// from start on (none: as fast as it can).
void LogThread(int nThread, int nCount, double dInterval,
               std::chrono::steady_clock::time_point start) {
    const std::wstring strPrefix = L"Load - T" + std::to_wstring(nThread);
    CLogFile logger(strPrefix.c_str());
    for (int i = 1; i <= nCount; ++i) {
        if (dInterval > 0)
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<long long>(i * dInterval * 1e6)));
        if (i % 97 == 0)
            logger.Log(i % 6, L"t%d line %06d %s\nsecond part", nThread, i, PADDING + i % 29);
        else
            logger.Log(i % 6, L"t%d line %06d %s", nThread, i, PADDING + i % 29);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string strMode = argc > 1 ? argv[1] : "";
    if (strMode == "threads" && argc == 8) {
        CLogFile logger(L"Load");
        logger.UpdateStaticAttributes(CString(Wide(argv[2]).c_str()), 0, 5, atoi(argv[5]), 25);
        const int nCount = atoi(argv[3]);
        const int nThreads = std::max(1, atoi(argv[4]));
        const double dRate = atof(argv[6]);
        logger.LogInfo(L"start");
        WaitFor(argv[7], nullptr);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int t = 1; t <= nThreads; ++t) {
            const int nPart = nCount / nThreads + (t <= nCount % nThreads ? 1 : 0);
            threads.emplace_back(LogThread, t, nPart, dRate > 0 ? nThreads / dRate : 0.0, start);
        }
        for (std::thread& thread : threads) thread.join();
        return 0;
    }
    if (strMode == "load" && argc == 5) {
        CLogFile logger(L"Writer");
        logger.UpdateStaticAttributes(CString(Wide(argv[2]).c_str()), 0, 5, 64, 25);
        const int nCount = atoi(argv[3]);
        for (int i = 1; i <= nCount; ++i) {
            logger.Log(1 + i % 4, L"line %06d of %06d %s", i, nCount, PADDING + i % 29);
            if (i == 1) WaitFor(argv[4], nullptr);
        }
        return 0;
    }
    if (strMode == "text" && argc == 3) {
        CLogFile logger(L"Text");
        logger.UpdateStaticAttributes(CString(Wide(argv[2]).c_str()), 0, 5, 1024, 25);
        logger.LogInfo(L"Gr\u00fc\u00dfe aus K\u00f6ln \u2013 20 \u20ac");
        logger.LogWarning(L"na\u00efve caf\u00e9 \u201cquoted\u201d");
        logger.LogError(L"snowman \u2603");
        return 0;
    }
    if (strMode == "messages" && argc == 3) {
        CLogFile logger(L"Messages");
        logger.UpdateStaticAttributes(CString(Wide(argv[2]).c_str()), 0, 5, 1024, 25);
        logger.LogInfo(L"start");
        logger.LogError(L"first part\nsecond part with timeout");
        logger.LogWarning(L"retitle \x1b]0;PWNED\x07 and \x1b[31mred\x1b[0m");
        logger.LogInfo(L"end");
        return 0;
    }
    if (strMode == "levels" && argc == 3) {
        CLogFile pump(L"Pump");
        pump.UpdateStaticAttributes(CString(Wide(argv[2]).c_str()), 0, 5, 4, 25);
        for (int i = 0; i < 100; ++i) pump.LogInfo(L"filler %03d, long enough to fill the log", i);
        CLogFileExt axis(L"Axis1", 3, L"Motor");
        CLogFileExt::SwitchExtLoggingOn();
        axis.SetLoggingFilter(CString(L""));  // every component logs
        CLogFile plain;
        pump.LogCritical(L"pressure lost");
        axis.LogError(L"first part\nsecond part with timeout");
        plain.LogWarning(L"no prefix");
        pump.LogInfo(L"running");
        axis.LogFunction(L"MoveTo enter");
        axis.LogDebug(L"position 12 mm");
        return 0;
    }
    if (strMode == "debug" && argc == 4) {
        CLogFile logger(TRUE, L"Debug");
        WaitFor(argv[3], &logger);
        const int nCount = atoi(argv[2]);
        for (int i = 1; i <= nCount; ++i) logger.Log(1 + i % 4, L"line %06d of %06d", i, nCount);
        return 0;
    }
    fprintf(stderr,
            "usage: vesklog_writer load PATH COUNT GO | text PATH | messages PATH | levels PATH | "
            "debug COUNT GO | threads PATH COUNT THREADS LIMIT RATE GO\n");
    return 2;
}
