// CFnLog and CFnLogExt: the entry line at construction, the exit line at destruction.

#include "FnLog.h"

const wchar_t CFnLog::FUNCTION_ENTRY[] = L"%s - Entry";
const wchar_t CFnLog::FUNCTION_EXIT[] = L"%s - Exit";

// CFnLog

CFnLog::CFnLog(const wchar_t* pszFunctionName, const CLogFile& logFile)
    : m_strFunctionName(pszFunctionName), m_pLogFile(&logFile) {
    LogLine(FUNCTION_ENTRY);
}

CFnLog::CFnLog(const wchar_t* pszFunctionName, const CLogFile* pLogFile)
    : m_strFunctionName(pszFunctionName), m_pLogFile(pLogFile) {
    LogLine(FUNCTION_ENTRY);
}

CFnLog::CFnLog(const CFnLog& other)
    : m_strFunctionName(other.m_strFunctionName), m_pLogFile(other.m_pLogFile) {}

CFnLog::~CFnLog() {
    try {
        LogLine(FUNCTION_EXIT);
    } catch (...) {
        // A destructor must not throw: it may run while an exception leaves the function.
    }
}

void CFnLog::LogLine(const wchar_t* pszFormat) const {
    if (m_pLogFile == NULL) return;
    // The name is the argument of the fixed format, never a format itself.
    m_pLogFile->LogFunction(pszFormat, static_cast<const wchar_t*>(m_strFunctionName));
}

// CFnLogExt

CFnLogExt::CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt& logFile,
                     const int& nComponent)
    : m_strFunctionName(pszFunctionName), m_pLogFile(&logFile), m_pnComponent(&nComponent) {
    LogLine(CFnLog::FUNCTION_ENTRY);
}

CFnLogExt::CFnLogExt(const wchar_t* pszFunctionName, const CLogFileExt* pLogFile,
                     const int& nComponent)
    : m_strFunctionName(pszFunctionName), m_pLogFile(pLogFile), m_pnComponent(&nComponent) {
    LogLine(CFnLog::FUNCTION_ENTRY);
}

CFnLogExt::CFnLogExt(const CFnLogExt& other)
    : m_strFunctionName(other.m_strFunctionName),
      m_pLogFile(other.m_pLogFile),
      m_pnComponent(other.m_pnComponent) {}

CFnLogExt::~CFnLogExt() {
    try {
        LogLine(CFnLog::FUNCTION_EXIT);
    } catch (...) {
        // A destructor must not throw: it may run while an exception leaves the function.
    }
}

void CFnLogExt::LogLine(const wchar_t* pszFormat) const {
    if (m_pLogFile == NULL) return;
    const wchar_t* pszName = m_strFunctionName;
    // The component is read now, at entry and again at exit.
    const int nComponent = *m_pnComponent;
    if (nComponent < 0)
        m_pLogFile->LogFunction(pszFormat, pszName);  // the logger's own component decides
    else
        m_pLogFile->LogFunction(nComponent, pszFormat, pszName);
}
