// LogCall.h: the body of a logging call, shared by CLogFile and CLogFileExt: the message
// formatted, the line built and tested under the shared lock, and its trip to the debugger
// output or, through the appender, to the log file.
//
// A call runs in two steps, so that no lock of the library is held while its line waits for
// the file (LogAppender.h): Log formats the message (no lock: the format's arguments are the
// caller's), then under the shared lock reads the clock, builds the line and hands a line
// for the file to the appender; Finish, after the caller has left its own locks, waits until
// the line is in the file and applies a file failure that the line met.
//
// A call made on the thread that holds the appender's writer's role (a new-handler, a hook
// on the writer's path) never waits for itself: it takes the shared lock only where that
// needs no wait for the writer (CCallLock), and its line goes to the debugger output instead
// of the file.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "LogFile.h"
#include "core/LineRecord.h"

class CLogCall {
public:
    // Formats the message (at most 2047 characters; a null format gives an empty message),
    // then under the shared lock builds the line into strLine and routes it; a line for the
    // file is handed over in line. strLine and line must live until Finish returns.
    static void Log(const CLogFile& logger, int nLevel, const wchar_t* pszFormat, va_list args,
                    CString& strLine, CLineRecord& line);
    // The same with the text of string resource nID as the format.
    static void Log(const CLogFile& logger, int nLevel, UINT nID, va_list args, CString& strLine,
                    CLineRecord& line);
    // Builds the line of a finished message (nMessage characters) into strLine and routes it
    // (caller holds the shared lock, as CCallLock takes it; bWriterThread: the call runs on
    // the writer's thread, and a line for the file goes to the debugger output).
    static void Route(const CLogFile& logger, int nLevel, const wchar_t* pszMessage,
                      size_t nMessage, CString& strLine, CLineRecord& line, bool bWriterThread);
    // Returns once a line handed over is in the file (or on the debugger output); after a
    // file failure sets the failure flag, under the shared lock. Nothing for a line that was
    // not handed over. Rethrows a std::bad_alloc met while the line was written.
    static void Finish(CLineRecord& line);
    // Hands the line (pszText, nChars characters) to the appender with the shared settings
    // as they stand, counting it for the size check, or sends it to the debugger output when
    // a failure is pending (caller holds the shared lock; the file output is on).
    static void Submit(const wchar_t* pszText, int nChars, CLineRecord& line);
    // The size check alone, with the shared settings as they stand (caller holds the shared
    // lock): handed over as a line without text, and waited for.
    static void CheckFileSize();

    // The shared lock, for the appender.
    static CRITICAL_SECTION* SharedLock() { return &CLogFile::m_csLogFileLock; }
    // True when the calling thread holds the appender's writer's role.
    static bool IsWriterThread();

    // The shared lock for the body of a call: entered as usual, or on the writer's thread
    // only without a wait for the writer (see above).
    class CCallLock {
    public:
        CCallLock();
        ~CCallLock();
        CCallLock(const CCallLock&) = delete;
        CCallLock& operator=(const CCallLock&) = delete;
        // The call runs on the writer's thread.
        bool OnWriterThread() const { return m_bWriterThread; }

    private:
        bool m_bWriterThread;
        int m_nUse;  // how the lock is held (CLogAppender::CSharedLockUse), or -1: entered
    };

private:
    // Sets the failure flag and the poll count as a pending failure of the current settings
    // left them, if there is one (caller holds the shared lock).
    static void ApplyFailure();
};
