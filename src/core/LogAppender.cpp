// The appender (LogAppender.h): the open of the log with its bounded wait, the append of one
// line, the failure path, the time text and the conversion of text to the file's encoding.
// The size check and the trim are in LogAppenderSize.cpp.

#include "core/LogAppender.h"

#include <climits>
#include <cwchar>
#include <new>

#include "LogFile.h"
#include "VeskModule.h"
#include "core/LogLayout.h"
#include "platform/Clock.h"
#include "platform/Hooks.h"

namespace {

// Names of the file failure causes, by cause number. The misspelt "SharinfViolation" is
// the stored name that hosts and log readers match on.
const wchar_t* const LOG_CAUSE_NAMES[] = {
    L"None",          L"Generic",          L"FileNotFound",
    L"BadPath",       L"TooManyOpenFiles", L"AccessDenied",
    L"InvalidFile",   L"RemoveCurrentDir", L"DirectoryFull",
    L"BadSeek",       L"HardIO",           L"SharinfViolation",
    L"LockViolation", L"DiskFull",         L"EndOfFile"};

const wchar_t* CauseName(int nCause) {
    const int nNames = static_cast<int>(sizeof(LOG_CAUSE_NAMES) / sizeof(LOG_CAUSE_NAMES[0]));
    return (nCause >= 0 && nCause < nNames) ? LOG_CAUSE_NAMES[nCause] : L"Unknown";
}

bool IsHeldElsewhere(const CFileException& error) {
    return error.m_cause == CFileException::sharingViolation ||
           error.m_cause == CFileException::lockViolation;
}

// Releases a caught file failure when the handler is left, by any path (a failure to
// build the message included).
class CFailureRelease {
public:
    explicit CFailureRelease(CException* pError) : m_pError(pError) {}
    ~CFailureRelease() { m_pError->Delete(); }
    CFailureRelease(const CFailureRelease&) = delete;
    CFailureRelease& operator=(const CFailureRelease&) = delete;

private:
    CException* m_pError;
};

}  // namespace

// CFileText

CFileText::CFileText(const wchar_t* pszText, int nChars, bool bNewLineFirst)
    : m_pData(m_szShort), m_nSize(0) {
    if (nChars < 0) nChars = 0;
    // The worst case of the encoding sizes the buffer, so one conversion always fits.
    const long long nRoom = static_cast<long long>(nChars) * VESK_ACP_MAX_BYTES_PER_CHAR;
    if (nRoom + NEW_LINE_BYTES > INT_MAX) throw std::bad_alloc();
    char* pBuffer = m_szShort;
    if (nChars > SHORT_CHARS) {
        m_pLong.reset(new char[static_cast<size_t>(nRoom) + NEW_LINE_BYTES]);
        pBuffer = m_pLong.get();
    }
    UINT nLead = 0;
    if (bNewLineFirst) {
        pBuffer[nLead++] = '\r';
        pBuffer[nLead++] = '\n';
    }
    const int nBytes = nChars > 0 ? WideCharToMultiByte(CP_ACP, 0, pszText, nChars, pBuffer + nLead,
                                                        static_cast<int>(nRoom), NULL, NULL)
                                  : 0;
    m_pData = pBuffer;
    m_nSize = nLead + (nBytes > 0 ? static_cast<UINT>(nBytes) : 0);
}

// CLogAppender

CLogAppender CLogAppender::s_appender;

CLogAppender& CLogAppender::Get() { return s_appender; }

BOOL CLogAppender::Open(CFile& file, const wchar_t* pszPath, UINT nOpenFlags,
                        CFileException* pError) {
    const BOOL bOpened =
        file.OpenWaiting(pszPath, nOpenFlags, pError, m_bHeld ? 0 : LOG_HELD_WAIT_MILLIS);
    m_bHeld = !bOpened && IsHeldElsewhere(*pError);
    return bOpened;
}

CLogAppender::Result CLogAppender::Append(const CLogFileSettings& settings, const wchar_t* pszLine,
                                          int nChars, bool bCheckFirst, bool* pbChecked) {
    bool bWritten = false;
    *pbChecked = false;
    try {
        if (bCheckFirst) {
            CheckFileSize(settings);
            *pbChecked = true;
        }

        CFileException openError(CFileException::none, -1, NULL);
        CFile file;
        // A file that cannot be opened (missing directory, no access, held by another
        // process beyond the wait) loses this line silently; the next line tries again.
        if (!Open(file, settings.pszPath,
                  CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite, &openError))
            return lost;
        // The line is appended whole or not at all (a write that fails part-way is cut off
        // again), so the file always ends at a line boundary.
        const CFileText text(pszLine, nChars, m_bTailTorn);
        if (text.GetSize() > 0) file.Append(text.GetData(), text.GetSize());
        bWritten = true;
        m_bTailTorn = false;
        file.Close();
        return written;
    } catch (CFileException* pError) {
        const CFailureRelease release(pError);
        Fail(*pError);
        // The line that met the failure is not in the file: it goes to the debugger output,
        // like the lines after it.
        if (!bWritten) OutputDebugStringW(pszLine);
        return failed;
    }
}

void CLogAppender::Fail(const CFileException& error) {
    const wchar_t* pszApp = AfxGetModuleState()->m_lpszCurrentAppName;
    CString strFailure;
    strFailure.Format(L"[%s] - File Exception: File [%s], Cause [%d] [%s]", pszApp ? pszApp : L"",
                      static_cast<const wchar_t*>(error.m_strFileName), error.m_cause,
                      CauseName(error.m_cause));
    VeskNoteFileFailure(strFailure);
    ReportFailure(strFailure);
}

const wchar_t* CLogAppender::TimeText(long long tSecond) {
    if (!m_bTimeValid || m_tTimeSecond != tSecond) {
        // Characters 5 to 19 of the fixed-form local time text: month, day, time of day.
        wchar_t szClock[32];
        if (VeskWctime64(tSecond, szClock, 32))
            wmemcpy(m_szTimeText, szClock + 4, LOG_SECOND_TEXT_LENGTH);
        else
            wmemcpy(m_szTimeText, L"" VESK_LOG_UNKNOWN_TIME, LOG_SECOND_TEXT_LENGTH);
        m_szTimeText[LOG_SECOND_TEXT_LENGTH] = 0;
        m_tTimeSecond = tSecond;
        m_bTimeValid = true;
    }
    return m_szTimeText;
}
