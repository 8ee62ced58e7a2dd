// The library's statics, defined here in the order in which they are constructed when the
// module is loaded: the two locks, then the log file path, then the 101 component names
// (first to last). Their destructions run in reverse when it is unloaded. The objects
// around them belong to the module's load and unload:
//
// - The locks come first: the shared lock and the component lock are initialised before
//   anything else of the module and deleted after it (natively never, see ModuleEntry.h). With them come the handlers run around fork natively:
//   the child of a fork starts with both locks free (or held as the forking thread held
//   them) and with the appender's writer's role free and nothing handed over.
// - The epilogue comes next, so it is destroyed after the statics. It puts the path and
//   the names back as empty strings, which own no memory and need no destruction, and sets
//   the no-logging flag. A host that logs after the library's statics are gone (from exit
//   code of its own that runs later) still gets its line back, and the line goes nowhere:
//   the file output is off, and no memory is freed twice or read after it was freed. A
//   debug-output logger still sends its lines to the debugger output. Until the host sets
//   a log file again (UpdateLogFile), that is; a path set then stays until the process
//   ends. (They are not kept in a CNoDestructor, platform/NoDestructor.h: they are CStrings
//   of the public interface, and their memory must go back when the library is unloaded.)
// - The unload comes after the names, so it is destroyed before them: it empties the path
//   and the names under their locks, so that a thread that still logs while the process
//   exits reads them whole (or empty) and never after they are freed, and it gives the
//   appender's copies of the path back if no line waits and nobody writes.
// - The module entry hook is defined last: it runs the entry routine once the statics
//   exist and again before they are destroyed (on Windows the loader does, and the hook
//   does nothing).

#include <new>

#include "LogFile.h"
#include "LogFileExt.h"
#include "core/LogAppender.h"
#include "module/VeskLibModule.h"
#include "platform/Lock.h"
#include "platform/LockType.h"
#include "platform/ModuleEntry.h"
#include "platform/Threads.h"

namespace {

// Reaches the protected statics; never instantiated.
struct CModuleStatics : CLogFileExt {
    static CRITICAL_SECTION* SharedLock() { return &m_csLogFileLock; }
    static CRITICAL_SECTION* ComponentLock() { return &m_csLogFileExtLock; }
    static void PutBackEmpty() {
        new (&m_strLogFile) CString();
        for (CString& strName : m_astrLogComponentNames) new (&strName) CString();
        m_bNoLogging = 1;
    }
    static void EmptyPath() {
        m_strLogFile.Empty();
        m_bNoLogging = 1;
    }
    static void EmptyNames() {
        for (CString& strName : m_astrLogComponentNames) strName.Empty();
    }
};

// Once the process ends on Windows its other threads are gone, perhaps in the middle of a
// call that held a lock: nothing is to be guarded then, and no lock is waited for.
class CUnloadLock {
public:
    explicit CUnloadLock(CRITICAL_SECTION* pLock)
        : m_pLock(VeskProcessIsEnding() ? NULL : pLock) {
        if (m_pLock != NULL) VeskEnterLock(m_pLock);
    }
    ~CUnloadLock() {
        if (m_pLock != NULL) VeskLeaveLock(m_pLock);
    }
    CUnloadLock(const CUnloadLock&) = delete;
    CUnloadLock& operator=(const CUnloadLock&) = delete;
    bool IsHeld() const { return m_pLock != NULL; }

private:
    CRITICAL_SECTION* m_pLock;
};

struct CStaticsEpilogue {
    ~CStaticsEpilogue() {
        const CUnloadLock componentLock(CModuleStatics::ComponentLock());
        const CUnloadLock sharedLock(CModuleStatics::SharedLock());
        CModuleStatics::PutBackEmpty();
    }
};

// Empties the path and the names under their locks, and gives the appender's paths back.
struct CModuleUnload {
    ~CModuleUnload() {
        {
            const CUnloadLock lock(CModuleStatics::ComponentLock());
            CModuleStatics::EmptyNames();
        }
        const CUnloadLock lock(CModuleStatics::SharedLock());
        CModuleStatics::EmptyPath();
        if (lock.IsHeld()) CLogAppender::Get().ReleasePathsIfIdle();
    }
};

// Around fork: the locks in their order (the component lock first, unless the forking
// thread holds the shared lock already and not the component lock, which it may not take
// then), so that no other thread holds them at the fork.
bool g_bComponentLockForFork = false;

void PrepareFork() {
    CRITICAL_SECTION* const pShared = CModuleStatics::SharedLock();
    CRITICAL_SECTION* const pComponent = CModuleStatics::ComponentLock();
    g_bComponentLockForFork = !VeskHoldsLock(pShared) || VeskHoldsLock(pComponent);
    if (g_bComponentLockForFork) VeskEnterLockForFork(pComponent);
    VeskEnterLockForFork(pShared);
}

void ResumeParent() {
    VeskLeaveLockAfterFork(CModuleStatics::SharedLock(), false);
    if (g_bComponentLockForFork) VeskLeaveLockAfterFork(CModuleStatics::ComponentLock(), false);
}

void StartChild() {
    CLogAppender::Get().ResetInChild();
    VeskLeaveLockAfterFork(CModuleStatics::SharedLock(), true);
    if (g_bComponentLockForFork) VeskLeaveLockAfterFork(CModuleStatics::ComponentLock(), true);
}

struct CForkHandlers {
    CForkHandlers() { VeskAtFork(PrepareFork, ResumeParent, StartChild); }
};

}  // namespace

CRITICAL_SECTION CLogFile::m_csLogFileLock;
CRITICAL_SECTION CLogFileExt::m_csLogFileExtLock;

static CModuleLocks g_moduleLocks(CModuleStatics::SharedLock(), CModuleStatics::ComponentLock());
static CForkHandlers g_forkHandlers;
static CStaticsEpilogue g_staticsEpilogue;

CString CLogFile::m_strLogFile;
CString CLogFileExt::m_astrLogComponentNames[101];

static CModuleUnload g_moduleUnload;
static CModuleEntryHook g_moduleEntryHook(VeskLibModuleEntry, g_aVeskLibStrings, g_nVeskLibStrings);
