// LogAppender.h: the appender, the one object of the process that takes a finished line to
// the shared log file: the open (exclusive against the library in every process, with a
// bounded wait for another process that holds the file), the size check and the in-place
// trim, the end of a line torn by a killed writer, the failure path, and the time text of
// the line's head. The loggers (LogFile.h) decide what goes to the file, under the shared
// settings; the appender does the file work and tells them how it went.
//
// Every member runs under the shared lock (m_csLogFileLock).
#pragma once

#include <memory>

#include "VeskString.h"
#include "platform/File.h"
#include "platform/Kernel.h"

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

private:
    // Room for the longest message of a logging call, its timestamp and a short prefix.
    enum { SHORT_CHARS = 2200, NEW_LINE_BYTES = 2 };
    char m_szShort[NEW_LINE_BYTES + SHORT_CHARS * VESK_ACP_MAX_BYTES_PER_CHAR];
    std::unique_ptr<char[]> m_pLong;
    const char* m_pData;
    UINT m_nSize;
};

// What a line's trip to the file takes from the shared settings, as the line was built.
struct CLogFileSettings {
    const wchar_t* pszPath;  // the log file; not empty
    int nLogLimit;           // size limit in KB; negative: none
    int nLogDelete;          // share dropped by a trim, in per cent; 0 or less: no size control
};

class CLogAppender {
public:
    // How an append went.
    enum Result {
        written,  // the line is in the file
        lost,     // the file could not be opened: the line is lost, nothing is reported
        failed    // a file failure: reported, and the line went to the debugger output
    };

    // The appender of the process. It is made when the module is loaded and never
    // destroyed, so that a host that logs from its exit code, after the module's statics
    // are gone, still finds it.
    static CLogAppender& Get();

    // Appends the line (pszLine, nChars characters, CR LF included) to the log file; with
    // bCheckFirst the size check runs first, so that the line lands in the trimmed file, and
    // *pbChecked tells whether it ran to its end (false when it met a file failure). A
    // file failure, of the check or of the append, is caught here: it is reported (the
    // message names the application, the file and the cause), and the line goes to the
    // debugger output unless it was already in the file. std::bad_alloc passes to the
    // caller.
    Result Append(const CLogFileSettings& settings, const wchar_t* pszLine, int nChars,
                  bool bCheckFirst, bool* pbChecked);

    // The size check alone: trims the log in place once it has reached the limit. A log
    // that does not exist, cannot be opened for reading and writing, stays held by another
    // process or has no length (a pipe) is left as it is without a report; a failing read,
    // write, seek or cut raises a CFileException.
    void CheckFileSize(const CLogFileSettings& settings);

    // Reports a file failure message (the event log on Windows, the system log natively).
    static void ReportFailure(const wchar_t* pszMessage);

    // The 15 characters of month, day and time of day of tSecond in local time ("Mar 07
    // 09:15:02"), or the unknown-time text without a local time; made again only when the
    // second changes. Valid until the next call.
    const wchar_t* TimeText(long long tSecond);

    // How long an open waits for a file that another process holds. A line holds the file
    // for microseconds, a trim of a log at the default limit for some milliseconds; the
    // bound leaves room for a loaded machine and stays well below a second.
    static const unsigned LOG_HELD_WAIT_MILLIS = 400;

private:
    // Plain data only: the appender is constant-initialised and needs no destruction, so it
    // is usable during the whole load, run and unload of the module.
    constexpr CLogAppender()
        : m_bHeld(false),
          m_bTailChecked(false),
          m_bTailTorn(false),
          m_bTimeValid(false),
          m_tTimeSecond(0),
          m_szTimeText() {}
    CLogAppender(const CLogAppender&) = delete;
    CLogAppender& operator=(const CLogAppender&) = delete;

    // Opens the log for one line or one check. A file that another process holds is tried
    // again for up to LOG_HELD_WAIT_MILLIS; once such a wait has run out, later opens try
    // once without waiting until one succeeds, so that a program that keeps the file open
    // for good does not slow every logging call.
    BOOL Open(CFile& file, const wchar_t* pszPath, UINT nOpenFlags, CFileException* pError);
    // Builds the message of a caught file failure, notes and reports it.
    void Fail(const CFileException& error);

    bool m_bHeld;         // the last open gave up on a file another process holds
    bool m_bTailChecked;  // the first check after load has looked at the end of the file
    bool m_bTailTorn;     // the file ends in a torn line: the next line starts with CR LF
    bool m_bTimeValid;    // m_szTimeText holds the text of m_tTimeSecond
    long long m_tTimeSecond;
    wchar_t m_szTimeText[16];

    static CLogAppender s_appender;
};
