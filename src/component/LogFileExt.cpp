// CLogFileExt: the component logger, its prefix from the component name, the global
// switch, and the gate in front of every logging call. The filter operations are in
// LogFilter.cpp.

#include "LogFileExt.h"

#include "platform/Kernel.h"

// The component names, the one static of this subsystem that needs construction at load,
// are defined in src/module/ModuleStatics.cpp, which fixes the order of the library's
// static construction (the log file path first, then these names) and destruction.

bool CLogFileExt::m_abLogComponentFilter[101] = {};
bool CLogFileExt::m_bLoggingSwitchedOn = false;
CRITICAL_SECTION CLogFileExt::m_csLogFileExtLock;
int CLogFileExt::m_nAttachedExt = 0;

namespace {

// Highest component number; components are 0 to LOG_LAST_COMPONENT.
const int LOG_LAST_COMPONENT = 99;

// The component lock lives as long as the module, like the shared lock, so that the first
// component logger may be built and the last destroyed on any thread while others log. It
// is initialised and deleted in src/module/ModuleStatics.cpp, with the shared lock.

}  // namespace

// Construction and destruction

CLogFileExt::CLogFileExt(const wchar_t* pszPrefix, int nComponent, const wchar_t* pszComponentName)
    : CLogFile(static_cast<const wchar_t*>(NULL)), m_nLogComponent(nComponent) {
    AttachExt();
    UpdateComponentPrefix(m_nLogComponent >= 0 && m_nLogComponent <= LOG_LAST_COMPONENT,
                          CString(pszComponentName), CString(pszPrefix));
}

CLogFileExt::CLogFileExt(int bDebugOutput, const wchar_t* pszPrefix, int nComponent,
                         const wchar_t* pszComponentName)
    : CLogFile(bDebugOutput, static_cast<const wchar_t*>(NULL)), m_nLogComponent(nComponent) {
    AttachExt();
    UpdateComponentPrefix(m_nLogComponent >= 0 && m_nLogComponent <= LOG_LAST_COMPONENT,
                          CString(pszComponentName), CString(pszPrefix));
}

CLogFileExt::CLogFileExt(const CLogFileExt& other)
    : CLogFile(other), m_nLogComponent(other.m_nLogComponent) {
    AttachExt();
}

CLogFileExt& CLogFileExt::operator=(const CLogFileExt& other) {
    CLogFile::operator=(other);
    m_nLogComponent = other.m_nLogComponent;
    return *this;
}

CLogFileExt::~CLogFileExt() { __atomic_sub_fetch(&m_nAttachedExt, 1, __ATOMIC_SEQ_CST); }

void CLogFileExt::AttachExt() {
    // Counted atomically and without the component lock: a thread that holds the shared
    // lock may build or destroy a component logger without taking the two locks in the
    // wrong order, and loggers may still be built on several threads at once.
    __atomic_add_fetch(&m_nAttachedExt, 1, __ATOMIC_SEQ_CST);
}

void CLogFileExt::UpdateComponentPrefix(bool bValidComponent, const CString& strComponentName,
                                        const CString& strPrefix) {
    // The names table is indexed with m_nLogComponent, so a caller's bValidComponent is
    // not taken on trust for a component outside the table.
    const bool bNamed = bValidComponent && !strComponentName.IsEmpty() && m_nLogComponent >= 0 &&
                        m_nLogComponent <= LOG_LAST_COMPONENT;
    CString strText;
    if (bNamed) {
        CCritical lock(&m_csLogFileExtLock);
        m_astrLogComponentNames[m_nLogComponent] = strComponentName;
        if (strPrefix.IsEmpty())
            strText = strComponentName;
        else
            strText.Format(L"%s - %s", static_cast<const wchar_t*>(strComponentName),
                           static_cast<const wchar_t*>(strPrefix));
    } else {
        strText = strPrefix;
    }
    // The component lock is released here: UpdateLogPrefix takes the shared lock.
    if (!strText.IsEmpty()) UpdateLogPrefix(static_cast<const wchar_t*>(strText));
}

// The global switch

// A plain store of one flag, made atomically so that it never races with the gate's read;
// it takes no lock, so it may be called while the shared lock is held.
void CLogFileExt::SwitchExtLoggingOn() {
    __atomic_store_n(&m_bLoggingSwitchedOn, true, __ATOMIC_SEQ_CST);
}

void CLogFileExt::SwitchExtLoggingOff() {
    __atomic_store_n(&m_bLoggingSwitchedOn, false, __ATOMIC_SEQ_CST);
}

// The gate

bool CLogFileExt::IsGateOpen(bool bOwnComponent, int nComponent) const {
    // The caller holds the component lock. The tests run in this order: switch, range,
    // flag. Flags are read as bytes, so that any non-zero byte a host wrote counts as set.
    if (!__atomic_load_n(&m_bLoggingSwitchedOn, __ATOMIC_SEQ_CST)) return false;
    if (bOwnComponent) {
        nComponent = m_nLogComponent;
        if (nComponent < 0 || nComponent > LOG_LAST_COMPONENT) return false;
    } else {
        if (static_cast<unsigned int>(nComponent) > static_cast<unsigned int>(LOG_LAST_COMPONENT))
            return false;
    }
    return *reinterpret_cast<const unsigned char*>(&m_abLogComponentFilter[nComponent]) != 0;
}

CString CLogFileExt::GateV(bool bOwnComponent, int nComponent, int nLevel, const wchar_t* pszFormat,
                           va_list args) const {
    CCritical lock(&m_csLogFileExtLock);
    CString strLine;
    if (IsGateOpen(bOwnComponent, nComponent)) strLine = LogV(nLevel, pszFormat, args);
    return strLine;
}

CString CLogFileExt::GateV(bool bOwnComponent, int nComponent, int nLevel, UINT nID,
                           va_list args) const {
    CCritical lock(&m_csLogFileExtLock);
    CString strLine;
    if (IsGateOpen(bOwnComponent, nComponent)) strLine = LogV(nLevel, nID, args);
    return strLine;
}

// Logging operations: each forwards to the gate with its level. The virtual forms test
// the logger's own component, the non-virtual ones nComponent.

#define VESK_GATE(own, component, level, first)                  \
    va_list args;                                                \
    va_start(args, first);                                       \
    CString strLine = GateV(own, component, level, first, args); \
    va_end(args);                                                \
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
