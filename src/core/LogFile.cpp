// CLogFile and CCritical: the shared settings and lock, the logger objects, and the
// building and routing of every log line.

#include "LogFile.h"

#include <climits>
#include <cwchar>
#include <new>

#include "VeskModule.h"
#include "core/LogAppender.h"
#include "core/LogCall.h"
#include "core/LogLayout.h"
#include "core/LogMessage.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Environment.h"
#include "platform/Lock.h"
#include "text/Format.h"

// CLogFile::m_strLogFile, one of the two statics that need construction, is defined in
// src/module/ModuleStatics.cpp, which fixes their order (the log file path first, then
// the component names) and their destruction in reverse.

int CLogFile::m_bNoLogging = 0;
int CLogFile::m_nLogFilter = 4;
int CLogFile::m_nLogLimit = 1024;
int CLogFile::m_nLogDelete = 25;
int CLogFile::m_nLogPollMax = CLogFile::LOG_POLL_MESSAGE_RATIO;
int CLogFile::m_bFileExceptionThrown = 0;
int CLogFile::m_nAttached = 0;

const int CLogFile::LOG_CRITICAL;
const int CLogFile::LOG_ERROR;
const int CLogFile::LOG_WARNING;
const int CLogFile::LOG_INFO;
const int CLogFile::LOG_FUNCTION;
const int CLogFile::LOG_DEBUG;
const int CLogFile::LOG_POLL_MESSAGE_RATIO;
const wchar_t CLogFile::LOG_LEVEL_MESSAGES[6][32] = VESK_LOG_LEVEL_NAMES(L"");
const wchar_t CLogFile::LOG_DELETE_MESSAGE_1[] = L"" VESK_LOG_NOTICE_1_LINE;
const wchar_t CLogFile::LOG_DELETE_MESSAGE_2[] = L"" VESK_LOG_NOTICE_2_LINES;

// The shared lock lives as long as the module, so that the first logger may be built and
// the last destroyed on any thread while others log; the count of loggers still decides
// when the default path is set. It is initialised and deleted in
// src/module/ModuleStatics.cpp, before and after every other static of the module; the
// platform's backend stores it (platform/Lock.h).

// CCritical

CCritical::CCritical(CRITICAL_SECTION* pCriticalSection) : m_pCriticalSection(pCriticalSection) {
    if (m_pCriticalSection != NULL) VeskEnterLock(m_pCriticalSection);
}

CCritical::~CCritical() {
    if (m_pCriticalSection != NULL) {
        VeskLeaveLock(m_pCriticalSection);
        m_pCriticalSection = NULL;
    }
}

CCritical::CCritical(const CCritical& other) : m_pCriticalSection(other.m_pCriticalSection) {}

CCritical& CCritical::operator=(const CCritical& other) {
    m_pCriticalSection = other.m_pCriticalSection;
    return *this;
}

// Construction and destruction

// A constructor that fails (no memory for the prefix or the default path) leaves the count
// and the path as they were: the prefix is set first, and the logger is counted last.

CLogFile::CLogFile(const wchar_t* pszPrefix) : m_bDebugOutput(0) {
    CCritical lock(&m_csLogFileLock);
    UpdateLogPrefix(pszPrefix);
    if (m_nAttached == 0) DefaultLogFile();
    ++m_nAttached;
}

CLogFile::CLogFile(int bDebugOutput, const wchar_t* pszPrefix) : m_bDebugOutput(bDebugOutput) {
    CCritical lock(&m_csLogFileLock);
    UpdateLogPrefix(pszPrefix);
    if (m_nAttached == 0) DefaultLogFile();
    ++m_nAttached;
}

CLogFile::CLogFile(const CLogFile& other)
    : m_bDebugOutput(other.m_bDebugOutput), m_strLogPrefix(other.m_strLogPrefix) {
    CCritical lock(&m_csLogFileLock);
    ++m_nAttached;
}

CLogFile& CLogFile::operator=(const CLogFile& other) {
    m_bDebugOutput = other.m_bDebugOutput;
    m_strLogPrefix = other.m_strLogPrefix;
    return *this;
}

CLogFile::~CLogFile() {
    CCritical lock(&m_csLogFileLock);
    --m_nAttached;
}

void CLogFile::DefaultLogFile() {
    VeskJoinDefaultLogPath(m_strLogFile, VeskTempDirectory().c_str(), VESK_PATH_SEPARATOR,
                           VeskApplicationName());
}

// Shared settings

void CLogFile::UpdateStaticAttributes(const CString& strLogFile, int bNoLogging, int nLogFilter,
                                      int nLogLimit, int nLogDelete) {
    CCritical lock(&m_csLogFileLock);
    m_strLogFile = strLogFile;
    m_bNoLogging = bNoLogging;
    m_nLogFilter = nLogFilter;
    m_nLogLimit = nLogLimit;
    m_nLogDelete = nLogDelete;
    m_bFileExceptionThrown = 0;
    CLogAppender::Get().SettingsChanged();
}

void CLogFile::GetStaticAttributes(CString& strLogFile, int& bNoLogging, int& nLogFilter,
                                   int& nLogLimit, int& nLogDelete) const {
    CCritical lock(&m_csLogFileLock);
    strLogFile = m_strLogFile;
    bNoLogging = m_bNoLogging;
    nLogFilter = m_nLogFilter;
    nLogLimit = m_nLogLimit;
    nLogDelete = m_nLogDelete;
}

void CLogFile::UpdateLogFile(const CString& strLogFile) {
    CCritical lock(&m_csLogFileLock);
    m_strLogFile = strLogFile;
    m_bNoLogging = 0;
    m_bFileExceptionThrown = 0;
    CLogAppender::Get().SettingsChanged();
}

void CLogFile::GetLogFile(CString& strLogFile) const {
    CCritical lock(&m_csLogFileLock);
    strLogFile = m_strLogFile;
}

// Prefix

void CLogFile::UpdateLogPrefix(const CString& strPrefix) {
    CCritical lock(&m_csLogFileLock);
    if (strPrefix.IsEmpty())
        m_strLogPrefix.Empty();
    else
        m_strLogPrefix.Format(L"" VESK_LOG_PREFIX_FORMAT, static_cast<const wchar_t*>(strPrefix));
}

void CLogFile::UpdateLogPrefix(const wchar_t* pszPrefix) {
    CCritical lock(&m_csLogFileLock);
    if (pszPrefix == NULL)
        m_strLogPrefix.Empty();
    else
        m_strLogPrefix.Format(L"" VESK_LOG_PREFIX_FORMAT, pszPrefix);
}

void CLogFile::GetLogPrefix(CString& strPrefix) const {
    CCritical lock(&m_csLogFileLock);
    strPrefix = m_strLogPrefix;
}

// Logging operations: each forwards to LogV with its level.

#define VESK_FORWARD(level, first)              \
    va_list args;                               \
    va_start(args, first);                      \
    CString strLine = LogV(level, first, args); \
    va_end(args);                               \
    return strLine

CString CLogFile::Log(int nLevel, UINT nID, ...) const { VESK_FORWARD(nLevel, nID); }
CString CLogFile::Log(int nLevel, const wchar_t* pszFormat, ...) const {
    VESK_FORWARD(nLevel, pszFormat);
}
CString CLogFile::LogDebug(UINT nID, ...) const { VESK_FORWARD(LOG_DEBUG, nID); }
CString CLogFile::LogDebug(const wchar_t* pszFormat, ...) const {
    VESK_FORWARD(LOG_DEBUG, pszFormat);
}
CString CLogFile::LogFunction(UINT nID, ...) const { VESK_FORWARD(LOG_FUNCTION, nID); }
CString CLogFile::LogFunction(const wchar_t* pszFormat, ...) const {
    VESK_FORWARD(LOG_FUNCTION, pszFormat);
}
CString CLogFile::LogInfo(UINT nID, ...) const { VESK_FORWARD(LOG_INFO, nID); }
CString CLogFile::LogInfo(const wchar_t* pszFormat, ...) const {
    VESK_FORWARD(LOG_INFO, pszFormat);
}
CString CLogFile::LogWarning(UINT nID, ...) const { VESK_FORWARD(LOG_WARNING, nID); }
CString CLogFile::LogWarning(const wchar_t* pszFormat, ...) const {
    VESK_FORWARD(LOG_WARNING, pszFormat);
}
CString CLogFile::LogError(UINT nID, ...) const { VESK_FORWARD(LOG_ERROR, nID); }
CString CLogFile::LogError(const wchar_t* pszFormat, ...) const {
    VESK_FORWARD(LOG_ERROR, pszFormat);
}
CString CLogFile::LogCritical(UINT nID, ...) const { VESK_FORWARD(LOG_CRITICAL, nID); }
CString CLogFile::LogCritical(const wchar_t* pszFormat, ...) const {
    VESK_FORWARD(LOG_CRITICAL, pszFormat);
}

#undef VESK_FORWARD

CString CLogFile::LogV(int nLevel, const wchar_t* pszFormat, va_list args) const {
    CString strLine;
    CLineRecord line;
    CLogCall::Log(*this, nLevel, pszFormat, args, strLine, line);
    CLogCall::Finish(line);
    return strLine;
}

CString CLogFile::LogV(int nLevel, UINT nID, va_list args) const {
    CString strLine;
    CLineRecord line;
    CLogCall::Log(*this, nLevel, nID, args, strLine, line);
    CLogCall::Finish(line);
    return strLine;
}

// Building and routing the line

namespace {

// Room that a line's memory is first made with beside its message and CR LF: the head
// (timestamp and level, at most 48 characters) and a prefix of up to 64.
const size_t LOG_LINE_HEAD_ROOM = 48 + 64 + 1;

// Writes n as decimal digits at p (at least nDigits of them, with leading zeros) and
// returns the end; a negative n gets its sign.
wchar_t* PutNumber(wchar_t* p, long long n, int nDigits) {
    if (n < 0) *p++ = L'-';
    unsigned long long u =
        n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    wchar_t szDigits[24];
    int nCount = 0;
    do {
        szDigits[nCount++] = static_cast<wchar_t>(L'0' + u % 10);
        u /= 10;
    } while (u != 0);
    for (; nCount < nDigits; --nDigits) *p++ = L'0';
    while (nCount > 0) *p++ = szDigits[--nCount];
    return p;
}

}  // namespace

void CLogCall::Route(const CLogFile& logger, int nLevel, const wchar_t* pszMessage,
                     size_t nMessage, CString& strLine, CLineRecord& line, bool bWriterThread) {
    VESK_TIMEB now;
    VeskReadClock(&now);

    // The head of the line: "Mar 07 09:15:02.047\tWARN\t", where a level outside the table
    // shows its number instead of a name.
    wchar_t szHead[48];
    wchar_t* p = szHead;
    wmemcpy(p, CLogAppender::Get().TimeText(now.time), LOG_SECOND_TEXT_LENGTH);
    p += LOG_SECOND_TEXT_LENGTH;
    *p++ = L'.';
    p = PutNumber(p, now.millitm, 3);
    *p++ = L'\t';
    if (nLevel >= CLogFile::LOG_CRITICAL && nLevel < LOG_LEVEL_COUNT) {
        for (const wchar_t* pszName = CLogFile::LOG_LEVEL_MESSAGES[nLevel]; *pszName != 0;
             ++pszName)
            *p++ = *pszName;
    } else {
        p = PutNumber(p, nLevel, 1);
    }
    *p++ = L'\t';
    const size_t nHead = static_cast<size_t>(p - szHead);

    // The line is made once, at its length: head, prefix and a blank, message, CR LF.
    const size_t nPrefix = static_cast<size_t>(logger.m_strLogPrefix.GetLength());
    const size_t nLength = nHead + (nPrefix > 0 ? nPrefix + 1 : 0) + nMessage + 2;
    if (nLength > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    wchar_t* pLine = strLine.GetBufferSetLength(static_cast<int>(nLength));
    wmemcpy(pLine, szHead, nHead);
    pLine += nHead;
    if (nPrefix > 0) {
        wmemcpy(pLine, logger.m_strLogPrefix.GetString(), nPrefix);
        pLine += nPrefix;
        *pLine++ = L' ';
    }
    wmemcpy(pLine, pszMessage, nMessage);
    pLine += nMessage;
    *pLine++ = L'\r';
    *pLine++ = L'\n';
    strLine.ReleaseBuffer(static_cast<int>(nLength));

    if (nLevel > CLogFile::m_nLogFilter) return;
    // A call on the writer's own thread cannot wait for its line to be written: the line
    // goes to the debugger output, uncounted, as a debug-output logger's does.
    if (logger.m_bDebugOutput || CLogFile::m_bFileExceptionThrown || bWriterThread)
        VeskDebugOutput(strLine);
    else if (!CLogFile::m_bNoLogging && !CLogFile::m_strLogFile.IsEmpty())
        Submit(strLine, static_cast<int>(nLength), line);
}

// The shared lock of a call

bool CLogCall::IsWriterThread() { return CLogAppender::Get().IsWriterThread(); }

CLogCall::CCallLock::CCallLock() : m_bWriterThread(IsWriterThread()), m_nUse(-1) {
    if (m_bWriterThread)
        m_nUse = CLogAppender::Get().EnterSharedLockOnWriterThread();
    else
        VeskEnterLock(SharedLock());
}

CLogCall::CCallLock::~CCallLock() {
    if (m_nUse < 0 || m_nUse == CLogAppender::sharedLockEntered)
        VeskLeaveLock(SharedLock());
    else if (m_nUse == CLogAppender::sharedLockBorrowed)
        CLogAppender::Get().ReturnSharedLock();
}

// The logging call

void CLogCall::Log(const CLogFile& logger, int nLevel, const wchar_t* pszFormat, va_list args,
                   CString& strLine, CLineRecord& line) {
    // The message is the caller's arguments put in its format: formatted before the lock,
    // so that threads format at once; the clock is read and the line handed over under it,
    // so lines still reach the file in the order of their timestamps.
    wchar_t szMessage[LOG_MESSAGE_BUFFER];
    VeskFormatLogMessage(szMessage, pszFormat, args);
    const size_t nMessage = wcslen(szMessage);
    // The line's memory is taken before the lock too, with room for its head and a prefix
    // of usual length: a longer prefix makes it again under the lock.
    strLine.GetBufferSetLength(static_cast<int>(LOG_LINE_HEAD_ROOM + nMessage + 2));
    {
        const CCallLock lock;
        Route(logger, nLevel, szMessage, nMessage, strLine, line, lock.OnWriterThread());
    }
    CLogAppender::Convert(line);
}

void CLogCall::Log(const CLogFile& logger, int nLevel, UINT nID, va_list args, CString& strLine,
                   CLineRecord& line) {
    CString strFormat;
    {
        const CCallLock lock;
        strFormat.LoadString(nID);
    }
    Log(logger, nLevel, static_cast<const wchar_t*>(strFormat), args, strLine, line);
}

void CLogCall::Submit(const wchar_t* pszText, int nChars, CLineRecord& line) {
    CLogAppender& appender = CLogAppender::Get();
    // A failure flag found clear after a failure of these settings was applied has been
    // cleared by a host's class: the file is used again, under settings of their own.
    if (appender.FailureApplied()) appender.SettingsChanged();
    // The poll step: every line for the file is counted, and once the count passes the
    // ratio the size check runs before the line is appended, so that the line lands in the
    // trimmed file. The count saturates, so that a value set by a host can never overflow
    // it; a file failure of the check puts it back as it was, so the next line checks again.
    // A check that could not run for want of memory is run by this line.
    if (appender.TakeOwedCheck() && CLogFile::m_nLogPollMax < CLogFile::LOG_POLL_MESSAGE_RATIO)
        CLogFile::m_nLogPollMax = CLogFile::LOG_POLL_MESSAGE_RATIO;
    if (CLogFile::m_nLogPollMax < INT_MAX) ++CLogFile::m_nLogPollMax;
    line.nPollCount = CLogFile::m_nLogPollMax;
    line.bCheck = CLogFile::m_nLogPollMax > CLogFile::LOG_POLL_MESSAGE_RATIO;
    if (line.bCheck) CLogFile::m_nLogPollMax = 0;
    line.pszText = pszText;
    line.nChars = nChars;
    line.pPath = appender.PathOf(CLogFile::m_strLogFile);
    line.nLogLimit = CLogFile::m_nLogLimit;
    line.nLogDelete = CLogFile::m_nLogDelete;
    line.nEpoch = appender.Epoch();
    if (appender.Submit(line)) return;
    // A line of these settings met a file failure since this line's call began: the
    // failure holds from now on, as it would had it been met under this lock.
    ApplyFailure();
    VeskDebugOutput(pszText);
}

void CLogCall::CheckFileSize() {
    // A check asked for on the writer's own thread would wait for itself: there is none.
    if (CLogFile::m_strLogFile.IsEmpty() || IsWriterThread()) return;
    CLogAppender& appender = CLogAppender::Get();
    CLineRecord line;
    line.bCheckOnly = true;
    line.bCheck = true;
    line.nPollCount = -1;
    line.pPath = appender.PathOf(CLogFile::m_strLogFile);
    line.nLogLimit = CLogFile::m_nLogLimit;
    line.nLogDelete = CLogFile::m_nLogDelete;
    line.nEpoch = appender.Epoch();
    if (!appender.Submit(line)) return;
    Finish(line);
}

void CLogCall::Finish(CLineRecord& line) {
    if (!line.bSubmitted) return;
    CLogAppender::Get().Wait(line);
    if (line.bMetFailure || line.result == CLineRecord::failed ||
        line.result == CLineRecord::diverted) {
        const CCallLock lock;
        ApplyFailure();
    }
    if (line.pError) std::rethrow_exception(line.pError);
}

void CLogCall::ApplyFailure() {
    int nPollCount = -1;
    if (!CLogAppender::Get().TakeFailure(nPollCount)) return;
    CLogFile::m_bFileExceptionThrown = 1;
    if (nPollCount >= 0) CLogFile::m_nLogPollMax = nPollCount;
}

// The private operations, each a step of a logging call made on its own: the calling thread
// holds the shared lock while its line waits for the file.

CString CLogFile::LogMessage(int nLevel, const wchar_t* pszMessage) const {
    const CLogCall::CCallLock lock;
    CString strLine;
    CLineRecord line;
    CLogCall::Route(*this, nLevel, pszMessage, wcslen(pszMessage), strLine, line,
                    lock.OnWriterThread());
    CLogCall::Finish(line);
    return strLine;
}

void CLogFile::OutputMessage(const wchar_t* pszMessage) const {
    const CLogCall::CCallLock lock;
    if (m_bNoLogging || m_strLogFile.IsEmpty() || m_bFileExceptionThrown) return;
    if (lock.OnWriterThread()) {
        VeskDebugOutput(pszMessage);
        return;
    }
    CLineRecord line;
    CLogCall::Submit(pszMessage, static_cast<int>(wcslen(pszMessage)), line);
    CLogCall::Finish(line);
}

void CLogFile::CheckFileSize() const {
    const CLogCall::CCallLock lock;
    CLogCall::CheckFileSize();
}

void CLogFile::RegisterExceptionFailure(const wchar_t* pszMessage) const {
    CLogAppender::ReportFailure(pszMessage);
}
