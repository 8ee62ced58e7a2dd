// The writer's open of the log (LogFileSession.h): the open, the lines appended through it,
// the close, and the conversion of text to the file's encoding. The size check and the trim
// are in LogFileTrim.cpp.

#include "core/LogFileSession.h"

#include <climits>
#include <cstring>
#include <new>

#include "platform/Hooks.h"

namespace {

// The open of a round's lines: for reading and writing, so that their size checks run
// through it; for writing alone where the file cannot be read.
const UINT LOG_OPEN_FLAGS = CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite;
const UINT LOG_WRITE_ONLY_FLAGS = CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite;

}  // namespace

// CFileText

CFileText::CFileText(const wchar_t* pszText, int nChars, bool bNewLineFirst)
    : m_pData(m_szShort), m_nSize(0) {
    if (nChars < 0) nChars = 0;
    // The worst case of the encoding sizes the buffer, so one conversion always fits.
    const long long nRoom = static_cast<long long>(nChars) * VESK_FILE_TEXT_MAX_BYTES_PER_CHAR;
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
    const int nBytes =
        VeskWideToFileText(pszText, nChars, pBuffer + nLead, static_cast<int>(nRoom));
    m_pData = pBuffer;
    m_nSize = nLead + (nBytes > 0 ? static_cast<UINT>(nBytes) : 0);
}

// CLogFileSession

CLogFileSession::CLogFileSession()
    : m_pPath(nullptr),
      m_nEpoch(0),
      m_bReadable(false),
      m_bFresh(false),
      m_bHeld(false),
      m_bTailChecked(false),
      m_bTailTorn(false) {}

BOOL CLogFileSession::OpenWaiting(CFile& file, const wchar_t* pszPath, UINT nOpenFlags,
                                  CFileException* pError) {
    const BOOL bOpened =
        file.OpenWaiting(pszPath, nOpenFlags, pError, m_bHeld ? 0 : LOG_HELD_WAIT_MILLIS);
    m_bHeld = !bOpened && VeskIsHeldElsewhere(*pError);
    return bOpened;
}

bool CLogFileSession::Open(const CLogPath* pPath, unsigned long long nEpoch) {
    // A file that can be written but not read (write-only) is appended to without the size
    // checks; one that cannot be opened at all (a missing directory, no access, held by
    // another process beyond the wait) loses the lines silently.
    Abort();
    m_openError.m_cause = CFileException::none;
    BOOL bOpened = OpenWaiting(m_file, pPath->str, LOG_OPEN_FLAGS, &m_openError);
    m_bReadable = bOpened != FALSE;
    if (!bOpened && m_openError.m_cause == CFileException::accessDenied)
        bOpened = OpenWaiting(m_file, pPath->str, LOG_WRITE_ONLY_FLAGS, &m_openError);
    if (!bOpened) return false;
    m_bFresh = m_file.WasCreated();
    m_pPath = pPath;
    m_nEpoch = nEpoch;
    return true;
}

void CLogFileSession::MarkWritten(CLineRecord* pFirst, CLineRecord* pEnd) {
    for (CLineRecord* p = pFirst; p != pEnd; p = p->pNext) {
        p->result = CLineRecord::written;
        VeskNoteLineWritten();
    }
    m_bTailTorn = false;
    m_bFresh = false;
}

bool CLogFileSession::AppendAlone(CLineRecord& line) {
    try {
        const CFileText text(line.pszText, line.nChars, m_bTailTorn);
        if (text.GetSize() > 0) m_file.Append(text.GetData(), text.GetSize());
    } catch (const std::bad_alloc&) {
        // Passes to the line's own caller; the lines after it are written as usual.
        line.pError = std::current_exception();
        line.result = CLineRecord::lost;
        return false;
    }
    MarkWritten(&line, line.pNext);
    return true;
}

void CLogFileSession::Append(CLineRecord* pFirst, CLineRecord* pEnd) {
    if (pFirst == pEnd) return;
    // One line that its caller converted goes straight from its own bytes.
    if (pFirst->pNext == pEnd && !m_bTailTorn &&
        pFirst->bConverted.load(std::memory_order_acquire)) {
        if (pFirst->nConvertedBytes > 0)
            m_file.Append(pFirst->aConverted, pFirst->nConvertedBytes);
        MarkWritten(pFirst, pEnd);
        return;
    }
    // Several are copied into the batch buffer and written in one go while they fit, a
    // longer one on its own. When an append of several lines fails, they are tried again
    // one by one, to find the one that meets the failure: the lines before it stay in the
    // file.
    CLineRecord* pPending = pFirst;  // the first line in the buffer
    UINT nBuffered = 0;
    const auto flush = [&](CLineRecord* pUpTo) {
        if (pPending == pUpTo) return;
        try {
            if (nBuffered > 0) m_file.Append(m_aBatch, nBuffered);
            MarkWritten(pPending, pUpTo);
        } catch (CFileException* pError) {
            if (pPending->pNext == pUpTo) throw;
            pError->Delete();
            for (CLineRecord* p = pPending; p != pUpTo; p = p->pNext) AppendAlone(*p);
        }
        pPending = pUpTo;
        nBuffered = 0;
    };
    for (CLineRecord* p = pFirst; p != pEnd; p = p->pNext) {
        // Room for the line and the CR LF that mends a torn last line.
        const long long nRoom =
            static_cast<long long>(p->nChars) * VESK_FILE_TEXT_MAX_BYTES_PER_CHAR + 2;
        if (nRoom > LOG_BATCH_BYTES - static_cast<long long>(nBuffered)) flush(p);
        if (nRoom > LOG_BATCH_BYTES) {
            // Longer than the buffer: converted on its own (on the heap) and appended alone.
            AppendAlone(*p);
            pPending = p->pNext;
            continue;
        }
        char* pOut = m_aBatch + nBuffered;
        if (m_bTailTorn && nBuffered == 0) {
            *pOut++ = '\r';
            *pOut++ = '\n';
            nBuffered += 2;
        }
        int nBytes;
        if (p->bConverted.load(std::memory_order_acquire)) {
            nBytes = static_cast<int>(p->nConvertedBytes);
            memcpy(pOut, p->aConverted, p->nConvertedBytes);
        } else {
            nBytes = VeskWideToFileText(p->pszText, p->nChars, pOut, static_cast<int>(nRoom - 2));
        }
        nBuffered += nBytes > 0 ? static_cast<UINT>(nBytes) : 0;
    }
    flush(pEnd);
}

void CLogFileSession::Close() {
    if (!m_file.IsOpen()) return;
    VeskNoteOpenEnd();
    m_pPath = nullptr;
    m_file.Close();
}

void CLogFileSession::Abort() {
    if (!m_file.IsOpen()) return;
    VeskNoteOpenEnd();
    m_pPath = nullptr;
    m_file.Abort();
}
