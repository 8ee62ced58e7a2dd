// The appender (LogAppender.h): lines handed over and waited for, a round's lines through the
// opens of the file session, what each line met, the paths of the lines and the time text.

#include "core/LogAppender.h"

#include <cwchar>
#include <new>
#include <thread>

#include "core/LogCall.h"
#include "core/LogLayout.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/FailureReport.h"
#include "platform/Lock.h"
#include "platform/Threads.h"
#include "text/Format.h"

namespace {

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

// A call on the writer's thread that finds the shared lock taken looks again after so many
// pauses, and gives up the processor every so many looks.
const unsigned LOCK_LOOK_PAUSES = 16;
const unsigned LOCK_LOOKS_PER_YIELD = 64;

}  // namespace

// CLineRecord

CLineRecord::~CLineRecord() {
    // A line handed over is waited for before its record goes, also when its call leaves by
    // an exception.
    if (!bSubmitted) return;
    try {
        CLogAppender::Get().Wait(*this);
    } catch (...) {
    }
}

// CLogAppender: the object

CLogAppender::CLogAppender()
    : m_nEpoch(0),
      m_pNewestPath(nullptr),
      m_bTimeValid(false),
      m_tTimeSecond(0),
      m_szTimeText(),
      m_pOldestPath(nullptr),
      m_pAt(nullptr),
      m_pUnopened(nullptr),
      m_pLastInOpen(nullptr) {}

std::atomic<CLogAppender*> CLogAppender::s_pMade{nullptr};

CLogAppender& CLogAppender::Make() {
    // Made on the first call, which the module's load makes (see below), before any thread
    // of the host can log; never destroyed: its state must stay usable while a host logs
    // from its exit code, after the statics of the module are gone. The only memory of the
    // heap it owns, the paths of the lines, it gives back when the module is unloaded, if no
    // thread still logs (ReleasePathsIfIdle).
    static CNoDestructor<CLogAppender> s_appender;
    s_pMade.store(&*s_appender, std::memory_order_release);
    return *s_appender;
}

namespace {

// Makes the appender while the module loads.
struct CAppenderAtLoad {
    CAppenderAtLoad() { CLogAppender::Get(); }
} g_appenderAtLoad;

}  // namespace

// The paths of the lines

const CLogPath* CLogAppender::PathOf(const wchar_t* pszPath) {
    if (m_pNewestPath != nullptr && m_pNewestPath->str == pszPath) return m_pNewestPath;
    CLogPath* const pPath = new CLogPath;
    try {
        pPath->str = pszPath;
    } catch (...) {
        delete pPath;
        throw;
    }
    // The writer frees the older paths (WriteRound) once it has taken a line of a newer
    // one; it sees this path linked before any line that refers to it.
    if (m_pNewestPath != nullptr)
        m_pNewestPath->pNewer.store(pPath, std::memory_order_release);
    else
        m_pOldestPath = pPath;  // no line refers to a path: no round runs
    m_pNewestPath = pPath;
    return pPath;
}

void CLogAppender::FreePathsBefore(const CLogPath* pKept) {
    while (m_pOldestPath != nullptr && m_pOldestPath != pKept) {
        CLogPath* const pNewer = m_pOldestPath->pNewer.load(std::memory_order_acquire);
        if (pNewer == nullptr) return;  // the newest stays
        delete m_pOldestPath;
        m_pOldestPath = pNewer;
    }
}

void CLogAppender::ReleasePathsIfIdle() {
    // Freed as the holder of the writer's role, which nobody else holds then, with no line
    // waiting; under the shared lock no line can be handed over meanwhile.
    if (!m_handOver.TryTakeIdleRole()) return;
    struct CIdleRole {
        CLineHandOver& handOver;
        ~CIdleRole() { handOver.GiveIdleRoleBack(); }
    } const role{m_handOver};
    while (m_pOldestPath != nullptr) {
        CLogPath* const pNewer = m_pOldestPath->pNewer.load(std::memory_order_acquire);
        delete m_pOldestPath;
        m_pOldestPath = pNewer;
    }
    m_pNewestPath = nullptr;
}

// Handing over and waiting

bool CLogAppender::Submit(CLineRecord& line) {
    if (m_failures.IsPending(line.nEpoch)) return false;
    m_handOver.Push(line);
    return true;
}

void CLogAppender::Convert(CLineRecord& line) {
    if (!line.bSubmitted || line.bCheckOnly) return;
    const int nBytes = VeskWideToFileText(line.pszText, line.nChars, line.aConverted,
                                          CLineRecord::CONVERTED_BYTES);
    if (nBytes <= 0) return;
    line.nConvertedBytes = static_cast<UINT>(nBytes);
    line.bConverted.store(true, std::memory_order_release);
}

void CLogAppender::Wait(CLineRecord& line) {
    m_handOver.Wait(line, *this, VeskHoldsLock(CLogCall::SharedLock()));
}

CLogAppender::CSharedLockUse CLogAppender::EnterSharedLockOnWriterThread() {
    // The thread that holds the lock either leaves it soon or waits for this thread's round
    // and lends it.
    CRITICAL_SECTION* const pLock = CLogCall::SharedLock();
    for (unsigned nLook = 1;; ++nLook) {
        if (VeskTryEnterLock(pLock)) return sharedLockEntered;
        if (m_handOver.TryBorrowSharedLock()) return sharedLockBorrowed;
        // Once the process ends, the holder has been ended with the other threads.
        if (VeskProcessIsEnding()) return sharedLockNone;
        for (unsigned i = 0; i < LOCK_LOOK_PAUSES; ++i) VeskCpuPause();
        if (nLook % LOCK_LOOKS_PER_YIELD == 0) std::this_thread::yield();
    }
}

// The writer's round

void CLogAppender::WriteRound(CLineHandOver& handOver, bool bOrphaned) noexcept {
    // An open of a writer ended in the middle of its round would keep the file from every
    // other open.
    if (bOrphaned) m_session.Abort();
    // The open is made for the oldest line handed over before the lines are taken: lines
    // handed over while it opens join this round.
    CLineRecord* const pOldest = handOver.OldestHandedOver();
    m_pUnopened = nullptr;
    if (pOldest != nullptr && !pOldest->bCheckOnly && !m_failures.IsMet(pOldest->nEpoch)) {
        m_pAt = pOldest;
        try {
            // A file that cannot be opened now is not tried again for the run of this line.
            if (!OpenFor(*pOldest)) m_pUnopened = pOldest;
        } catch (...) {
            m_session.Abort();
            pOldest->pError = std::current_exception();
            pOldest->result = CLineRecord::lost;
        }
    }
    CLineRecord* const pTaken = handOver.TakeHandedOver();
    // Every line handed over before the last one taken has been taken, and every later one
    // is of its path or a newer one: the paths before its path are no line's any more.
    const CLogPath* pLastPath = nullptr;
    for (const CLineRecord* p = pTaken; p != nullptr; p = p->pNext) pLastPath = p->pPath;
    WriteLines(pTaken);
    if (pLastPath != nullptr) FreePathsBefore(pLastPath);
}

void CLogAppender::WriteLines(CLineRecord* pFirst) noexcept {
    for (CLineRecord* p = pFirst; p != nullptr;) {
        try {
            p = WriteRun(p);
        } catch (...) {
            // A failure to allocate, met for the first line not done from m_pAt: it passes to
            // that line's caller. The open is let go (a size check that failed to get its
            // memory left the file as it was), a check owed moves to the next line of the
            // same settings, and the lines after it go on through an open of their own.
            m_session.Abort();
            m_pLastInOpen = nullptr;
            CLineRecord* pAt = m_pAt;
            while (pAt != nullptr && pAt->result != CLineRecord::pending) pAt = pAt->pNext;
            if (pAt == nullptr) break;
            pAt->result = CLineRecord::lost;
            if (!pAt->pError) pAt->pError = std::current_exception();
            CLineRecord* const pNext = pAt->pNext;
            if (pAt->bCheck && !pAt->bChecked) {
                if (pNext != nullptr && !pNext->bCheckOnly && pNext->nEpoch == pAt->nEpoch &&
                    pNext->pPath == pAt->pPath)
                    pNext->bCheck = true;
                else
                    m_nCheckOwedEpoch.store(pAt->nEpoch, std::memory_order_release);
            }
            p = pNext;
        }
    }
    CloseSession();
}

CLineRecord* CLogAppender::WriteRun(CLineRecord* pFirst) {
    m_pAt = pFirst;
    if (pFirst->result != CLineRecord::pending) return pFirst->pNext;
    if (pFirst->bCheckOnly) {
        CloseSession();
        CheckAlone(*pFirst);
        return pFirst->pNext;
    }
    // The run: the lines that go to the same file under the same settings.
    CLineRecord* pEnd = pFirst->pNext;
    while (pEnd != nullptr && !pEnd->bCheckOnly && pEnd->nEpoch == pFirst->nEpoch &&
           pEnd->pPath == pFirst->pPath)
        pEnd = pEnd->pNext;

    if (!m_session.IsOpenFor(pFirst->pPath, pFirst->nEpoch)) {
        CloseSession();
        // After a file failure (a close's too) the lines of its settings go to the debugger
        // output; a file that cannot be opened loses the run's lines silently, and the next
        // line tries again.
        if (!m_failures.IsMet(pFirst->nEpoch) && (pFirst == m_pUnopened || !OpenFor(*pFirst))) {
            for (CLineRecord* p = pFirst; p != pEnd; p = p->pNext)
                if (p->result == CLineRecord::pending) p->result = CLineRecord::lost;
            return pEnd;
        }
    }
    if (m_failures.IsMet(pFirst->nEpoch)) {
        for (CLineRecord* p = pFirst; p != pEnd; p = p->pNext)
            if (p->result == CLineRecord::pending) Divert(*p, CLineRecord::diverted);
        return pEnd;
    }

    // The run's lines in stretches, each after the size check that starts it.
    for (CLineRecord* q = pFirst; q != pEnd;) {
        CLineRecord* qEnd = q->pNext;
        while (qEnd != pEnd && !qEnd->bCheck) qEnd = qEnd->pNext;
        m_pAt = q;
        try {
            if (q->bCheck) Check(*q);
            m_session.Append(q, qEnd);
        } catch (CFileException* pError) {
            const CFailureRelease release(pError);
            // The lines written are marked: the failure met the first one not done.
            CLineRecord* pMet = q;
            while (pMet != qEnd && pMet->result != CLineRecord::pending) pMet = pMet->pNext;
            if (pMet == qEnd) pMet = q;
            NoteWritten(q, pMet);
            return MeetFailure(*pError, pMet, pEnd);
        }
        NoteWritten(q, qEnd);
        q = qEnd;
    }
    return pEnd;
}

void CLogAppender::NoteWritten(CLineRecord* pFirst, CLineRecord* pEnd) {
    for (CLineRecord* p = pFirst; p != pEnd; p = p->pNext)
        if (p->result == CLineRecord::written) m_pLastInOpen = p;
}

bool CLogAppender::OpenFor(const CLineRecord& line) {
    CloseSession();
    return m_session.Open(line.pPath, line.nEpoch);
}

void CLogAppender::CloseSession() {
    if (!m_session.IsOpen()) return;
    CLineRecord* const pLast = m_pLastInOpen;
    m_pLastInOpen = nullptr;
    try {
        m_session.Close();
    } catch (CFileException* pError) {
        // The lines are in the file: the last of them meets the failure, as it would had it
        // closed the file itself. The lines after it of its settings go to the debugger
        // output, and the loggers set the failure flag when its call returns.
        const CFailureRelease release(pError);
        if (pLast == nullptr) return;
        try {
            m_failures.Meet(*pError, pLast->nEpoch, -1);
            pLast->bMetFailure = true;
        } catch (...) {
            if (!pLast->pError) pLast->pError = std::current_exception();
        }
    } catch (...) {
        // No memory for the failure itself: the last line's caller hears of it.
        if (pLast != nullptr && !pLast->pError) pLast->pError = std::current_exception();
    }
}

void CLogAppender::Check(CLineRecord& line) {
    m_session.Check(line.nLogLimit, line.nLogDelete);
    line.bChecked = true;
}

void CLogAppender::CheckAlone(CLineRecord& line) {
    try {
        m_session.CheckAlone(line.pPath->str, line.nLogLimit, line.nLogDelete);
        line.bChecked = true;
        line.result = CLineRecord::written;
    } catch (CFileException* pError) {
        const CFailureRelease release(pError);
        MeetFailure(*pError, &line, line.pNext);
    }
}

CLineRecord* CLogAppender::MeetFailure(const CFileException& error, CLineRecord* pMet,
                                       CLineRecord* pEnd) {
    m_session.Abort();
    m_pLastInOpen = nullptr;
    // The poll count as the failure leaves it: a check that failed did not reset it.
    const int nPollCount =
        pMet->bCheckOnly ? -1 : (pMet->bCheck && pMet->bChecked ? 0 : pMet->nPollCount);
    try {
        m_failures.Meet(error, pMet->nEpoch, nPollCount);
    } catch (...) {
        // Nothing is noted: the line's caller gets the std::bad_alloc, and the next line
        // tries the file again.
        pMet->pError = std::current_exception();
        pMet->result = CLineRecord::lost;
        return pMet->pNext;
    }
    pMet->bMetFailure = true;
    // The line that met the failure and every line after it go to the debugger output.
    if (pMet->bCheckOnly)
        pMet->result = CLineRecord::failed;
    else
        Divert(*pMet, CLineRecord::failed);
    for (CLineRecord* p = pMet->pNext; p != pEnd; p = p->pNext)
        if (p->result == CLineRecord::pending) Divert(*p, CLineRecord::diverted);
    return pEnd;
}

void CLogAppender::Divert(CLineRecord& line, CLineRecord::Result result) {
    // Marked first: a line whose debugger output fails to get its memory is not sent again.
    line.result = result;
    try {
        VeskDebugOutput(line.pszText);
    } catch (...) {
        if (!line.pError) line.pError = std::current_exception();
    }
}

// Fork

void CLogAppender::ResetInChild() {
    m_handOver.ResetInChild();
    m_failures.RemakeLockInChild();
    // The child's copy of a writer's open would keep the file locked after the parent closes
    // its own.
    m_session.Abort();
    m_pAt = nullptr;
    m_pUnopened = nullptr;
    m_pLastInOpen = nullptr;
    // A writer of the parent may have been freeing the older paths: the child keeps only the
    // newest, which no writer frees, and leaves the others alone.
    m_pOldestPath = m_pNewestPath;
}

// The failure report and the time text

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
