// LogFile.h: CCritical, the scoped lock, and CLogFile, the logger.
//
// Every CLogFile of a process shares one log file, one set of settings and one
// re-entrant lock (m_csLogFileLock). A logging call takes that lock, formats the message
// into a buffer of 2048 wide characters, builds the line
//     "Mar 07 09:15:02.047\tWARN\t[Pump] Pressure 3 bar\r\n"
// and, when its level is at or below the threshold m_nLogFilter, sends it to the
// debugger output (debug-output loggers, or after a file failure) or appends it to the
// log file. Every call returns its line, whether or not it was output. No call reports
// an error: file failures are caught inside and turn the output to the debugger until
// the host sets the file again.
#pragma once

#include <cstdarg>

#include "VeskLibDefs.h"
#include "VeskString.h"

// Holds a critical section for the lifetime of the object: enters it on construction
// (when the pointer is not null) and leaves it on destruction. Copying copies the
// pointer alone and enters nothing; copy or assign only objects that hold null.
class VESKLIB_API CCritical {
public:
    explicit CCritical(CRITICAL_SECTION* pCriticalSection);
    ~CCritical();
    CCritical(const CCritical& other);
    CCritical& operator=(const CCritical& other);

private:
    CRITICAL_SECTION* m_pCriticalSection;
};

class CLogCall;

// The destructor is not virtual: the DLL's class layout and virtual table are fixed, and a
// virtual destructor would change both. A host destroys a logger through its own class
// (README.md, "Deriving from a logger"); hosts built with -Wnon-virtual-dtor are not
// warned about this declaration.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class VESKLIB_API CLogFile {
    // The body of every logging call, inside the library.
    friend class CLogCall;

public:
    // Level numbers; a smaller number is more severe.
    static const int LOG_CRITICAL = 0;
    static const int LOG_ERROR = 1;
    static const int LOG_WARNING = 2;
    static const int LOG_INFO = 3;
    static const int LOG_FUNCTION = 4;
    static const int LOG_DEBUG = 5;
    // Row n names level n: "CRIT", "ERROR", "WARN", "INFO", "FUNC", "DEBUG".
    static const wchar_t LOG_LEVEL_MESSAGES[6][32];
    // Lines taken by the appender between two size checks of the log file.
    static const int LOG_POLL_MESSAGE_RATIO = 25;
    // The two notice lines written at the head of a trimmed log file.
    static const wchar_t LOG_DELETE_MESSAGE_1[];
    static const wchar_t LOG_DELETE_MESSAGE_2[];

    // A logger with the prefix "[pszPrefix]", or none for a null pointer.
    CLogFile(const wchar_t* pszPrefix = NULL);
    // The same; a non-zero bDebugOutput sends this logger's lines to the debugger output
    // and never to the log file.
    CLogFile(int bDebugOutput, const wchar_t* pszPrefix);
    CLogFile(const CLogFile& other);
    CLogFile& operator=(const CLogFile& other);
    // Not virtual: destroy a derived logger through its own class.
    ~CLogFile();

    // Shared settings; each holds the shared lock for its whole body.
    // UpdateStaticAttributes stores its arguments unchanged and clears the failure flag.
    void UpdateStaticAttributes(const CString& strLogFile, int bNoLogging, int nLogFilter,
                                int nLogLimit, int nLogDelete);
    void GetStaticAttributes(CString& strLogFile, int& bNoLogging, int& nLogFilter, int& nLogLimit,
                             int& nLogDelete) const;
    // Sets the log file path and clears the no-logging and failure flags. An empty path
    // stops all file output.
    void UpdateLogFile(const CString& strLogFile);
    void GetLogFile(CString& strLogFile) const;

    // An empty CString removes the prefix; any other text makes it "[text]".
    void UpdateLogPrefix(const CString& strPrefix);
    // A null pointer removes the prefix; any other text (even empty) makes it "[text]".
    void UpdateLogPrefix(const wchar_t* pszPrefix);
    // The prefix as the line shows it, brackets included; empty for none.
    void GetLogPrefix(CString& strPrefix) const;

    // The logging operations. The nID forms use the text of string resource nID as the
    // format (an empty format when there is none). Each returns the finished line.
    virtual CString Log(int nLevel, UINT nID, ...) const;
    virtual CString Log(int nLevel, const wchar_t* pszFormat, ...) const;
    virtual CString LogDebug(UINT nID, ...) const;
    virtual CString LogDebug(const wchar_t* pszFormat, ...) const;
    virtual CString LogFunction(UINT nID, ...) const;
    virtual CString LogFunction(const wchar_t* pszFormat, ...) const;
    virtual CString LogInfo(UINT nID, ...) const;
    virtual CString LogInfo(const wchar_t* pszFormat, ...) const;
    virtual CString LogWarning(UINT nID, ...) const;
    virtual CString LogWarning(const wchar_t* pszFormat, ...) const;
    virtual CString LogError(UINT nID, ...) const;
    virtual CString LogError(const wchar_t* pszFormat, ...) const;
    virtual CString LogCritical(UINT nID, ...) const;
    virtual CString LogCritical(const wchar_t* pszFormat, ...) const;

protected:
    // The work of every logging call: takes the shared lock, formats the message (at
    // most 2047 characters; longer text is cut), builds, tests, routes and returns the
    // line. A null format gives an empty message.
    CString LogV(int nLevel, const wchar_t* pszFormat, va_list args) const;
    CString LogV(int nLevel, UINT nID, va_list args) const;

    // Process-wide settings, shared by all loggers; guarded by m_csLogFileLock.
    static CString m_strLogFile;
    static int m_bNoLogging;
    static int m_nLogFilter;
    static int m_nLogLimit;
    static int m_nLogDelete;
    static int m_nLogPollMax;
    static int m_bFileExceptionThrown;
    static int m_nAttached;
    static CRITICAL_SECTION m_csLogFileLock;

    int m_bDebugOutput;
    CString m_strLogPrefix;

private:
    CString LogMessage(int nLevel, const wchar_t* pszMessage) const;
    void DefaultLogFile();
    // The trip of a line to the log file, handed to the library's appender with the shared
    // settings (caller holds the shared lock): the append with its size check every so many
    // lines, the size check alone, and the report of a file failure.
    void OutputMessage(const wchar_t* pszMessage) const;
    void CheckFileSize() const;
    void RegisterExceptionFailure(const wchar_t* pszMessage) const;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
