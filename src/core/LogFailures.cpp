// The bookkeeping of file failures (LogFailures.h): the message, its report, and the failure
// left for the loggers and applied by them.

#include "core/LogFailures.h"

#include <new>

#include "VeskModule.h"
#include "VeskString.h"
#include "platform/Environment.h"
#include "platform/FailureReport.h"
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

}  // namespace

void CLogFailures::Meet(const CFileException& error, unsigned long long nEpoch, int nPollCount) {
    const wchar_t* pszApp = VeskApplicationName();
    CString strFailure;
    strFailure.Format(L"[%s] - File Exception: File [%s], Cause [%d] [%s]", pszApp ? pszApp : L"",
                      static_cast<const wchar_t*>(error.m_strFileName), error.m_cause,
                      CauseName(error.m_cause));
    VeskNoteFileFailure(strFailure);
    VeskReportFailure(strFailure);
    // Recorded once nothing can fail any more.
    m_bMet = true;
    m_nMetEpoch = nEpoch;
    std::lock_guard<std::mutex> guard(m_lock);
    m_nPendingPollCount = nPollCount;
    m_nPendingEpoch.store(nEpoch, std::memory_order_release);
}

bool CLogFailures::Take(unsigned long long nEpoch, int& nPollCount) {
    if (m_nPendingEpoch.load(std::memory_order_acquire) == NO_EPOCH) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const unsigned long long nPending = m_nPendingEpoch.load();
    if (nPending == NO_EPOCH) return false;
    m_nPendingEpoch.store(NO_EPOCH);
    if (nPending != nEpoch) return false;  // the settings changed since
    nPollCount = m_nPendingPollCount;
    m_bApplied = true;
    m_nAppliedEpoch = nEpoch;
    return true;
}

void CLogFailures::RemakeLockInChild() { new (&m_lock) std::mutex(); }
