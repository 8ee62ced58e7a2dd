// The library's statics that need construction, defined here in the order in which they
// are constructed when the module is loaded: the log file path, then the 101 component
// names (first to last). Their destructions run in reverse when it is unloaded. The
// objects around them belong to the module's load and unload:
//
// - The locks come first: the shared lock and the component lock are initialised before
//   anything else of the module and deleted after it (natively only when the library is
//   finalised, see ModuleEntry.h).
// - The epilogue comes next, so it is destroyed after the statics. It puts the path and
//   the names back as empty strings, which own no memory and need no destruction, and sets
//   the no-logging flag. A host that logs after the library's statics are gone (from exit
//   code of its own that runs later) still gets its line back, and the line goes nowhere:
//   the file output is off, and no memory is freed twice or read after it was freed. A
//   debug-output logger still sends its lines to the debugger output. Until the host sets
//   a log file again (UpdateLogFile), that is; a path set then stays until the process
//   ends. (They are not kept in a CNoDestructor, platform/NoDestructor.h: they are CStrings
//   of the public interface, and their memory must go back when the library is unloaded.)
// - The module entry hook is defined last: it runs the entry routine once the statics
//   exist and again before they are destroyed (on Windows the loader does, and the hook
//   does nothing).

#include <new>

#include "LogFile.h"
#include "LogFileExt.h"
#include "module/VeskLibModule.h"
#include "platform/ModuleEntry.h"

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
};

struct CStaticsEpilogue {
    ~CStaticsEpilogue() { CModuleStatics::PutBackEmpty(); }
};

}  // namespace

static CModuleLocks g_moduleLocks(CModuleStatics::SharedLock(), CModuleStatics::ComponentLock());
static CStaticsEpilogue g_staticsEpilogue;

CString CLogFile::m_strLogFile;
CString CLogFileExt::m_astrLogComponentNames[101];

static CModuleEntryHook g_moduleEntryHook(VeskLibModuleEntry, g_aVeskLibStrings, g_nVeskLibStrings);
