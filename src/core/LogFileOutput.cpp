// The appender: writes one finished line at the end of the shared log file, opening and
// closing the file for every line, and turns a file failure into the failure flag.

#include <climits>
#include <cwchar>

#include "LogFile.h"
#include "VeskModule.h"
#include "core/LogFileIo.h"
#include "platform/File.h"
#include "platform/Hooks.h"
#include "platform/Kernel.h"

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

void CLogFile::OutputMessage(const wchar_t* pszMessage) const {
    if (m_bNoLogging || m_strLogFile.IsEmpty() || m_bFileExceptionThrown) return;

    bool bWritten = false;
    try {
        // The poll step: every line the appender takes is counted, and once the count
        // passes the ratio the size check runs, before the line is appended, so that the
        // line lands in the trimmed file. The count saturates, so that a value set by a host
        // can never overflow it; a file failure of the check leaves before the reset, so the
        // next line checks again.
        if (m_nLogPollMax < INT_MAX) ++m_nLogPollMax;
        if (m_nLogPollMax > LOG_POLL_MESSAGE_RATIO) {
            CheckFileSize();
            m_nLogPollMax = 0;
        }

        CFileException openError(CFileException::none, -1, NULL);
        CFile file;
        // A file that cannot be opened (missing directory, no access, held by another
        // process beyond the wait) loses this line silently; the next line tries again.
        if (!VeskOpenLogFile(file, m_strLogFile,
                             CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite,
                             &openError))
            return;
        // The line is appended whole or not at all (a write that fails part-way is cut off
        // again), so the file always ends at a line boundary.
        const CFileText text(pszMessage, static_cast<int>(wcslen(pszMessage)), g_logTail.bTorn);
        if (text.GetSize() > 0) file.Append(text.GetData(), text.GetSize());
        bWritten = true;
        g_logTail.bTorn = false;
        file.Close();
    } catch (CFileException* pError) {
        const CFailureRelease release(pError);
        CString strFailure;
        strFailure.Format(L"[%s] - File Exception: File [%s], Cause [%d] [%s]",
                          AfxGetModuleState()->m_lpszCurrentAppName
                              ? AfxGetModuleState()->m_lpszCurrentAppName
                              : L"",
                          static_cast<const wchar_t*>(pError->m_strFileName), pError->m_cause,
                          CauseName(pError->m_cause));
        VeskNoteFileFailure(strFailure);
        RegisterExceptionFailure(strFailure);
        m_bFileExceptionThrown = 1;
        // The line that met the failure is not in the file: it goes to the debugger output,
        // like the lines after it.
        if (!bWritten) OutputDebugStringW(pszMessage);
    }
}
