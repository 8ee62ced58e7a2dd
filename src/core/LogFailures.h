// LogFailures.h: the bookkeeping of file failures, in one place. A failure is met by the
// writer, for a line of one epoch of the settings (core/LogAppender.h): its message is built
// and reported, and it is left for the loggers at once. The loggers apply it under the
// shared lock, when the call of a line it concerns returns or when the next line is handed
// over: the failure flag is set and the poll count put where the failure left it. Until
// then the writer sends the lines of that epoch to the debugger output, and Submit refuses
// them. A failure holds for its own epoch only: settings changed since (a new log file, the
// flag cleared) start afresh.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/File.h"

class CLogFailures {
public:
    CLogFailures() = default;
    CLogFailures(const CLogFailures&) = delete;
    CLogFailures& operator=(const CLogFailures&) = delete;

    // The writer's: a file failure met by a line of epoch nEpoch, which leaves the poll count
    // at nPollCount (-1: as it is). Builds the failure message and reports it; a
    // std::bad_alloc then passes to the caller with nothing recorded, so the next line meets
    // the failure again. Called by the holder of the writer's role only, which serialises
    // the reports.
    void Meet(const CFileException& error, unsigned long long nEpoch, int nPollCount);
    // The writer's: a failure of epoch nEpoch has been met.
    bool IsMet(unsigned long long nEpoch) const { return m_bMet && m_nMetEpoch == nEpoch; }

    // Any thread: a failure of epoch nEpoch waits for the loggers to apply it.
    bool IsPending(unsigned long long nEpoch) const {
        return m_nPendingEpoch.load(std::memory_order_acquire) == nEpoch;
    }
    // The loggers', under the shared lock: takes a failure of the current epoch nEpoch that
    // waits to be applied (true, with the poll count as it left it in nPollCount), marking
    // it applied; a failure of an older epoch is dropped.
    bool Take(unsigned long long nEpoch, int& nPollCount);
    // The loggers', under the shared lock: a failure of the current epoch has been applied,
    // so a failure flag found clear was cleared by a host's class.
    bool IsApplied(unsigned long long nEpoch) const {
        return m_bApplied && m_nAppliedEpoch == nEpoch;
    }

    // The child of a fork: a lock of its own, which no thread of the parent can hold.
    void RemakeLockInChild();

private:
    static const unsigned long long NO_EPOCH = ~0ull;

    // The writer's.
    bool m_bMet = false;
    unsigned long long m_nMetEpoch = 0;
    // Left for the loggers: the epoch (NO_EPOCH: none) and the poll count, set together
    // under m_lock.
    std::atomic<unsigned long long> m_nPendingEpoch{NO_EPOCH};
    int m_nPendingPollCount = 0;
    std::mutex m_lock;
    // The loggers', under the shared lock.
    bool m_bApplied = false;
    unsigned long long m_nAppliedEpoch = 0;
};
