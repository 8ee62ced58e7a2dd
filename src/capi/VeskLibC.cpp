// VeskLibC.cpp: the plain C interface of VeskLibC.h over the C++ loggers.
//
// Each function checks its arguments, calls the C++ operation it is named after and copies
// the result into the caller's buffer. The work itself (the line, the gate, the settings,
// the locks) is the classes' own. The wide and the UTF-8 forms share one routine per
// operation: the UTF-8 forms convert their text on the way in and out. No exception leaves
// a function of this interface: the memory exception becomes VESKLOG_E_MEMORY, anything
// else VESKLOG_E_UNEXPECTED.

#include "VeskLibC.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "FnLog.h"
#include "LogFile.h"
#include "LogFileExt.h"
#include "component/Components.h"
#include "core/LogMessage.h"
#include "text/Utf.h"

// The object behind a handle: a plain logger, or a component logger seen through both of
// its classes (the CLogFile part for the operations every logger has, so that its own
// overrides and gate apply). The logger is a member of the handle's object (see below).
struct VeskLogger {
    VeskLogger() : pLogFile(NULL), pLogFileExt(NULL) {}
    virtual ~VeskLogger() {}
    VeskLogger(const VeskLogger&) = delete;
    VeskLogger& operator=(const VeskLogger&) = delete;

    CLogFile* pLogFile;
    CLogFileExt* pLogFileExt;  // null for a plain logger
};

namespace {

// Runs f, whose result is the function's, and turns any exception into a result code.
template <class F>
int Guarded(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return VESKLOG_E_MEMORY;
    } catch (...) {
        return VESKLOG_E_UNEXPECTED;
    }
}

// The buffer contract of every function that gives text: a negative size is refused before
// anything is written; any other buffer of one character or more holds an empty text until
// the call has its result.
template <class Ch, class F>
int WithBuffer(Ch* pszOut, int cchOut, F&& f) noexcept {
    if (cchOut < 0) return VESKLOG_E_ARGUMENT;
    if (pszOut != NULL && cchOut > 0) pszOut[0] = 0;
    return Guarded(f);
}

#if VESKLOG_UTF8
// Wide text from UTF-8; bytes that are not UTF-8 become U+FFFD.
CString FromUtf8(const char* psz) {
    const size_t nBytes = strlen(psz);
    const size_t nChars = VeskUtf8ToWide(psz, nBytes, NULL, 0);
    if (nChars >= static_cast<size_t>(INT_MAX)) throw std::bad_alloc();  // beyond a CString
    CString str;
    VeskUtf8ToWide(psz, nBytes, str.GetBufferSetLength(static_cast<int>(nChars)), nChars);
    str.ReleaseBuffer(static_cast<int>(nChars));
    return str;
}
#endif

// A text given by the caller, as the wide text the loggers take; null stays null.
class CInText {
public:
    explicit CInText(const wchar_t* psz) : m_psz(psz) {}
#if VESKLOG_UTF8
    explicit CInText(const char* psz)
        : m_str(psz != NULL ? FromUtf8(psz) : CString()),
          m_psz(psz != NULL ? m_str.GetString() : NULL) {}
#endif
    CInText(const CInText&) = delete;
    CInText& operator=(const CInText&) = delete;

    const wchar_t* Get() const { return m_psz; }

private:
    CString m_str;
    const wchar_t* m_psz;
};

// Copies str into the caller's wide buffer, cut before the first character that does not
// fit (a surrogate pair stays whole) and terminated; returns the length of str.
int Give(const CString& str, wchar_t* pszOut, int cchOut) {
    const int nLength = str.GetLength();
    if (pszOut != NULL && cchOut > 0) {
        const size_t n = VeskWideCutPoint(str.GetString(), static_cast<size_t>(nLength),
                                          static_cast<size_t>(cchOut - 1));
        wmemcpy(pszOut, str.GetString(), n);
        pszOut[n] = 0;
    }
    return nLength;
}

#if VESKLOG_UTF8
// The same into a UTF-8 buffer, cut before the first character that does not fit (never
// inside a sequence); returns the length of str in UTF-8 bytes.
int Give(const CString& str, char* pszOut, int cbOut) {
    const int nLength = str.GetLength();
    const size_t nBytes = VeskWideToUtf8(str, static_cast<size_t>(nLength), NULL, 0);
    if (nBytes > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();  // beyond an int's count
    const int cbText = static_cast<int>(nBytes);
    if (pszOut != NULL && cbOut > 0) {
        std::string text(nBytes, '\0');
        if (cbText > 0) VeskWideToUtf8(str, static_cast<size_t>(nLength), &text[0], nBytes);
        const size_t n = VeskUtf8CutPoint(text.data(), nBytes, static_cast<size_t>(cbOut - 1));
        memcpy(pszOut, text.data(), n);
        pszOut[n] = 0;
    }
    return cbText;
}
#endif

// The gate a logging call passes: the logger's own component (bComponent false), or
// nComponent.
struct CGate {
    bool bComponent;
    int nComponent;
};
const CGate OWN_GATE = {false, -1};

// Refuses a call on a null handle, and a component call on a plain logger.
int CheckLogger(HVESKLOG hLog, bool bComponent) {
    if (hLog == NULL) return VESKLOG_E_HANDLE;
    if (bComponent && hLog->pLogFileExt == NULL) return VESKLOG_E_COMPONENT;
    return VESKLOG_OK;
}

// The two kinds of handle, each holding its logger.
struct CPlainLogger : VeskLogger {
    CPlainLogger(int bDebugOutput, const wchar_t* pszPrefix) : log(bDebugOutput, pszPrefix) {
        pLogFile = &log;
    }
    CLogFile log;
};

struct CComponentLogger : VeskLogger {
    CComponentLogger(int bDebugOutput, const wchar_t* pszPrefix, int nComponent,
                     const wchar_t* pszComponentName)
        : log(bDebugOutput, pszPrefix, nComponent, pszComponentName) {
        pLogFile = &log;
        pLogFileExt = &log;
    }
    CLogFileExt log;
};

// Logs a finished message: it is the argument of "%s", never a format.
CString LogText(const VeskLogger& logger, CGate gate, int nLevel, const wchar_t* pszMessage) {
    if (!gate.bComponent) return logger.pLogFile->Log(nLevel, L"%s", pszMessage);
    return logger.pLogFileExt->Log(gate.nComponent, nLevel, L"%s", pszMessage);
}

template <class Ch>
int Create(int bDebugOutput, const Ch* pszPrefix, CGate component, const Ch* pszComponentName,
           HVESKLOG* phLog) noexcept {
    if (phLog == NULL) return VESKLOG_E_POINTER;
    *phLog = NULL;
    return Guarded([&]() -> int {
        const CInText prefix(pszPrefix);
        const CInText name(pszComponentName);
        if (component.bComponent)
            *phLog =
                new CComponentLogger(bDebugOutput, prefix.Get(), component.nComponent, name.Get());
        else
            *phLog = new CPlainLogger(bDebugOutput, prefix.Get());
        return VESKLOG_OK;
    });
}

template <class Ch>
int Message(HVESKLOG hLog, CGate gate, int nLevel, const Ch* pszMessage, Ch* pszLine,
            int cchLine) noexcept {
    return WithBuffer(pszLine, cchLine, [&]() -> int {
        const int nCheck = CheckLogger(hLog, gate.bComponent);
        if (nCheck != VESKLOG_OK) return nCheck;
        if (pszMessage == NULL) return VESKLOG_E_POINTER;
        const CInText message(pszMessage);
        return Give(LogText(*hLog, gate, nLevel, message.Get()), pszLine, cchLine);
    });
}

// The message is formatted into a buffer of the size a logging call formats into, so that
// it is cut where the C++ operation cuts it, and then logged as a finished message.
int FormatV(HVESKLOG hLog, CGate gate, int nLevel, const wchar_t* pszFormat, va_list args,
            wchar_t* pszLine, int cchLine) noexcept {
    return WithBuffer(pszLine, cchLine, [&]() -> int {
        const int nCheck = CheckLogger(hLog, gate.bComponent);
        if (nCheck != VESKLOG_OK) return nCheck;
        if (pszFormat == NULL) return VESKLOG_E_POINTER;
        wchar_t szMessage[LOG_MESSAGE_BUFFER];
        VeskFormatLogMessage(szMessage, pszFormat, args);
        return Give(LogText(*hLog, gate, nLevel, szMessage), pszLine, cchLine);
    });
}

// The entry or exit line of a traced function, as the tracers log it: the name is the
// argument of the fixed format. The component forms follow CFnLogExt: a negative component
// leaves the decision to the logger's own gate.
template <class Ch>
int Trace(HVESKLOG hLog, CGate gate, const wchar_t* pszFormat, const Ch* pszFunctionName) noexcept {
    return Guarded([&]() -> int {
        const int nCheck = CheckLogger(hLog, gate.bComponent);
        if (nCheck != VESKLOG_OK) return nCheck;
        if (pszFunctionName == NULL) return VESKLOG_E_POINTER;
        const CInText name(pszFunctionName);
        const CString strLine =
            !gate.bComponent || gate.nComponent < 0
                ? hLog->pLogFile->LogFunction(pszFormat, name.Get())
                : hLog->pLogFileExt->LogFunction(gate.nComponent, pszFormat, name.Get());
        return Give(strLine, static_cast<Ch*>(NULL), 0);  // its length in the caller's units
    });
}

template <class Ch>
int SetFile(HVESKLOG hLog, const Ch* pszLogFile) noexcept {
    return Guarded([&]() -> int {
        if (hLog == NULL) return VESKLOG_E_HANDLE;
        if (pszLogFile == NULL) return VESKLOG_E_POINTER;
        const CInText path(pszLogFile);
        hLog->pLogFile->UpdateLogFile(CString(path.Get()));
        return VESKLOG_OK;
    });
}

template <class Ch>
int GetFile(HVESKLOG hLog, Ch* pszLogFile, int cchLogFile) noexcept {
    return WithBuffer(pszLogFile, cchLogFile, [&]() -> int {
        if (hLog == NULL) return VESKLOG_E_HANDLE;
        CString strLogFile;
        hLog->pLogFile->GetLogFile(strLogFile);
        return Give(strLogFile, pszLogFile, cchLogFile);
    });
}

template <class Ch>
int SetAttributes(HVESKLOG hLog, const Ch* pszLogFile, int bNoLogging, int nLogFilter,
                  int nLogLimit, int nLogDelete) noexcept {
    return Guarded([&]() -> int {
        if (hLog == NULL) return VESKLOG_E_HANDLE;
        if (pszLogFile == NULL) return VESKLOG_E_POINTER;
        const CInText path(pszLogFile);
        hLog->pLogFile->UpdateStaticAttributes(CString(path.Get()), bNoLogging, nLogFilter,
                                               nLogLimit, nLogDelete);
        return VESKLOG_OK;
    });
}

template <class Ch>
int GetAttributes(HVESKLOG hLog, Ch* pszLogFile, int cchLogFile, int* pbNoLogging, int* pnLogFilter,
                  int* pnLogLimit, int* pnLogDelete) noexcept {
    return WithBuffer(pszLogFile, cchLogFile, [&]() -> int {
        if (hLog == NULL) return VESKLOG_E_HANDLE;
        CString strLogFile;
        int bNoLogging = 0, nLogFilter = 0, nLogLimit = 0, nLogDelete = 0;
        hLog->pLogFile->GetStaticAttributes(strLogFile, bNoLogging, nLogFilter, nLogLimit,
                                            nLogDelete);
        const int nLength = Give(strLogFile, pszLogFile, cchLogFile);
        if (pbNoLogging != NULL) *pbNoLogging = bNoLogging;
        if (pnLogFilter != NULL) *pnLogFilter = nLogFilter;
        if (pnLogLimit != NULL) *pnLogLimit = nLogLimit;
        if (pnLogDelete != NULL) *pnLogDelete = nLogDelete;
        return nLength;
    });
}

template <class Ch>
int SetFilter(HVESKLOG hLog, const Ch* pszFilter) noexcept {
    return Guarded([&]() -> int {
        const int nCheck = CheckLogger(hLog, true);
        if (nCheck != VESKLOG_OK) return nCheck;
        if (pszFilter == NULL) return VESKLOG_E_POINTER;
        const CInText filter(pszFilter);
        hLog->pLogFileExt->SetLoggingFilter(CString(filter.Get()));
        return VESKLOG_OK;
    });
}

// Reads the component flags as a host's derived class may. Never instantiated.
struct CComponentFlags : CLogFileExt {
    static void Read(unsigned char* abFlags) {
        CCritical lock(&m_csLogFileExtLock);
        for (int i = 0; i < VESKLOG_COMPONENTS; ++i)
            abFlags[i] = IsFlagSet(m_abLogComponentFilter[i]) ? 1 : 0;
    }
};

}  // namespace

// Loggers

int VESKLOG_CALL VeskLogCreateW(int bDebugOutput, const wchar_t* pszPrefix, HVESKLOG* phLog) {
    return Create(bDebugOutput, pszPrefix, OWN_GATE, static_cast<const wchar_t*>(NULL), phLog);
}

int VESKLOG_CALL VeskLogCreateComponentW(int bDebugOutput, const wchar_t* pszPrefix, int nComponent,
                                         const wchar_t* pszComponentName, HVESKLOG* phLog) {
    const CGate component = {true, nComponent};
    return Create(bDebugOutput, pszPrefix, component, pszComponentName, phLog);
}

int VESKLOG_CALL VeskLogDestroy(HVESKLOG hLog) {
    return Guarded([&]() -> int {
        if (hLog == NULL) return VESKLOG_E_HANDLE;
        delete hLog;
        return VESKLOG_OK;
    });
}

// Logging

int VESKLOG_CALL VeskLogMessageW(HVESKLOG hLog, int nLevel, const wchar_t* pszMessage,
                                 wchar_t* pszLine, int cchLine) {
    return Message(hLog, OWN_GATE, nLevel, pszMessage, pszLine, cchLine);
}

int VESKLOG_CALL VeskLogFormatVW(HVESKLOG hLog, int nLevel, const wchar_t* pszFormat, va_list args,
                                 wchar_t* pszLine, int cchLine) {
    return FormatV(hLog, OWN_GATE, nLevel, pszFormat, args, pszLine, cchLine);
}

int VESKLOG_CALL VeskLogComponentMessageW(HVESKLOG hLog, int nComponent, int nLevel,
                                          const wchar_t* pszMessage, wchar_t* pszLine,
                                          int cchLine) {
    const CGate gate = {true, nComponent};
    return Message(hLog, gate, nLevel, pszMessage, pszLine, cchLine);
}

int VESKLOG_CALL VeskLogComponentFormatVW(HVESKLOG hLog, int nComponent, int nLevel,
                                          const wchar_t* pszFormat, va_list args, wchar_t* pszLine,
                                          int cchLine) {
    const CGate gate = {true, nComponent};
    return FormatV(hLog, gate, nLevel, pszFormat, args, pszLine, cchLine);
}

// Function tracing

int VESKLOG_CALL VeskLogEntryW(HVESKLOG hLog, const wchar_t* pszFunctionName) {
    return Trace(hLog, OWN_GATE, CFnLog::FUNCTION_ENTRY, pszFunctionName);
}

int VESKLOG_CALL VeskLogExitW(HVESKLOG hLog, const wchar_t* pszFunctionName) {
    return Trace(hLog, OWN_GATE, CFnLog::FUNCTION_EXIT, pszFunctionName);
}

int VESKLOG_CALL VeskLogComponentEntryW(HVESKLOG hLog, int nComponent,
                                        const wchar_t* pszFunctionName) {
    const CGate gate = {true, nComponent};
    return Trace(hLog, gate, CFnLog::FUNCTION_ENTRY, pszFunctionName);
}

int VESKLOG_CALL VeskLogComponentExitW(HVESKLOG hLog, int nComponent,
                                       const wchar_t* pszFunctionName) {
    const CGate gate = {true, nComponent};
    return Trace(hLog, gate, CFnLog::FUNCTION_EXIT, pszFunctionName);
}

// Shared settings

int VESKLOG_CALL VeskLogSetFileW(HVESKLOG hLog, const wchar_t* pszLogFile) {
    return SetFile(hLog, pszLogFile);
}

int VESKLOG_CALL VeskLogGetFileW(HVESKLOG hLog, wchar_t* pszLogFile, int cchLogFile) {
    return GetFile(hLog, pszLogFile, cchLogFile);
}

int VESKLOG_CALL VeskLogSetAttributesW(HVESKLOG hLog, const wchar_t* pszLogFile, int bNoLogging,
                                       int nLogFilter, int nLogLimit, int nLogDelete) {
    return SetAttributes(hLog, pszLogFile, bNoLogging, nLogFilter, nLogLimit, nLogDelete);
}

int VESKLOG_CALL VeskLogGetAttributesW(HVESKLOG hLog, wchar_t* pszLogFile, int cchLogFile,
                                       int* pbNoLogging, int* pnLogFilter, int* pnLogLimit,
                                       int* pnLogDelete) {
    return GetAttributes(hLog, pszLogFile, cchLogFile, pbNoLogging, pnLogFilter, pnLogLimit,
                         pnLogDelete);
}

int VESKLOG_CALL VeskLogSetFilterW(HVESKLOG hLog, const wchar_t* pszFilter) {
    return SetFilter(hLog, pszFilter);
}

int VESKLOG_CALL VeskLogSetFilterFlags(HVESKLOG hLog, const unsigned char* abFlags, int nFlags) {
    return Guarded([&]() -> int {
        const int nCheck = CheckLogger(hLog, true);
        if (nCheck != VESKLOG_OK) return nCheck;
        if (abFlags == NULL) return VESKLOG_E_POINTER;
        if (nFlags < VESKLOG_COMPONENTS) return VESKLOG_E_ARGUMENT;
        bool abFilter[VESKLOG_COMPONENTS];
        for (int i = 0; i < VESKLOG_COMPONENTS; ++i) abFilter[i] = abFlags[i] != 0;
        hLog->pLogFileExt->SetLoggingFilter(abFilter);
        return VESKLOG_OK;
    });
}

int VESKLOG_CALL VeskLogGetFilterFlags(HVESKLOG hLog, unsigned char* abFlags, int nFlags) {
    return Guarded([&]() -> int {
        const int nCheck = CheckLogger(hLog, true);
        if (nCheck != VESKLOG_OK) return nCheck;
        if (abFlags == NULL) return VESKLOG_E_POINTER;
        if (nFlags < VESKLOG_COMPONENTS) return VESKLOG_E_ARGUMENT;
        CComponentFlags::Read(abFlags);
        return VESKLOG_OK;
    });
}

int VESKLOG_CALL VeskLogSwitchComponents(int bOn) {
    if (bOn)
        CLogFileExt::SwitchExtLoggingOn();
    else
        CLogFileExt::SwitchExtLoggingOff();
    return VESKLOG_OK;
}

#if VESKLOG_UTF8

// UTF-8 forms

int VESKLOG_CALL VeskLogCreateU8(int bDebugOutput, const char* pszPrefix, HVESKLOG* phLog) {
    return Create(bDebugOutput, pszPrefix, OWN_GATE, static_cast<const char*>(NULL), phLog);
}

int VESKLOG_CALL VeskLogCreateComponentU8(int bDebugOutput, const char* pszPrefix, int nComponent,
                                          const char* pszComponentName, HVESKLOG* phLog) {
    const CGate component = {true, nComponent};
    return Create(bDebugOutput, pszPrefix, component, pszComponentName, phLog);
}

int VESKLOG_CALL VeskLogMessageU8(HVESKLOG hLog, int nLevel, const char* pszMessage, char* pszLine,
                                  int cbLine) {
    return Message(hLog, OWN_GATE, nLevel, pszMessage, pszLine, cbLine);
}

int VESKLOG_CALL VeskLogComponentMessageU8(HVESKLOG hLog, int nComponent, int nLevel,
                                           const char* pszMessage, char* pszLine, int cbLine) {
    const CGate gate = {true, nComponent};
    return Message(hLog, gate, nLevel, pszMessage, pszLine, cbLine);
}

int VESKLOG_CALL VeskLogEntryU8(HVESKLOG hLog, const char* pszFunctionName) {
    return Trace(hLog, OWN_GATE, CFnLog::FUNCTION_ENTRY, pszFunctionName);
}

int VESKLOG_CALL VeskLogExitU8(HVESKLOG hLog, const char* pszFunctionName) {
    return Trace(hLog, OWN_GATE, CFnLog::FUNCTION_EXIT, pszFunctionName);
}

int VESKLOG_CALL VeskLogComponentEntryU8(HVESKLOG hLog, int nComponent,
                                         const char* pszFunctionName) {
    const CGate gate = {true, nComponent};
    return Trace(hLog, gate, CFnLog::FUNCTION_ENTRY, pszFunctionName);
}

int VESKLOG_CALL VeskLogComponentExitU8(HVESKLOG hLog, int nComponent,
                                        const char* pszFunctionName) {
    const CGate gate = {true, nComponent};
    return Trace(hLog, gate, CFnLog::FUNCTION_EXIT, pszFunctionName);
}

int VESKLOG_CALL VeskLogSetFileU8(HVESKLOG hLog, const char* pszLogFile) {
    return SetFile(hLog, pszLogFile);
}

int VESKLOG_CALL VeskLogGetFileU8(HVESKLOG hLog, char* pszLogFile, int cbLogFile) {
    return GetFile(hLog, pszLogFile, cbLogFile);
}

int VESKLOG_CALL VeskLogSetAttributesU8(HVESKLOG hLog, const char* pszLogFile, int bNoLogging,
                                        int nLogFilter, int nLogLimit, int nLogDelete) {
    return SetAttributes(hLog, pszLogFile, bNoLogging, nLogFilter, nLogLimit, nLogDelete);
}

int VESKLOG_CALL VeskLogGetAttributesU8(HVESKLOG hLog, char* pszLogFile, int cbLogFile,
                                        int* pbNoLogging, int* pnLogFilter, int* pnLogLimit,
                                        int* pnLogDelete) {
    return GetAttributes(hLog, pszLogFile, cbLogFile, pbNoLogging, pnLogFilter, pnLogLimit,
                         pnLogDelete);
}

int VESKLOG_CALL VeskLogSetFilterU8(HVESKLOG hLog, const char* pszFilter) {
    return SetFilter(hLog, pszFilter);
}

#endif
