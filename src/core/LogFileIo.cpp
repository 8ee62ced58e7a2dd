// The opening of the log file and the conversion of text to its encoding (LogFileIo.h).

#include "core/LogFileIo.h"

#include <climits>
#include <new>

namespace {

// Set when the last open of the log gave up on a file held by another process; guarded by
// the shared lock.
bool g_bLogHeld = false;

bool IsHeldElsewhere(const CFileException& error) {
    return error.m_cause == CFileException::sharingViolation ||
           error.m_cause == CFileException::lockViolation;
}

}  // namespace

CLogTail g_logTail = {false, false};

BOOL VeskOpenLogFile(CFile& file, const wchar_t* pszPath, UINT nOpenFlags, CFileException* pError) {
    const BOOL bOpened =
        file.OpenWaiting(pszPath, nOpenFlags, pError, g_bLogHeld ? 0 : LOG_HELD_WAIT_MILLIS);
    g_bLogHeld = !bOpened && IsHeldElsewhere(*pError);
    return bOpened;
}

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
