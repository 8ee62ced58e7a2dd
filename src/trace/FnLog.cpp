// CFnLog and CFnLogExt: the entry line at construction, the exit line at destruction.

#include "FnLog.h"

const wchar_t CFnLog::FUNCTION_ENTRY[] = L"%s - Entry";
const wchar_t CFnLog::FUNCTION_EXIT[] = L"%s - Exit";

namespace {

// One entry or exit line of a CFnLog; nothing without a logger. The name is the argument
// of the fixed format, never a format itself.
void LogTraceLine(const CLogFile* pLogFile, const wchar_t* pszFormat, const CString& strName) {
    if (pLogFile == NULL) return;
    pLogFile->LogFunction(pszFormat, static_cast<const wchar_t*>(strName));
}

// One entry or exit line of a CFnLogExt, with the component read now, at entry and again
// at exit: a negative one lets the logger's own component decide.
void LogTraceLine(const CLogFileExt* pLogFile, const wchar_t* pszFormat, const CString& strName,
                  const int* pnComponent) {
    if (pLogFile == NULL) return;
    const int nComponent = *pnComponent;
    if (nComponent < 0)
        pLogFile->LogFunction(pszFormat, static_cast<const wchar_t*>(strName));
    else
        pLogFile->LogFunction(nComponent, pszFormat, static_cast<const wchar_t*>(strName));
}

}  // namespace

// CFnLog

CFnLog::CFnLog(const wchar_t* pszFunctionName, const CLogFile& logFile)
    : m_strFunctionName(pszFunctionName), m_pLogFile(&logFile) {
    LogTraceLine(m_pLogFile, FUNCTION_ENTRY, m_strFunctionName);
}

CFnLog::CFnLog(const wchar_t* pszFunctionName, const CLogFile* pLogFile)
    : m_strFunctionName(pszFunctionName), m_pLogFile(pLogFile) {
    LogTraceLine(m_pLogFile, FUNCTION_ENTRY, m_strFunctionName);
}

CFnLog::CFnLog(const CFnLog& other)
    : m_strFunctionName(other.m_strFunctionName), m_pLogFile(other.m_pLogFile) {}

CFnLog::~CFnLog() {
    try {
        LogTraceLine(m_pLogFile, FUNCTION_EXIT, m_strFunctionName);
    } catch (...) {
        // A destructor must not throw: it may run while an exception leaves the function.
    }
}

// CFnLogExt

CFnLogExt::CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt& logFile,
                     const int& nComponent)
    : m_strFunctionName(pszFunctionName), m_pLogFile(&logFile), m_pnComponent(&nComponent) {
    LogTraceLine(m_pLogFile, CFnLog::FUNCTION_ENTRY, m_strFunctionName, m_pnComponent);
}

CFnLogExt::CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt* pLogFile,
                     const int& nComponent)
    : m_strFunctionName(pszFunctionName), m_pLogFile(pLogFile), m_pnComponent(&nComponent) {
    LogTraceLine(m_pLogFile, CFnLog::FUNCTION_ENTRY, m_strFunctionName, m_pnComponent);
}

CFnLogExt::CFnLogExt(const CFnLogExt& other)
    : m_strFunctionName(other.m_strFunctionName),
      m_pLogFile(other.m_pLogFile),
      m_pnComponent(other.m_pnComponent) {}

CFnLogExt::~CFnLogExt() {
    try {
        LogTraceLine(m_pLogFile, CFnLog::FUNCTION_EXIT, m_strFunctionName, m_pnComponent);
    } catch (...) {
        // A destructor must not throw: it may run while an exception leaves the function.
    }
}
