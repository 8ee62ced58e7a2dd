// The appender: writes one finished line at the end of the shared log file, opening and
// closing the file for every line, and turns a file failure into the failure flag.

#include <cwchar>
#include <vector>

#include "LogFile.h"
#include "VeskModule.h"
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

}  // namespace

void CLogFile::OutputMessage(const wchar_t* pszMessage) const {
    if (m_bNoLogging || m_strLogFile.IsEmpty() || m_bFileExceptionThrown) return;

    try {
        // Size control: the poll step and the size check run here, before the line is
        // appended, so that the line lands in the trimmed file.
        PollFileSize();

        CFileException openError(CFileException::none, -1, NULL);
        CFile file;
        // A file that cannot be opened (missing directory, no access, held by another
        // process) loses this line silently; the next line tries again.
        if (!file.Open(m_strLogFile, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite,
                       &openError))
            return;
        file.Seek(0, CFile::end);

        // The buffer is sized for the converted text, so a character that takes several
        // bytes in the file's encoding never cuts the line.
        const int nChars = static_cast<int>(wcslen(pszMessage));
        const int nBytes =
            nChars > 0 ? WideCharToMultiByte(CP_ACP, 0, pszMessage, nChars, NULL, 0, NULL, NULL)
                       : 0;
        std::vector<char> buffer(static_cast<size_t>(nBytes) + 1, '\0');
        const int nConverted = nBytes > 0 ? WideCharToMultiByte(CP_ACP, 0, pszMessage, nChars,
                                                                buffer.data(), nBytes, NULL, NULL)
                                          : 0;
        if (nConverted > 0) file.Write(buffer.data(), static_cast<UINT>(nConverted));
        file.Close();
    } catch (CFileException* pError) {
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
        pError->Delete();
    }
}
