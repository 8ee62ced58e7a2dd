// LogAppender.h: the appender, the one object of the process that takes finished lines to
// the shared log file. It puts together three parts, each a class of its own:
//
// - the hand-over (core/LineHandOver.h): who writes and who waits. A logging call builds its
//   line under the shared lock and hands it over there (Submit), so the order in which
//   lines are handed over is the order of their timestamps; it then leaves the shared lock
//   (and the component lock) and waits (Wait). The thread that holds the writer's role
//   writes a round: every line handed over so far, in that order.
// - the file session (core/LogFileSession.h): the writer's open of the log, for as many
//   lines of a round as go to the same file under the same settings, their size checks
//   made through it; closed before their calls return.
// - the failure bookkeeping (core/LogFailures.h): a file failure met by a line, reported,
//   left for the loggers and applied by them.
//
// The appender itself keeps what the lines are built with (the paths, the settings' epoch,
// the time text) and drives a round: which line goes through which open, and what each line
// met. Every call returns only once its own line is in the file and the library's open of it
// is closed (or the line is on the debugger output); a std::bad_alloc met for a line reaches
// that line's caller and no other.
//
// Locks: the shared lock (m_csLogFileLock) is never taken by the writer's round, so a thread
// that holds it itself (a host's class keeping a group of lines together) may wait for its
// line; no other thread can hand a line over meanwhile, so no other line comes between its
// lines. A logging call on the writer's own thread never waits (IsWriterThread).
#pragma once

#include <atomic>

#include "VeskString.h"
#include "core/LineHandOver.h"
#include "core/LineRecord.h"
#include "core/LogFailures.h"
#include "core/LogFileSession.h"
#include "platform/NoDestructor.h"

class CLogAppender : private CLineHandOver::CRoundWork {
public:
    // The appender of the process. It is made when the module is loaded and never
    // destroyed, so that a host that logs from its exit code, after the module's statics
    // are gone, still finds it.
    static CLogAppender& Get() {
        CLogAppender* const pMade = s_pMade.load(std::memory_order_acquire);
        return pMade != nullptr ? *pMade : Make();
    }

    // Hands the line over for writing (caller holds the shared lock, and has filled the
    // line). Returns false, handing over nothing, when a file failure of the line's epoch is
    // pending: the caller applies it (TakeFailure) and sends the line to the debugger
    // output, as for a set failure flag.
    bool Submit(CLineRecord& line);
    // Converts a line handed over to the file's encoding (see CLineRecord), outside the
    // shared lock.
    static void Convert(CLineRecord& line);
    // Returns once the line has been written, lost, or sent to the debugger output, and the
    // library's open of the file is closed; the calling thread may write it (and the lines of
    // others) itself. A std::bad_alloc that the writer met for this line is in line.pError.
    // The caller may hold the shared lock; it must not be the writer's thread
    // (IsWriterThread).
    void Wait(CLineRecord& line);

    // True when the calling thread holds the writer's role: a logging call made there (a
    // new-handler, a hook the writer's path runs) sends its line to the debugger output
    // instead of waiting for itself, and takes the shared lock with
    // EnterSharedLockOnWriterThread.
    bool IsWriterThread() const { return m_handOver.IsWriterThread(); }
    // How a call on the writer's thread holds the shared lock.
    enum CSharedLockUse {
        sharedLockEntered,   // taken (without a wait): leave it
        sharedLockBorrowed,  // borrowed from the thread that holds it and waits for this
                             // thread's round: ReturnSharedLock
        sharedLockNone       // the process is ending and the holder was ended with its other
                             // threads: nothing to give back
    };
    // For a call on the writer's thread: waits for the shared lock only as long as its holder
    // is about to leave it, never for a holder that waits for this thread.
    CSharedLockUse EnterSharedLockOnWriterThread();
    void ReturnSharedLock() { m_handOver.ReturnSharedLock(); }

    // The path of a line built now, for pszPath (the shared path): the one of the line before
    // when the path is the same, else a new one (std::bad_alloc passes to the caller). Caller
    // holds the shared lock.
    const CLogPath* PathOf(const wchar_t* pszPath);
    // Frees the paths at the module's unload, if nothing can use them any more: no line is
    // waiting and nobody writes (caller holds the shared lock). Else they stay: a thread
    // still logging while the process exits may use them.
    void ReleasePathsIfIdle();

    // The epoch of the shared settings: a change of the log file or of the settings
    // (UpdateLogFile, UpdateStaticAttributes, or a failure flag cleared by a host's class)
    // starts a new one, and a file failure holds for the lines of its own epoch only. Caller
    // holds the shared lock.
    unsigned long long Epoch() const { return m_nEpoch; }
    void SettingsChanged() { ++m_nEpoch; }
    // A file failure that the loggers have not applied yet, if it is of the current epoch:
    // true, with the poll count as the failure left it in nPollCount (-1: leave the count as
    // it is); taking it marks it applied. Caller holds the shared lock.
    bool TakeFailure(int& nPollCount) { return m_failures.Take(m_nEpoch, nPollCount); }
    // True once a failure of the current epoch has been applied: a failure flag found clear
    // then was cleared by a host's class. Caller holds the shared lock.
    bool FailureApplied() const { return m_failures.IsApplied(m_nEpoch); }

    // True once, when a size check of the current epoch could not run for want of memory
    // and no later line of the round took it over: the next line checks (caller holds the
    // shared lock), as the poll count would have had it had the check not reset it.
    bool TakeOwedCheck() {
        return m_nCheckOwedEpoch.load(std::memory_order_acquire) == m_nEpoch &&
               m_nCheckOwedEpoch.exchange(NO_EPOCH) == m_nEpoch;
    }

    // Reports a file failure message (the event log on Windows, the system log natively).
    static void ReportFailure(const wchar_t* pszMessage);

    // The 15 characters of month, day and time of day of tSecond in local time ("Mar 07
    // 09:15:02"), or the unknown-time text without a local time; made again only when the
    // second changes. Valid until the next call. Caller holds the shared lock.
    const wchar_t* TimeText(long long tSecond);

    // Around fork, natively (the module registers them): the child starts with the
    // writer's role free, nothing handed over, its own locks, and without the parent's open
    // of the log; the parent is unchanged. Caller holds the shared lock.
    void ResetInChild();

private:
    // Made only by Get, in a CNoDestructor.
    template <typename T, bool bTrivial>
    friend class CNoDestructorStorage;
    CLogAppender();
    // Makes the appender on the first call (Get).
    static CLogAppender& Make();
    static std::atomic<CLogAppender*> s_pMade;  // the appender once made
    CLogAppender(const CLogAppender&) = delete;
    CLogAppender& operator=(const CLogAppender&) = delete;

    // A round (CLineHandOver::CRoundWork): opens the log for the oldest line handed over,
    // takes the lines handed over meanwhile, writes them, closes the open.
    void WriteRound(CLineHandOver& handOver, bool bOrphaned) noexcept override;
    // Writes the lines taken, in order, from pFirst; every line is done afterwards.
    void WriteLines(CLineRecord* pFirst) noexcept;
    // Writes the lines from pFirst that go through one open: the same file and epoch.
    // Returns the line after them. A std::bad_alloc passes to the caller; m_pAt then names
    // the line it concerns.
    CLineRecord* WriteRun(CLineRecord* pFirst);
    // Notes the last line written through the open among [pFirst, pEnd).
    void NoteWritten(CLineRecord* pFirst, CLineRecord* pEnd);
    // Opens the session for the line's file and epoch, closing another open first; false
    // when the file cannot be opened.
    bool OpenFor(const CLineRecord& line);
    // Closes the session; a failure of the close is met by the last line written through
    // it (its caller applies the failure flag), and the later lines of its epoch go to the
    // debugger output.
    void CloseSession();
    // The size check before line.
    void Check(CLineRecord& line);
    // The size check alone (CLogFile::CheckFileSize), through an open of its own.
    void CheckAlone(CLineRecord& line);
    // A file failure met by line pMet of a run that ends before pEnd: the open let go, the
    // failure noted and reported, pMet and the lines after it sent to the debugger output.
    // Returns the line to go on with: pEnd, or pMet's next when the failure could not be
    // noted (no memory: pMet's caller gets the std::bad_alloc).
    CLineRecord* MeetFailure(const CFileException& error, CLineRecord* pMet, CLineRecord* pEnd);
    // Sends the line to the debugger output with the result given; a std::bad_alloc on the
    // way is the line's.
    static void Divert(CLineRecord& line, CLineRecord::Result result);
    // The writer's: frees the paths older than pKept.
    void FreePathsBefore(const CLogPath* pKept);

    CLineHandOver m_handOver;
    CLogFailures m_failures;
    static const unsigned long long NO_EPOCH = ~0ull;
    // The epoch of a size check owed to the next line (TakeOwedCheck), or NO_EPOCH; set by the
    // writer.
    std::atomic<unsigned long long> m_nCheckOwedEpoch{NO_EPOCH};

    // Guarded by the shared lock.
    unsigned long long m_nEpoch;
    CLogPath* m_pNewestPath;  // the path of the last line built, or null
    bool m_bTimeValid;        // m_szTimeText holds the text of m_tTimeSecond
    long long m_tTimeSecond;
    wchar_t m_szTimeText[16];

    // Owned by the holder of the writer's role.
    CLogPath* m_pOldestPath;  // the oldest path not freed
    CLineRecord* m_pAt;       // the line the round is at
    CLineRecord* m_pUnopened;  // the round's first line, when its open failed: not tried again
    CLineRecord* m_pLastInOpen;  // the last line written through the session's open
    CLogFileSession m_session;
};
