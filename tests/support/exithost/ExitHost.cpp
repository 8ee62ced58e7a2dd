// A host's module for the test of logging at the end of a process on Windows
// (win32/appender_exit_windows_test.cpp): its static object logs from its destructor, which
// runs when the module is detached, after ExitProcess has ended the other threads of the
// process. Before it logs it closes the handle the program held the log with, so that the
// line finds the file free.

#include "VeskLib.h"
#include "platform/win32/WinApi.h"

namespace {

struct CLogsAtExit {
    CLogFile* pLogger = nullptr;  // made at ExitHostLogAtExit and never destroyed
    HANDLE hHeld = INVALID_HANDLE_VALUE;
    ~CLogsAtExit() {
        if (pLogger == nullptr) return;
        if (hHeld != INVALID_HANDLE_VALUE) CloseHandle(hHeld);
        pLogger->LogInfo(L"logged from a static destructor at the end");
    }
} g_atExit;

}  // namespace

extern "C" __declspec(dllexport) void ExitHostLogAtExit(const wchar_t* pszLog, HANDLE hHeld) {
    g_atExit.pLogger = new CLogFile(L"Exit");
    g_atExit.pLogger->UpdateLogFile(CString(pszLog));
    g_atExit.hHeld = hHeld;
}
