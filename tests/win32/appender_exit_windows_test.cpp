// The end of a process on Windows: ExitProcess ends every other thread where it is, a thread
// of the library among them, perhaps while it holds the writer's role. A host that logs
// afterwards, from a static destructor of its module (run at DLL_PROCESS_DETACH), must not
// wait for that thread for good: its line is written, and the process ends.

#include <string>
#include <thread>

#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

namespace {

typedef void (*PFN_LOG_AT_EXIT)(const wchar_t*, HANDLE);

// The child: "exit <log>" holds the log with a handle of its own, hands it to the host's
// module, lets a thread log (it becomes the writer and waits for the held file), and ends
// the process with ExitProcess while the thread waits.
struct CChildEntry {
    CChildEntry() {
        const std::wstring strArgs = TestChildArgs();
        if (strArgs.compare(0, 5, L"exit ") != 0) return;
        const std::wstring strLog = strArgs.substr(5);
        static CLogFile logger(L"T");
        logger.UpdateLogFile(CString(strLog.c_str()));
        const HANDLE hHeld = CreateFileW(strLog.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        const HMODULE hHost = LoadLibraryW(L"VeskExitHost.dll");
        if (hHeld == INVALID_HANDLE_VALUE || hHost == NULL) TestEndChild(10);
        const PFN_LOG_AT_EXIT pfnLogAtExit = reinterpret_cast<PFN_LOG_AT_EXIT>(
            reinterpret_cast<void (*)()>(GetProcAddress(hHost, "ExitHostLogAtExit")));
        if (pfnLogAtExit == NULL) TestEndChild(11);
        pfnLogAtExit(strLog.c_str(), hHeld);
        std::thread([] { logger.LogInfo(L"the line of the thread that ExitProcess ends"); })
            .detach();
        Sleep(100);
        ExitProcess(0);
    }
} g_childEntry;

}  // namespace

class AppenderExitWindowsTest : public VeskTest {};

TEST_F(AppenderExitWindowsTest, AStaticDestructorLogsAfterExitProcessEndedTheWriter) {
    const std::wstring strLog = Path(L"exit.log");
    const intptr_t hChild = TestStartChild(L"exit " + strLog);
    ASSERT_NE(hChild, -1);
    const HANDLE hProcess = reinterpret_cast<HANDLE>(hChild);
    const DWORD dwWait = WaitForSingleObject(hProcess, 60000);
    if (dwWait != WAIT_OBJECT_0) TerminateProcess(hProcess, 99);
    DWORD dwCode = 99;
    GetExitCodeProcess(hProcess, &dwCode);
    CloseHandle(hProcess);
    ASSERT_EQ(dwWait, WAIT_OBJECT_0) << "the process did not end: the destructor's call waits";
    EXPECT_EQ(dwCode, 0u);
    const std::string content = TestReadFile(strLog);
    EXPECT_NE(content.find("\tINFO\t[Exit] logged from a static destructor at the end\r\n"),
              std::string::npos)
        << content;
}
