// The C++ module of the C host: a CLogFile of its own, in the same process as the C
// interface's loggers. Both public headers are included together, as a C++ host may.
#include "module.h"

#include "VeskLib.h"
#include "VeskLibC.h"

namespace {

struct CModule {
    CModule() : log(L"Cxx") {}
    CLogFile log;
};
CModule* g_pModule = NULL;

}  // namespace

void CxxModuleOpen(void) { g_pModule = new CModule; }

void CxxModuleClose(void) {
    delete g_pModule;
    g_pModule = NULL;
}

int CxxModuleLog(int nThread, int nSeq) {
    return g_pModule->log.LogInfo(L"T%d seq %d C++", nThread, nSeq).GetLength();
}

int CxxModuleThreshold(void) {
    CString strLogFile;
    int bNoLogging = 0, nLogFilter = 0, nLogLimit = 0, nLogDelete = 0;
    g_pModule->log.GetStaticAttributes(strLogFile, bNoLogging, nLogFilter, nLogLimit, nLogDelete);
    return nLogFilter;
}
