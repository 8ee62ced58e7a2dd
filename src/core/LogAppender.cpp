// The appender (LogAppender.h): lines handed over and waited for, the writer's runs of lines
// through one open, the failure path, the time text and the conversion of text to the
// file's encoding. The size check and the trim are in LogAppenderSize.cpp.

#include "core/LogAppender.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <thread>

#include "VeskModule.h"
#include "core/LogLayout.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Environment.h"
#include "platform/FailureReport.h"
#include "platform/Hooks.h"
#include "platform/Lock.h"
#include "text/Format.h"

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

// The open of one run of lines: to append, or for reading and writing when the run starts
// with a size check.
const UINT LOG_APPEND_FLAGS = CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite;
const UINT LOG_CHECK_FLAGS = CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite;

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

// CLogAppender: the object

CLogAppender::CLogAppender()
    : m_nEpoch(0),
      m_bFailureApplied(false),
      m_nAppliedEpoch(0),
      m_pNewestPath(nullptr),
      m_bTimeValid(false),
      m_tTimeSecond(0),
      m_szTimeText(),
      m_pPushed(nullptr),
      m_bWriting(false),
      m_nBuilding(0),
      m_nSleepers(0),
      m_nPendingEpoch(NO_EPOCH),
      m_nPendingPollCount(0),
      m_pBack(nullptr),
      m_pOpenPath(nullptr),
      m_pOldestPath(nullptr),
      m_nOpenEpoch(0),
      m_bOpenForCheck(false),
      m_bOpenReadable(false),
      m_bHeld(false),
      m_bTailChecked(false),
      m_bTailTorn(false),
      m_bFailed(false),
      m_bFailedNew(false),
      m_nFailedEpoch(0),
      m_nFailedPollCount(0) {}

CLogAppender& CLogAppender::Get() {
    // Made on the first call, which the module's load makes (see below), before any thread
    // of the host can log; never destroyed: its lock and condition must stay usable while a
    // host logs from its exit code, after the statics of the module are gone. The only
    // memory of the heap it owns, the paths of the lines, it gives back when the module is
    // unloaded.
    static CNoDestructor<CLogAppender> s_appender;
    return *s_appender;
}

namespace {

// Makes the appender while the module loads, and gives its paths back when it is unloaded.
struct CAppenderAtLoad {
    CAppenderAtLoad() { CLogAppender::Get(); }
    ~CAppenderAtLoad() { CLogAppender::Get().ReleasePaths(); }
} g_appenderAtLoad;

}  // namespace

// The paths of the lines

const CLogAppender::CPath* CLogAppender::PathOf(const wchar_t* pszPath) {
    if (m_pNewestPath != nullptr && m_pNewestPath->str == pszPath) return m_pNewestPath;
    CPath* const pPath = new CPath;
    try {
        pPath->str = pszPath;
    } catch (...) {
        delete pPath;
        throw;
    }
    // The writer frees the older paths (WriteAsWriter) once it has taken a line of a newer
    // one; it sees this path linked before any line that refers to it.
    if (m_pNewestPath != nullptr)
        m_pNewestPath->pNewer.store(pPath, std::memory_order_release);
    else
        m_pOldestPath = pPath;
    m_pNewestPath = pPath;
    return pPath;
}

void CLogAppender::FreePathsBefore(const CPath* pKept) {
    while (m_pOldestPath != nullptr && m_pOldestPath != pKept) {
        CPath* const pNewer = m_pOldestPath->pNewer.load(std::memory_order_acquire);
        if (pNewer == nullptr) return;  // the newest stays
        delete m_pOldestPath;
        m_pOldestPath = pNewer;
    }
}

void CLogAppender::ReleasePaths() {
    while (m_pOldestPath != nullptr) {
        CPath* const pNewer = m_pOldestPath->pNewer.load(std::memory_order_acquire);
        delete m_pOldestPath;
        m_pOldestPath = pNewer;
    }
    m_pNewestPath = nullptr;
}

// Handing over and waiting

bool CLogAppender::Submit(CLine& line) {
    // Submit runs under the shared lock, so lines are pushed one at a time, in the order of
    // their timestamps; the writer takes them all at once and turns them around.
    if (m_nPendingEpoch.load(std::memory_order_acquire) == line.nEpoch) return false;
    line.bSubmitted = true;
    line.pNext = m_pPushed.load(std::memory_order_relaxed);
    while (!m_pPushed.compare_exchange_weak(line.pNext, &line, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
    return true;
}

void CLogAppender::Convert(CLine& line) {
    if (!line.bSubmitted) return;
    const int nBytes =
        VeskWideToFileText(line.pszText, line.nChars, line.aConverted, CLine::CONVERTED_BYTES);
    if (nBytes <= 0) return;
    line.nConvertedBytes = static_cast<UINT>(nBytes);
    line.bConverted.store(true, std::memory_order_release);
}

void CLogAppender::Wait(CLine& line) {
    while (!line.bDone.load(std::memory_order_acquire)) {
        if (TryBecomeWriter()) {
            // Lines that other threads are building now join this open, if they come
            // within a few microseconds: one open for them all costs less.
            SpinUntil([&] { return m_nBuilding.load(std::memory_order_relaxed) == 0; },
                      LOG_GATHER_MICROS);
            WriteAsWriter();
            EndWriting();
            continue;
        }
        // A writer is at work, for a few microseconds as a rule: the line is looked at for
        // about as long before the thread sleeps, so that the lines of busy threads do not
        // each pay for a sleep and a wake-up.
        if (SpinWhileWriting(line)) continue;
        std::unique_lock<std::mutex> guard(m_lock);
        m_nSleepers.fetch_add(1);
        while (!line.bDone.load() && m_bWriting.load()) m_linesDone.wait(guard);
        m_nSleepers.fetch_sub(1);
    }
    line.bSubmitted = false;
    if (line.pError) std::rethrow_exception(line.pError);
}

bool CLogAppender::TryBecomeWriter() {
    bool bWriting = false;
    return !m_bWriting.load(std::memory_order_relaxed) &&
           m_bWriting.compare_exchange_strong(bWriting, true);
}

void CLogAppender::BecomeWriter() {
    while (!TryBecomeWriter()) {
        if (SpinUntil([&] { return !m_bWriting.load(std::memory_order_relaxed); }, LOG_SPIN_MICROS))
            continue;
        std::unique_lock<std::mutex> guard(m_lock);
        m_nSleepers.fetch_add(1);
        while (m_bWriting.load()) m_linesDone.wait(guard);
        m_nSleepers.fetch_sub(1);
    }
}

void CLogAppender::EndWriting() {
    m_bWriting.store(false);
    WakeSleepers();
}

void CLogAppender::WakeSleepers() {
    // A thread about to sleep counts itself before it looks at its line and the writer for
    // the last time, and this looks at the count after the line and the writer changed: one
    // of the two sees the other.
    if (m_nSleepers.load() == 0) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_linesDone.notify_all();
}

template <class TDone>
bool CLogAppender::SpinUntil(TDone done, unsigned nMicros) {
    // Pauses first (the writer's round takes a few microseconds), then gives up the
    // processor between looks, so that a writer on a busy machine gets to run.
    const unsigned long long nStart = VeskMonotonicMicros();
    for (unsigned nRound = 1;; ++nRound) {
        if (done()) return true;
        if (nRound % LOG_SPIN_PAUSES != 0) {
            VeskCpuPause();
            continue;
        }
        const unsigned long long nSpent = VeskMonotonicMicros() - nStart;
        if (nSpent >= nMicros) return false;
        if (nSpent >= LOG_SPIN_BUSY_MICROS) std::this_thread::yield();
    }
}

bool CLogAppender::SpinWhileWriting(const CLine& line) const {
    return SpinUntil(
        [&] {
            return line.bDone.load(std::memory_order_acquire) ||
                   !m_bWriting.load(std::memory_order_relaxed);
        },
        LOG_SPIN_MICROS);
}

bool CLogAppender::TakeFailure(int& nPollCount) {
    if (m_nPendingEpoch.load(std::memory_order_acquire) == NO_EPOCH) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const unsigned long long nEpoch = m_nPendingEpoch.load();
    if (nEpoch == NO_EPOCH) return false;
    m_nPendingEpoch.store(NO_EPOCH);
    if (nEpoch != m_nEpoch) return false;  // the settings changed since
    nPollCount = m_nPendingPollCount;
    m_bFailureApplied = true;
    m_nAppliedEpoch = m_nEpoch;
    return true;
}

// The writer

CLogAppender::CLine* CLogAppender::TakeLines() {
    // The lines handed back by the last writer first, then those pushed since, turned
    // around into the order they were pushed in.
    CLine* pPushed = m_pPushed.exchange(nullptr, std::memory_order_acquire);
    CLine* pOrdered = nullptr;
    while (pPushed != nullptr) {
        CLine* const pNext = pPushed->pNext;
        pPushed->pNext = pOrdered;
        pOrdered = pPushed;
        pPushed = pNext;
    }
    if (m_pBack == nullptr) return pOrdered;
    CLine* pLast = m_pBack;
    while (pLast->pNext != nullptr) pLast = pLast->pNext;
    pLast->pNext = pOrdered;
    CLine* const pFirst = m_pBack;
    m_pBack = nullptr;
    return pFirst;
}

void CLogAppender::WriteAsWriter() {
    // Every line handed over so far is taken and written, in one open of the file for each
    // stretch of lines of the same file and settings (their size checks included). All
    // of them were built before the open, so each goes where its path led when it was built,
    // as if it had opened the file itself. Their callers are released as soon as the lines
    // are in the file, the file is closed after that.
    CLine* const pTaken = TakeLines();
    // Every line handed over before the last one taken has been taken, and every later one
    // is of its path or a newer one: the paths before its path are no line's any more.
    const CPath* pLastPath = nullptr;
    for (CLine* p = pTaken; p != nullptr; p = p->pNext) pLastPath = p->pPath;
    CLine* const pBack = WriteLines(pTaken);
    if (pBack == nullptr && pLastPath != nullptr) FreePathsBefore(pLastPath);
    Release(pTaken, pBack);
    if (m_file.IsOpen()) {
        // A failure of the close is met by the lines after it.
        CloseOpen();
        Release(nullptr, nullptr);
    }
}

void CLogAppender::Release(CLine* pFirst, CLine* pBack) {
    // A failure met now is left for the loggers, before the callers of its lines see them
    // done.
    if (m_bFailedNew) {
        m_bFailedNew = false;
        std::lock_guard<std::mutex> guard(m_lock);
        m_nPendingPollCount = m_nFailedPollCount;
        m_nPendingEpoch.store(m_nFailedEpoch);
    }
    // Lines that a std::bad_alloc kept from being written go first again.
    m_pBack = pBack;
    for (CLine* p = pFirst; p != pBack;) {
        CLine* const pNext = p->pNext;
        p->bDone.store(true);
        p = pNext;
    }
    if (pFirst != pBack) WakeSleepers();
}

CLogAppender::CLine* CLogAppender::WriteLines(CLine* pFirst) {
    CLine* p = pFirst;
    while (p != nullptr) {
        try {
            p = WriteRun(p);
        } catch (...) {
            // Only a failure to allocate of a run's size check reaches here, met for line p,
            // the run's first (every line before it is done): it passes to p's caller, and
            // the lines after p are handed back.
            AbortOpen();
            p->pError = std::current_exception();
            p->result = lost;
            return p->pNext;
        }
    }
    return nullptr;
}

CLogAppender::CLine* CLogAppender::WriteRun(CLine* pFirst) {
    // The run: the lines that go to the same file under the same settings, up to the next
    // size check, which starts the next run (in the same open).
    CLine* pEnd = pFirst->pNext;
    while (pEnd != nullptr && !pEnd->bCheck && pEnd->nEpoch == pFirst->nEpoch &&
           pEnd->pPath == pFirst->pPath)
        pEnd = pEnd->pNext;

    // The open goes on for the next run of its file and settings: one that starts with a
    // size check, if the open was made for checks.
    const bool bSameOpen = m_file.IsOpen() && pFirst->nEpoch == m_nOpenEpoch &&
                           pFirst->pPath == m_pOpenPath && (!pFirst->bCheck || m_bOpenForCheck);
    if (m_file.IsOpen() && !bSameOpen) CloseOpen();

    // After a file failure the lines of its settings go to the debugger output.
    if (m_bFailed && m_nFailedEpoch == pFirst->nEpoch) {
        Divert(pFirst, pEnd, diverted);
        return pEnd;
    }

    const CLogFileSettings settings = {pFirst->pPath->str, pFirst->nLogLimit, pFirst->nLogDelete};
    if (!bSameOpen) {
        // Lines taken together that go to the same file under the same settings share one
        // open, their size checks included: when a check is due among them, the file is
        // opened for reading and writing, and each check sees the lines before it in the
        // file, as it would had every line opened the file itself. A file that cannot be read
        // (write-only) is then appended to without the checks. A file that cannot be opened
        // at all (missing directory, no access, held by another process beyond the wait)
        // loses the run's lines silently; the next line tries again.
        bool bCheckAhead = false;
        for (const CLine* p = pFirst; p != nullptr && !bCheckAhead; p = p->pNext) {
            if (p->nEpoch != pFirst->nEpoch || p->pPath != pFirst->pPath) break;
            bCheckAhead = p->bCheck;
        }
        m_bOpenForCheck = bCheckAhead && CheckIsDue(settings.nLogDelete);
        CFileException openError(CFileException::none, -1, NULL);
        BOOL bOpened = Open(m_file, settings.pszPath,
                            m_bOpenForCheck ? LOG_CHECK_FLAGS : LOG_APPEND_FLAGS, &openError);
        m_bOpenReadable = m_bOpenForCheck && bOpened;
        if (!bOpened && m_bOpenForCheck && openError.m_cause == CFileException::accessDenied)
            bOpened = Open(m_file, settings.pszPath, LOG_APPEND_FLAGS, &openError);
        if (!bOpened) {
            for (CLine* p = pFirst; p != pEnd; p = p->pNext) p->result = lost;
            return pEnd;
        }
        m_pOpenPath = pFirst->pPath;
        m_nOpenEpoch = pFirst->nEpoch;
    }
    const bool bCheck = pFirst->bCheck && m_bOpenReadable && CheckIsDue(settings.nLogDelete);
    if (!bCheck) pFirst->bChecked = pFirst->bCheck;  // nothing to check counts as checked

    CLine* pMet = pFirst;  // the line that a file failure meets
    try {
        if (bCheck) {
            CheckOpenFile(m_file, settings);
            pFirst->bChecked = true;
        }
        AppendLines(m_file, pFirst, pEnd);
    } catch (CFileException* pError) {
        const CFailureRelease release(pError);
        AbortOpen();
        // AppendLines marks the lines it wrote: the failure met the first one not written.
        while (pMet->result != pending) pMet = pMet->pNext;
        MeetFailure(*pError, pMet, pEnd);
    }
    return pEnd;
}

void CLogAppender::CloseOpen() {
    // A failure of the close is met by the lines after it: the next one and those after it
    // of the same settings go to the debugger output, and the loggers set the failure flag
    // when that line's call returns (or at the next line handed over).
    VeskNoteOpenEnd();
    m_pOpenPath = nullptr;
    try {
        m_file.Close();
    } catch (CFileException* pError) {
        const CFailureRelease release(pError);
        m_bFailed = m_bFailedNew = true;
        m_nFailedEpoch = m_nOpenEpoch;
        m_nFailedPollCount = -1;  // the count stays as the lines left it
        Fail(*pError);
    }
}

void CLogAppender::AbortOpen() {
    VeskNoteOpenEnd();
    m_pOpenPath = nullptr;
    m_file.Abort();
}

void CLogAppender::MeetFailure(const CFileException& error, CLine* pMet, CLine* pEnd) {
    m_bFailed = m_bFailedNew = true;
    m_nFailedEpoch = pMet->nEpoch;
    // The poll count as the failure leaves it: a check that failed did not reset it.
    m_nFailedPollCount = pMet->bCheck && pMet->bChecked ? 0 : pMet->nPollCount;
    try {
        Fail(error);
    } catch (const std::bad_alloc&) {
        pMet->pError = std::current_exception();
    }
    // The line that met the failure and every line after it go to the debugger output.
    VeskDebugOutput(pMet->pszText);
    pMet->result = failed;
    Divert(pMet->pNext, pEnd, diverted);
}

bool CLogAppender::AppendOne(CFile& file, CLine& line) {
    try {
        const CFileText text(line.pszText, line.nChars, m_bTailTorn);
        if (text.GetSize() > 0) file.Append(text.GetData(), text.GetSize());
    } catch (const std::bad_alloc&) {
        // Passes to the line's own caller; the lines after it are written as usual.
        line.pError = std::current_exception();
        line.result = lost;
        return false;
    }
    line.result = written;
    VeskNoteLineWritten();
    m_bTailTorn = false;
    return true;
}

void CLogAppender::AppendLines(CFile& file, CLine* pFirst, CLine* pEnd) {
    // The lines are converted into the batch buffer and written in one go while they fit, a
    // longer one on its own. Every append is whole or nothing (a write that fails part-way
    // is cut off again), so the file always ends at a line boundary. When an append of
    // several lines fails, they are tried again one by one, to find the one that meets the
    // failure: the lines before it stay in the file.
    CLine* pPending = pFirst;  // the first line in the buffer
    UINT nBuffered = 0;
    const auto flush = [&](CLine* pUpTo) {
        if (pPending == pUpTo) return;
        try {
            if (nBuffered > 0) file.Append(m_aBatch, nBuffered);
            for (CLine* p = pPending; p != pUpTo; p = p->pNext) {
                p->result = written;
                VeskNoteLineWritten();
            }
            m_bTailTorn = false;
        } catch (CFileException* pError) {
            if (pPending->pNext == pUpTo) throw;
            pError->Delete();
            for (CLine* p = pPending; p != pUpTo; p = p->pNext) AppendOne(file, *p);
        }
        pPending = pUpTo;
        nBuffered = 0;
    };
    for (CLine* p = pFirst; p != pEnd; p = p->pNext) {
        const UINT nLead = (m_bTailTorn && p == pPending && nBuffered == 0) ? 2 : 0;
        const long long nRoom =
            static_cast<long long>(p->nChars) * VESK_FILE_TEXT_MAX_BYTES_PER_CHAR + nLead;
        if (nRoom > LOG_BATCH_BYTES - static_cast<long long>(nBuffered)) flush(p);
        if (nRoom > LOG_BATCH_BYTES) {
            // Longer than the buffer: converted on its own (on the heap) and appended alone.
            AppendOne(file, *p);
            pPending = p->pNext;
            continue;
        }
        char* const pOut = m_aBatch + nBuffered;
        if (nLead > 0) {
            pOut[0] = '\r';
            pOut[1] = '\n';
        }
        int nBytes;
        if (p->bConverted.load(std::memory_order_acquire)) {
            nBytes = static_cast<int>(p->nConvertedBytes);
            memcpy(pOut + nLead, p->aConverted, p->nConvertedBytes);
        } else {
            nBytes = VeskWideToFileText(p->pszText, p->nChars, pOut + nLead,
                                        static_cast<int>(nRoom - nLead));
        }
        nBuffered += nLead + (nBytes > 0 ? static_cast<UINT>(nBytes) : 0);
    }
    flush(pEnd);
}

void CLogAppender::Divert(CLine* pFirst, CLine* pEnd, Result result) {
    for (CLine* p = pFirst; p != pEnd; p = p->pNext) {
        VeskDebugOutput(p->pszText);
        p->result = result;
    }
}

BOOL CLogAppender::Open(CFile& file, const wchar_t* pszPath, UINT nOpenFlags,
                        CFileException* pError) {
    const BOOL bOpened =
        file.OpenWaiting(pszPath, nOpenFlags, pError, m_bHeld ? 0 : LOG_HELD_WAIT_MILLIS);
    m_bHeld = !bOpened && VeskIsHeldElsewhere(*pError);
    return bOpened;
}

void CLogAppender::Fail(const CFileException& error) {
    const wchar_t* pszApp = VeskApplicationName();
    CString strFailure;
    strFailure.Format(L"[%s] - File Exception: File [%s], Cause [%d] [%s]", pszApp ? pszApp : L"",
                      static_cast<const wchar_t*>(error.m_strFileName), error.m_cause,
                      CauseName(error.m_cause));
    VeskNoteFileFailure(strFailure);
    ReportFailure(strFailure);
}

void CLogAppender::ReportFailure(const wchar_t* pszMessage) { VeskReportFailure(pszMessage); }

const wchar_t* CLogAppender::TimeText(long long tSecond) {
    if (!m_bTimeValid || m_tTimeSecond != tSecond) {
        // Month, day and time of day from the parts of the local time, English month names
        // whatever the locale: exactly LOG_SECOND_TEXT_LENGTH characters.
        static const wchar_t* const s_apszMonths[12] = VESK_LOG_MONTH_NAMES(L"");
        VESK_LOCAL_TIME local;
        if (VeskLocalTime(tSecond, &local) && local.nMonth >= 1 && local.nMonth <= 12)
            VeskFormat(m_szTimeText, LOG_SECOND_TEXT_LENGTH + 1, L"" VESK_LOG_SECOND_FORMAT,
                       s_apszMonths[local.nMonth - 1], local.nDay, local.nHour, local.nMinute,
                       local.nSecond);
        else
            wmemcpy(m_szTimeText, L"" VESK_LOG_UNKNOWN_TIME, LOG_SECOND_TEXT_LENGTH);
        m_szTimeText[LOG_SECOND_TEXT_LENGTH] = 0;
        m_tTimeSecond = tSecond;
        m_bTimeValid = true;
    }
    return m_szTimeText;
}
