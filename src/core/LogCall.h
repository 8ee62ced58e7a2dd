// LogCall.h: the body of a logging call, shared by CLogFile and CLogFileExt: the message
// formatted, the line built and tested under the shared lock, and its trip to the debugger
// output or, through the appender, to the log file.
//
// A call runs in two steps, so that no lock of the library is held while its line waits for
// the file (LogAppender.h): Log, under the locks the caller takes around it, hands a line
// for the file to the appender; Finish, after the caller has left its own locks, waits until
// the line is in the file and applies a file failure that the line met.
#pragma once

#include <cstdarg>

#include "LogFile.h"
#include "core/LogAppender.h"

class CLogCall {
public:
    // Takes the shared lock, formats the message (at most 2047 characters; a null format
    // gives an empty message), builds the line into strLine and routes it; a line for the
    // file is handed over in line. strLine and line must live until Finish returns.
    static void Log(const CLogFile& logger, int nLevel, const wchar_t* pszFormat, va_list args,
                    CString& strLine, CLogAppender::CLine& line);
    // The same with the text of string resource nID as the format.
    static void Log(const CLogFile& logger, int nLevel, UINT nID, va_list args, CString& strLine,
                    CLogAppender::CLine& line);
    // Builds the line of a finished message into strLine and routes it (caller holds the
    // shared lock).
    static void Route(const CLogFile& logger, int nLevel, const wchar_t* pszMessage,
                      CString& strLine, CLogAppender::CLine& line);
    // Returns once a line handed over is in the file (or on the debugger output); after a
    // file failure sets the failure flag, under the shared lock. Nothing for a line that was
    // not handed over. Rethrows a std::bad_alloc met while the line was written.
    static void Finish(CLogAppender::CLine& line);
    // Hands the line (pszText, nChars characters) to the appender with the shared settings
    // as they stand, counting it for the size check, or sends it to the debugger output when
    // a failure is pending (caller holds the shared lock; the file output is on).
    static void Submit(const wchar_t* pszText, int nChars, CLogAppender::CLine& line);

private:
    // Sets the failure flag and the poll count as a pending failure of the current settings
    // left them, if there is one (caller holds the shared lock).
    static void ApplyFailure();
};
