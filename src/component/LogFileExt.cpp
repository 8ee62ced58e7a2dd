// CLogFileExt: the component logger, its prefix from the component name, the global
// switch, and the gate in front of every logging call. The filter operations are in
// LogFilter.cpp.

#include "LogFileExt.h"

#include "component/Components.h"
#include "core/LogCall.h"
#include "core/LogLayout.h"
#include "platform/Lock.h"

// The component names, the one static of this subsystem that needs construction at load,
// are defined in src/module/ModuleStatics.cpp, which fixes the order of the library's
// static construction (the log file path first, then these names) and destruction.

bool CLogFileExt::m_abLogComponentFilter[101] = {};
bool CLogFileExt::m_bLoggingSwitchedOn = false;
int CLogFileExt::m_nAttachedExt = 0;

// The component lock lives as long as the module, like the shared lock, so that the first
// component logger may be built and the last destroyed on any thread while others log. It
// is initialised and deleted in src/module/ModuleStatics.cpp, with the shared lock; the
// platform's backend stores it (platform/Lock.h).

// Construction and destruction. Component loggers are counted atomically and without the
// component lock, so that a thread that holds the shared lock may build or destroy one
// without taking the two locks in the wrong order. A logger is counted last, once nothing
// more can fail: a constructor that fails (no memory for the prefix) leaves the count as
// it was, and the base logger's destructor undoes its own count.

CLogFileExt::CLogFileExt(const wchar_t* pszPrefix, int nComponent, const wchar_t* pszComponentName)
    : CLogFile(static_cast<const wchar_t*>(NULL)), m_nLogComponent(nComponent) {
    UpdateComponentPrefix(IsValidFilterComponent(), CString(pszComponentName), CString(pszPrefix));
    __atomic_add_fetch(&m_nAttachedExt, 1, __ATOMIC_SEQ_CST);
}

CLogFileExt::CLogFileExt(int bDebugOutput, const wchar_t* pszPrefix, int nComponent,
                         const wchar_t* pszComponentName)
    : CLogFile(bDebugOutput, static_cast<const wchar_t*>(NULL)), m_nLogComponent(nComponent) {
    UpdateComponentPrefix(IsValidFilterComponent(), CString(pszComponentName), CString(pszPrefix));
    __atomic_add_fetch(&m_nAttachedExt, 1, __ATOMIC_SEQ_CST);
}

CLogFileExt::CLogFileExt(const CLogFileExt& other)
    : CLogFile(other), m_nLogComponent(other.m_nLogComponent) {
    __atomic_add_fetch(&m_nAttachedExt, 1, __ATOMIC_SEQ_CST);
}

CLogFileExt& CLogFileExt::operator=(const CLogFileExt& other) {
    CLogFile::operator=(other);
    m_nLogComponent = other.m_nLogComponent;
    return *this;
}

CLogFileExt::~CLogFileExt() { __atomic_sub_fetch(&m_nAttachedExt, 1, __ATOMIC_SEQ_CST); }

void CLogFileExt::UpdateComponentPrefix(bool bValidComponent, const CString& strComponentName,
                                        const CString& strPrefix) {
    // The names table is indexed with m_nLogComponent, so a caller's bValidComponent is
    // not taken on trust for a component outside the table.
    const bool bNamed = bValidComponent && !strComponentName.IsEmpty() && IsValidFilterComponent();
    CString strText;
    if (!bNamed)
        strText = strPrefix;
    else if (strPrefix.IsEmpty())
        strText = strComponentName;
    else
        strText.Format(L"" VESK_LOG_COMPONENT_PREFIX_FORMAT,
                       static_cast<const wchar_t*>(strComponentName),
                       static_cast<const wchar_t*>(strPrefix));
    // The shared lock for the prefix, then the component lock for the name, never both:
    // the name is stored last, once the prefix is set, so that a failure leaves the table
    // as it was.
    if (!strText.IsEmpty()) UpdateLogPrefix(static_cast<const wchar_t*>(strText));
    if (bNamed) {
        CCritical lock(&m_csLogFileExtLock);
        m_astrLogComponentNames[m_nLogComponent] = strComponentName;
    }
}

// The global switch

// A plain store of one flag, made atomically so that it never races with the gate's read;
// it takes no lock, so it may be called while the shared lock is held.
void CLogFileExt::SwitchExtLoggingOn() { StoreFlag(m_bLoggingSwitchedOn, true); }

void CLogFileExt::SwitchExtLoggingOff() { StoreFlag(m_bLoggingSwitchedOn, false); }

// The gate. The switch and the flag are read first without any lock, so that a closed
// gate costs two atomic reads; an open one takes the component lock, tests again (a reader
// sees the flags from before or after a whole filter text) and logs through the core with
// the lock held. The tests run in this order: switch, range, flag. bOwn selects the test
// of the virtual forms (the logger's own component) or of the non-virtual ones
// (nComponent).

namespace {

bool IsGateOpen(const bool& bSwitchedOn, const bool* abFilter, int nComponent) {
    return IsFlagSet(bSwitchedOn) && IsComponent(nComponent) && IsFlagSet(abFilter[nComponent]);
}

// The component lock for the second test of an open gate. A call on the thread that holds
// the appender's writer's role (core/LogCall.h) takes it only if that needs no wait: its
// holder may be waiting for the writer. The flags are read atomically either way; without
// the lock the call may see a filter text half applied.
class CGateLock {
public:
    explicit CGateLock(CRITICAL_SECTION* pLock) : m_pLock(pLock) {
        if (!CLogCall::IsWriterThread())
            VeskEnterLock(m_pLock);
        else if (!VeskTryEnterLock(m_pLock))
            m_pLock = NULL;
    }
    ~CGateLock() {
        if (m_pLock != NULL) VeskLeaveLock(m_pLock);
    }
    CGateLock(const CGateLock&) = delete;
    CGateLock& operator=(const CGateLock&) = delete;

private:
    CRITICAL_SECTION* m_pLock;
};

}  // namespace

// Logging operations: each passes the gate, then forwards to LogV with its level. The
// virtual forms test the logger's own component, the non-virtual ones nComponent.

// The line waits for the file after the component lock is left (see core/LogCall.h), so
// that component loggers of several threads share opens of the file as plain ones do.
#define VESK_GATE(own, component, level, first)                                                    \
    const int nGateComponent = (own) ? m_nLogComponent : (component);                              \
    CString strLine;                                                                               \
    if (!IsGateOpen(m_bLoggingSwitchedOn, m_abLogComponentFilter, nGateComponent)) return strLine; \
    CLineRecord line;                                                                              \
    {                                                                                              \
        const CGateLock lock(&m_csLogFileExtLock);                                                 \
        if (!IsGateOpen(m_bLoggingSwitchedOn, m_abLogComponentFilter, nGateComponent))             \
            return strLine;                                                                        \
        va_list args;                                                                              \
        va_start(args, first);                                                                     \
        CLogCall::Log(*this, level, first, args, strLine, line);                                   \
        va_end(args);                                                                              \
    }                                                                                              \
    CLogCall::Finish(line);                                                                        \
    return strLine

CString CLogFileExt::Log(int nLevel, UINT nID, ...) const { VESK_GATE(true, -1, nLevel, nID); }
CString CLogFileExt::Log(int nLevel, const wchar_t* pszFormat, ...) const {
    VESK_GATE(true, -1, nLevel, pszFormat);
}
CString CLogFileExt::LogDebug(UINT nID, ...) const { VESK_GATE(true, -1, LOG_DEBUG, nID); }
CString CLogFileExt::LogDebug(const wchar_t* pszFormat, ...) const {
    VESK_GATE(true, -1, LOG_DEBUG, pszFormat);
}
CString CLogFileExt::LogFunction(UINT nID, ...) const { VESK_GATE(true, -1, LOG_FUNCTION, nID); }
CString CLogFileExt::LogFunction(const wchar_t* pszFormat, ...) const {
    VESK_GATE(true, -1, LOG_FUNCTION, pszFormat);
}
CString CLogFileExt::LogInfo(UINT nID, ...) const { VESK_GATE(true, -1, LOG_INFO, nID); }
CString CLogFileExt::LogInfo(const wchar_t* pszFormat, ...) const {
    VESK_GATE(true, -1, LOG_INFO, pszFormat);
}
CString CLogFileExt::LogWarning(UINT nID, ...) const { VESK_GATE(true, -1, LOG_WARNING, nID); }
CString CLogFileExt::LogWarning(const wchar_t* pszFormat, ...) const {
    VESK_GATE(true, -1, LOG_WARNING, pszFormat);
}
CString CLogFileExt::LogError(UINT nID, ...) const { VESK_GATE(true, -1, LOG_ERROR, nID); }
CString CLogFileExt::LogError(const wchar_t* pszFormat, ...) const {
    VESK_GATE(true, -1, LOG_ERROR, pszFormat);
}
CString CLogFileExt::LogCritical(UINT nID, ...) const { VESK_GATE(true, -1, LOG_CRITICAL, nID); }
CString CLogFileExt::LogCritical(const wchar_t* pszFormat, ...) const {
    VESK_GATE(true, -1, LOG_CRITICAL, pszFormat);
}

CString CLogFileExt::Log(int nComponent, int nLevel, UINT nID, ...) const {
    VESK_GATE(false, nComponent, nLevel, nID);
}
CString CLogFileExt::Log(int nComponent, int nLevel, const wchar_t* pszFormat, ...) const {
    VESK_GATE(false, nComponent, nLevel, pszFormat);
}
CString CLogFileExt::LogDebug(int nComponent, UINT nID, ...) const {
    VESK_GATE(false, nComponent, LOG_DEBUG, nID);
}
CString CLogFileExt::LogDebug(int nComponent, const wchar_t* pszFormat, ...) const {
    VESK_GATE(false, nComponent, LOG_DEBUG, pszFormat);
}
CString CLogFileExt::LogFunction(int nComponent, UINT nID, ...) const {
    VESK_GATE(false, nComponent, LOG_FUNCTION, nID);
}
CString CLogFileExt::LogFunction(int nComponent, const wchar_t* pszFormat, ...) const {
    VESK_GATE(false, nComponent, LOG_FUNCTION, pszFormat);
}
CString CLogFileExt::LogInfo(int nComponent, UINT nID, ...) const {
    VESK_GATE(false, nComponent, LOG_INFO, nID);
}
CString CLogFileExt::LogInfo(int nComponent, const wchar_t* pszFormat, ...) const {
    VESK_GATE(false, nComponent, LOG_INFO, pszFormat);
}
CString CLogFileExt::LogWarning(int nComponent, UINT nID, ...) const {
    VESK_GATE(false, nComponent, LOG_WARNING, nID);
}
CString CLogFileExt::LogWarning(int nComponent, const wchar_t* pszFormat, ...) const {
    VESK_GATE(false, nComponent, LOG_WARNING, pszFormat);
}
CString CLogFileExt::LogError(int nComponent, UINT nID, ...) const {
    VESK_GATE(false, nComponent, LOG_ERROR, nID);
}
CString CLogFileExt::LogError(int nComponent, const wchar_t* pszFormat, ...) const {
    VESK_GATE(false, nComponent, LOG_ERROR, pszFormat);
}
CString CLogFileExt::LogCritical(int nComponent, UINT nID, ...) const {
    VESK_GATE(false, nComponent, LOG_CRITICAL, nID);
}
CString CLogFileExt::LogCritical(int nComponent, const wchar_t* pszFormat, ...) const {
    VESK_GATE(false, nComponent, LOG_CRITICAL, pszFormat);
}

#undef VESK_GATE
