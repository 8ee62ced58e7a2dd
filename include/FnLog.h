// FnLog.h: CFnLog and CFnLogExt, scoped tracers of function entry and exit.
//
// Declare one as a local object at the top of a function: its constructor logs
// "<name> - Entry" and its destructor, which runs however the function is left (return or
// exception), logs "<name> - Exit", both at level LOG_FUNCTION through the logger given.
// The lines obey the logger's threshold, routing and, for component loggers, the
// component gate at the moment each is logged, so an entry line may appear without its
// exit line or the other way round. The name is only ever the argument of the fixed
// format, so a "%" in it is written literally. The tracers take no lock of their own.
//
//     void CPump::Start() {
//         CFnLog trace(L"CPump::Start", m_log);
//         ...
//     }
#pragma once

#include "LogFile.h"
#include "LogFileExt.h"
#include "VeskLibDefs.h"
#include "VeskString.h"

// Traces through any CLogFile, by its virtual LogFunction: a CLogFileExt given here logs
// through its own component gate.
class VESKLIB_API CFnLog {
public:
    // The formats of the two lines; the function name fills the %s.
    static const wchar_t FUNCTION_ENTRY[];  // "%s - Entry"
    static const wchar_t FUNCTION_EXIT[];   // "%s - Exit"

    // Copies the name (a null name counts as empty), keeps the logger's address and logs
    // the entry line. The logger must outlive the tracer.
    CFnLog(const wchar_t* pszFunctionName, const CLogFile& logFile);
    // The same through a pointer. A null pLogFile makes a tracer that logs nothing, at
    // entry or at exit.
    CFnLog(const wchar_t* pszFunctionName, const CLogFile* pLogFile);
    // The copy uses the same name and logger; it logs no entry line but its own exit
    // line, so copying a live tracer gives one entry and two exits.
    CFnLog(const CFnLog& other);
    // Logs the exit line. A failure inside the logger (out of memory) is dropped here, as
    // a destructor may be running while an exception leaves the function.
    ~CFnLog();

    CFnLog() = delete;
    CFnLog& operator=(const CFnLog&) = delete;

private:
    CString m_strFunctionName;
    const CLogFile* m_pLogFile;
};

// Traces through a CLogFileExt with a component number that lives in a variable of the
// caller, read at entry and again at exit: a negative number logs through the logger's
// virtual LogFunction (so its own component decides), 0 or more through the non-virtual
// LogFunction(nComponent, ...) (so that component decides; 100 or more logs nothing).
// The line carries the logger's own prefix either way.
class VESKLIB_API CFnLogExt {
public:
    // Copies the name (a null name counts as empty), keeps the addresses of the logger
    // and of nComponent, and logs the entry line. Both must outlive the tracer; the
    // component must be a named variable, so temporaries are refused at compile time.
    CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt& logFile, const int& nComponent);
    // The same through a pointer. A null pLogFile makes a tracer that logs nothing, at
    // entry or at exit.
    CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt* pLogFile, const int& nComponent);
    CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt& logFile, int&&) = delete;
    CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt* pLogFile, int&&) = delete;
    // The copy uses the same name, logger and component variable; it logs no entry line
    // but its own exit line.
    CFnLogExt(const CFnLogExt& other);
    // Logs the exit line by the rule above, with the component read now. A failure inside
    // the logger (out of memory) is dropped here.
    ~CFnLogExt();

    CFnLogExt() = delete;
    CFnLogExt& operator=(const CFnLogExt&) = delete;

private:
    CString m_strFunctionName;
    const CLogFileExt* m_pLogFile;
    const int* m_pnComponent;
};
