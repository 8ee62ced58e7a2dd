// LogAppender.h: the appender, the one object of the process that takes finished lines to
// the shared log file: the open (exclusive against the library in every process, with a
// bounded wait for another process that holds the file), the size check and the in-place
// trim through the same handle, the end of a line torn by a killed writer, the failure path,
// and the time text of the line's head.
//
// Lines of several threads share one open of the file (group commit). A logging call builds
// its line under the shared lock and hands it to the appender there (Submit), so the order
// in which lines are handed over is the order of their timestamps. It then leaves the shared
// lock (and the component lock) and waits (Wait): whichever thread finds the file free
// becomes the writer, takes every line handed over so far, and writes them in that order,
// in one open of the file for as many of them as go to the same file under the same
// settings, the size checks among them made through that open. Every call returns only
// once its own line is in the file (or, after a file failure, on the debugger output). The
// library has no thread, timer or queue of its own: the lines waiting are those of calls
// that have not returned, and they live on those calls' stacks.
//
// Locks: the shared lock (m_csLogFileLock) is taken before the appender's own lock and never
// while a writer holds the file, so a thread that holds the shared lock itself (a host's
// class keeping a group of lines together) may wait for its line; no other thread can hand
// over a line meanwhile, so no other line comes between its lines.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "VeskString.h"
#include "platform/File.h"
#include "platform/FileText.h"
#include "platform/NoDestructor.h"

// A text in the file's 8-bit encoding (the ANSI code page on Windows, UTF-8 natively),
// converted in one pass: into a buffer inside the object for a line of usual length, on the
// heap for a longer one (std::bad_alloc passes to the caller). Characters the code page
// lacks become its default character.
class CFileText {
public:
    // bNewLineFirst puts CR LF before the text.
    CFileText(const wchar_t* pszText, int nChars, bool bNewLineFirst = false);
    CFileText(const CFileText&) = delete;
    CFileText& operator=(const CFileText&) = delete;

    const char* GetData() const { return m_pData; }
    UINT GetSize() const { return m_nSize; }

    // Room for the longest message of a logging call, its timestamp and a short prefix.
    enum { SHORT_CHARS = 2200, NEW_LINE_BYTES = 2 };

private:
    char m_szShort[NEW_LINE_BYTES + SHORT_CHARS * VESK_FILE_TEXT_MAX_BYTES_PER_CHAR];
    std::unique_ptr<char[]> m_pLong;
    const char* m_pData;
    UINT m_nSize;
};

// What a trip to the file takes from the shared settings, as a line was built.
struct CLogFileSettings {
    const wchar_t* pszPath;  // the log file; not empty
    int nLogLimit;           // size limit in KB; negative: none
    int nLogDelete;          // share dropped by a trim, in per cent; 0 or less: no size control
};

class CLogAppender {
public:
    // How a line's trip went.
    enum Result {
        pending,  // not written yet
        written,  // the line is in the file
        lost,     // the file could not be opened: the line is lost, nothing is reported
        failed,   // the line met a file failure: reported, and the line went to the
                  // debugger output unless it was in the file already
        diverted  // an earlier line of the same settings met a file failure: the line went
                  // to the debugger output
    };

    // A log file's path as lines were built with it: made when the shared path changes,
    // shared by the lines built with it, freed by the writer once no line can refer to it.
    struct CPath {
        CString str;
        std::atomic<CPath*> pNewer{nullptr};  // the next path made; set once, under the shared lock
    };

    // One line on its way to the file, made on the stack of its logging call and filled
    // under the shared lock with what the line was built with; it must live until Wait
    // returns.
    struct CLine {
        CLine() = default;
        CLine(const CLine&) = delete;
        CLine& operator=(const CLine&) = delete;

        const wchar_t* pszText = nullptr;  // the line, CR LF included; kept by the caller
        int nChars = 0;
        const CPath* pPath = nullptr;  // the log file as the line was built
        int nLogLimit = 0;             // the size settings as the line was built
        int nLogDelete = 0;
        bool bCheck = false;  // the size check runs before this line
        int nPollCount = 0;   // the poll count as this line left it, before a check reset it
        unsigned long long nEpoch = 0;  // the settings' epoch (SettingsChanged)

        // Filled by the writer; read by the caller once Wait has returned.
        Result result = pending;
        bool bChecked = false;      // the size check before the line ran to its end
        std::exception_ptr pError;  // std::bad_alloc met by the writer for this line

        // A line handed over is waited for before it goes, also when its call leaves by an
        // exception.
        ~CLine() {
            if (!bSubmitted) return;
            try {
                Get().Wait(*this);
            } catch (...) {
            }
        }

        bool bSubmitted = false;  // handed over and not waited for
        // Set by the writer once the line's trip is over. The caller looks at it while it
        // waits, so it has a cache line of its own: the writer's work on the rest of the
        // line does not take that line away from the caller time and again.
        alignas(64) std::atomic<bool> bDone{false};
        char aDonePadding[64 - sizeof(std::atomic<bool>)];
        CLine* pNext = nullptr;  // the line handed over before it (pushed), or after it (taken)

        // The line in the file's encoding, made by its own thread after the shared lock
        // (Convert), so that the writer copies a few bytes instead of converting text that
        // another processor wrote. The writer converts a line itself that is not converted
        // yet when it comes to it, or that is too long for the buffer.
        enum { CONVERTED_BYTES = 512 };
        std::atomic<bool> bConverted{false};
        UINT nConvertedBytes = 0;
        char aConverted[CONVERTED_BYTES];
    };

    // The appender of the process. It is made when the module is loaded and never
    // destroyed, so that a host that logs from its exit code, after the module's statics
    // are gone, still finds it.
    static CLogAppender& Get();

    // Hands the line over for writing (caller holds the shared lock, and has filled the
    // line). Returns false, handing over nothing, when a file failure of the line's epoch is
    // pending: the caller applies it (TakeFailure) and sends the line to the debugger
    // output, as for a set failure flag.
    bool Submit(CLine& line);
    // Converts a line handed over to the file's encoding (see CLine), outside the shared
    // lock.
    static void Convert(CLine& line);
    // Returns once the line has been written, lost, or sent to the debugger output; the
    // calling thread may write it (and the lines of others) itself. Rethrows a
    // std::bad_alloc that the writer met for this line. The caller must not hold the
    // appender's lock; it may hold the shared lock.
    void Wait(CLine& line);

    // A logging call is building its line from now on, until EndBuilding: a writer that
    // starts meanwhile waits a moment for it, so that the line shares its open.
    void BeginBuilding() { m_nBuilding.fetch_add(1, std::memory_order_relaxed); }
    void EndBuilding() { m_nBuilding.fetch_sub(1, std::memory_order_relaxed); }

    // The path of a line built now, for pszPath (the shared path): the one of the line before
    // when the path is the same, else a new one (std::bad_alloc passes to the caller). Caller
    // holds the shared lock.
    const CPath* PathOf(const wchar_t* pszPath);
    // Frees the paths (at the module's unload; a line built after that makes one again).
    void ReleasePaths();

    // The epoch of the shared settings: a change of the log file or of the settings
    // (UpdateLogFile, UpdateStaticAttributes, or a failure flag cleared by a host's class)
    // starts a new one, and a file failure holds for the lines of its own epoch only. Caller
    // holds the shared lock.
    unsigned long long Epoch() const { return m_nEpoch; }
    void SettingsChanged() { ++m_nEpoch; }
    // A file failure that the loggers have not applied yet, if it is of the current epoch:
    // true, with the poll count as the failure left it in nPollCount (-1: leave the count as
    // it is); taking it marks it applied. Caller holds the shared lock.
    bool TakeFailure(int& nPollCount);
    // True once a failure of the current epoch has been applied: a failure flag found clear
    // then was cleared by a host's class. Caller holds the shared lock.
    bool FailureApplied() const { return m_bFailureApplied && m_nAppliedEpoch == m_nEpoch; }

    // The size check alone, through an open of its own: trims the log in place once it has
    // reached the limit. A log that does not exist, cannot be opened for reading and
    // writing, stays held by another process or has no length (a pipe) is left as it is
    // without a report; a failing read, write, seek or cut raises a CFileException. Caller
    // holds the shared lock and no line is being written.
    void CheckFileSize(const CLogFileSettings& settings);

    // Reports a file failure message (the event log on Windows, the system log natively).
    static void ReportFailure(const wchar_t* pszMessage);

    // The 15 characters of month, day and time of day of tSecond in local time ("Mar 07
    // 09:15:02"), or the unknown-time text without a local time; made again only when the
    // second changes. Valid until the next call. Caller holds the shared lock.
    const wchar_t* TimeText(long long tSecond);

    // How long an open waits for a file that another process holds. A line holds the file
    // for microseconds, a trim of a log at the default limit for some milliseconds; the
    // bound leaves room for a loaded machine and stays well below a second.
    static const unsigned LOG_HELD_WAIT_MILLIS = 400;

private:
    // Made only by Get, in a CNoDestructor.
    template <typename T, bool bTrivial>
    friend class CNoDestructorStorage;
    CLogAppender();
    CLogAppender(const CLogAppender&) = delete;
    CLogAppender& operator=(const CLogAppender&) = delete;

    // The writer's role, held by one thread at a time: taken if free (true), taken waiting
    // for it, and given up (waking the threads asleep).
    bool TryBecomeWriter();
    void BecomeWriter();
    void EndWriting();
    // Wakes the threads asleep on m_linesDone, if any.
    void WakeSleepers();
    // The writer's: frees the paths older than pKept.
    void FreePathsBefore(const CPath* pKept);
    // The writer's: the lines handed over so far, in order.
    CLine* TakeLines();
    // The writer's work: the lines handed over so far, written and their callers released,
    // then the file closed.
    void WriteAsWriter();
    // Leaves a failure met since the last release for the loggers, marks the lines [pFirst,
    // pBack) done and keeps pBack and the lines after it for the next writer, first.
    void Release(CLine* pFirst, CLine* pBack);
    // Writes the lines taken, in order. Returns the lines not done (after a std::bad_alloc),
    // to be handed back. Called without any lock, by the writer.
    CLine* WriteLines(CLine* pFirst);
    // Writes the run of lines from pFirst: the same file and epoch, and no size check but
    // before the first. The open stays for the next run of the same file and epoch (made for
    // reading too when a check is due among them). Returns the line after the run.
    CLine* WriteRun(CLine* pFirst);
    // Closes the writer's open of the file; a failure then is met by the lines after it.
    void CloseOpen();
    // Closes it without a word, after a failure.
    void AbortOpen();
    // A file failure met by line pMet of the run that ends before pEnd: noted, reported, and
    // pMet and the lines after it sent to the debugger output.
    void MeetFailure(const CFileException& error, CLine* pMet, CLine* pEnd);
    // Appends the lines [pFirst, pEnd) through the open file; on a file failure the lines
    // before the one that met it stay in the file and the failure is raised.
    void AppendLines(CFile& file, CLine* pFirst, CLine* pEnd);
    // Converts the line on its own and appends it (CR LF first after a torn line); true when
    // it is in the file. A std::bad_alloc is kept for the line's caller.
    bool AppendOne(CFile& file, CLine& line);
    // The size check through the open of a run (for reading and writing): the trim in place
    // once the log has reached the limit, and on the first check the end of the file. Raises
    // a CFileException on a failing read, write, seek or cut.
    void CheckOpenFile(CFile& log, const CLogFileSettings& settings);
    // Looks at done() until it is true (returns true) or nMicros have passed (false).
    template <class TDone>
    static bool SpinUntil(TDone done, unsigned nMicros);
    // Waits without the lock while a writer is at work and the line is not done, for up to
    // LOG_SPIN_MICROS; true when either changed.
    bool SpinWhileWriting(const CLine& line) const;
    // How long a waiting thread looks at its line before it sleeps: it spins for
    // LOG_SPIN_BUSY_MICROS, then gives up the processor between looks. The clock is read
    // every LOG_SPIN_PAUSES pauses. A writer's round takes microseconds natively and a few
    // hundred under wine, where an open is a round trip to the wine server and so is every
    // sleep and wake-up: a thread that slept for each line would cost more than its line.
    static const unsigned LOG_SPIN_PAUSES = 64;
    static const unsigned LOG_SPIN_BUSY_MICROS = 10;
    static const unsigned LOG_SPIN_MICROS = 2000;
    // How long a writer waits for lines being built before it takes the lines handed over:
    // with two threads, the line of the one that has just been released joins the other's.
    static const unsigned LOG_GATHER_MICROS = 5;
    // Whether the size check before a line has anything to do.
    bool CheckIsDue(int nLogDelete) const { return nLogDelete > 0 || !m_bTailChecked; }

    // Opens the log for one run of lines or one check. A file that another process holds is
    // tried again for up to LOG_HELD_WAIT_MILLIS; once such a wait has run out, later opens
    // try once without waiting until one succeeds, so that a program that keeps the file
    // open for good does not slow every logging call.
    BOOL Open(CFile& file, const wchar_t* pszPath, UINT nOpenFlags, CFileException* pError);
    // Builds the message of a caught file failure, notes and reports it.
    void Fail(const CFileException& error);
    // Sends the lines [pFirst, pEnd) to the debugger output with the result given.
    void Divert(CLine* pFirst, CLine* pEnd, Result result);

    // Guarded by the shared lock.
    unsigned long long m_nEpoch;
    bool m_bFailureApplied;  // the failure of m_nAppliedEpoch has been applied
    unsigned long long m_nAppliedEpoch;
    CPath* m_pNewestPath;  // the path of the last line built, or null
    bool m_bTimeValid;     // m_szTimeText holds the text of m_tTimeSecond
    long long m_tTimeSecond;
    wchar_t m_szTimeText[16];

    // The lines handed over and not taken, the last first; pushed under the shared lock.
    // The atomics that many threads look at or change each have a line of their own: the
    // threads that spin on one do not slow the others.
    alignas(64) std::atomic<CLine*> m_pPushed;
    alignas(64) std::atomic<bool> m_bWriting;  // a thread holds the writer's role
    alignas(64) std::atomic<int> m_nBuilding;  // logging calls building a line (BeginBuilding)
    alignas(64) std::atomic<int> m_nSleepers;  // threads asleep on m_linesDone, or about to be
    // The epoch of a failure left for the loggers, or NO_EPOCH; set under m_lock.
    std::atomic<unsigned long long> m_nPendingEpoch;
    static const unsigned long long NO_EPOCH = ~0ull;
    // Guarded by m_lock, which is also where threads sleep.
    std::mutex m_lock;
    std::condition_variable m_linesDone;  // signalled when lines are done or the writer leaves
    int m_nPendingPollCount;              // the poll count as the pending failure left it

    // Owned by the writer: the thread that holds the writer's role (a logging call's, or
    // CheckFileSize's).
    CLine* m_pBack;            // lines handed back for the next writer, in order
    CFile m_file;              // the writer's open of the log
    const CPath* m_pOpenPath;  // the path m_file was opened by (null while closed)
    CPath* m_pOldestPath;      // the oldest path not freed
    unsigned long long m_nOpenEpoch;
    bool m_bOpenForCheck;  // m_file was opened for the size checks of its lines: for reading too
    bool m_bOpenReadable;  // and could be (a write-only file is appended to without them)
    bool m_bHeld;          // the last open gave up on a file another process holds
    bool m_bTailChecked;   // the first check after load has looked at the end of the file
    bool m_bTailTorn;      // the file ends in a torn line: the next line starts with CR LF
    bool m_bFailed;        // a file failure of m_nFailedEpoch was met
    bool m_bFailedNew;     // and not yet left for the loggers (Release)
    unsigned long long m_nFailedEpoch;
    int m_nFailedPollCount;  // the poll count as that failure left it; -1: as it is
    // The lines of a run are copied (as their callers converted them) or converted into this
    // buffer and written in one go while they fit; a line longer than it goes on its own.
    enum { LOG_BATCH_BYTES = 64 * 1024 };
    char m_aBatch[LOG_BATCH_BYTES];
};
