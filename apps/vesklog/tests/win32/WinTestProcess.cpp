// Test processes on Windows: CreateProcessW with inherited pipe handles; the programs of
// the build sit beside the test program; a pause suspends the program's main thread.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "TestProcess.h"
#include "TextDecoder.h"
#include "platform/win32/WinApi.h"

namespace {

// One argument quoted as the C runtime splits the command line.
std::wstring Quoted(const std::wstring& strArg) {
    // An argument without blanks, tabs or quotes goes through unchanged, backslashes included. An
    // empty one must still get its quotes, or it would vanish from the command line.
    if (!strArg.empty() && strArg.find_first_of(L" \t\"") == std::wstring::npos) return strArg;
    std::wstring strOut = L"\"";
    size_t nSlashes = 0;
    for (wchar_t c : strArg) {
        if (c == L'\\') {
            ++nSlashes;
            continue;
        }
        // Backslashes count as escapes only in front of a quote, so their number is held back
        // until the next character is known. One backslash and a quote give 1 * 2 + 1 = 3
        // backslashes and the quote; before a letter the one stays one.
        if (c == L'"')
            strOut.append(nSlashes * 2 + 1, L'\\');
        else
            strOut.append(nSlashes, L'\\');
        nSlashes = 0;
        strOut += c;
    }
    // The closing quote follows these, so they are doubled too: an argument that ends in one
    // backslash ends in two and the quote.
    strOut.append(nSlashes * 2, L'\\');
    return strOut + L"\"";
}

}  // namespace

std::string TestProgramPath(const char* pszName) {
    wchar_t szSelf[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(NULL, szSelf, MAX_PATH + 1);
    std::wstring strDir(szSelf, n);
    strDir.erase(strDir.find_last_of(L"\\/") + 1);
    return VeskWideToUtf8(strDir.data(), strDir.size()) + pszName + ".exe";
}

bool TestSetModified(const std::string& strPath, long long tSeconds) {
    // Setting the times needs no more than the right to write attributes; the file's data is not
    // opened for writing.
    const HANDLE hFile = CreateFileW(VeskUtf8ToWide(strPath).c_str(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    // FILETIME counts 100 ns from 1601-01-01.
    const unsigned long long nTicks =
        static_cast<unsigned long long>(tSeconds + 11644473600ll) * 10000000ull;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(nTicks);
    written.dwHighDateTime = static_cast<DWORD>(nTicks >> 32);
    // The two NULLs leave the creation and last access times as they are.
    const BOOL bSet = SetFileTime(hFile, NULL, NULL, &written);
    CloseHandle(hFile);
    return bSet != 0;
}

// With false, the time zone test runs just the table's zone that equals its own TZ.
bool TestZoneCanBeSet() { return false; }

struct CTestProcess::Impl {
    std::wstring strInput = L"NUL";
    std::map<std::wstring, std::wstring> environment;  // in place of the test's own
    PROCESS_INFORMATION info = {};
    bool bStarted = false;
    std::thread outReader;
    std::thread errReader;
    // Guards strOut and strErr, which the reader threads fill while the test's thread looks at
    // them.
    std::mutex lock;
    std::condition_variable changed;
    std::string strOut;
    std::string strErr;

    // Runs on a reader thread and owns hPipe. ReadFile fails once the last write handle of the
    // pipe is closed, which ends the loop. The lock is taken only to append, not while waiting for
    // data.
    void Read(HANDLE hPipe, std::string& target) {
        char buffer[65536];
        DWORD dwRead = 0;
        while (ReadFile(hPipe, buffer, sizeof(buffer), &dwRead, NULL) && dwRead > 0) {
            std::lock_guard<std::mutex> guard(lock);
            target.append(buffer, dwRead);
            changed.notify_all();
        }
        CloseHandle(hPipe);
    }
};

CTestProcess::CTestProcess() : m_pImpl(new Impl) {}

// The readers use Impl by reference, so both must be joined before it is deleted. Kill comes
// first, so that a process still running does not use up the wait.
CTestProcess::~CTestProcess() {
    Kill();
    Wait(10000);
    if (m_pImpl->outReader.joinable()) m_pImpl->outReader.join();
    if (m_pImpl->errReader.joinable()) m_pImpl->errReader.join();
    if (m_pImpl->bStarted) {
        CloseHandle(m_pImpl->info.hProcess);
        CloseHandle(m_pImpl->info.hThread);
    }
    delete m_pImpl;
}

bool CTestProcess::Start(const std::string& strProgram, const std::vector<std::string>& args,
                         bool bMergeErrors) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
    HANDLE hOutRead, hOutWrite, hErrRead = NULL, hErrWrite = NULL;
    if (!CreatePipe(&hOutRead, &hOutWrite, &inherit, 0)) return false;
    // The child is to inherit only the write end; the read end stays with the test.
    SetHandleInformation(hOutRead, HANDLE_FLAG_INHERIT, 0);
    if (!bMergeErrors) {
        if (!CreatePipe(&hErrRead, &hErrWrite, &inherit, 0)) return false;
        SetHandleInformation(hErrRead, HANDLE_FLAG_INHERIT, 0);
    }
    const HANDLE hNull =
        CreateFileW(m_pImpl->strInput.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, NULL);

    std::wstring strCommand = Quoted(VeskUtf8ToWide(strProgram));
    for (const std::string& strArg : args) strCommand += L" " + Quoted(VeskUtf8ToWide(strArg));
    // The environment block: the test's own variables, with those set for the process in
    // their place (names compared without regard to case, as Windows does).
    std::wstring strBlock;
    if (!m_pImpl->environment.empty()) {
        wchar_t* pszOwn = GetEnvironmentStringsW();
        for (const wchar_t* psz = pszOwn; psz && *psz; psz += wcslen(psz) + 1) {
            const std::wstring strVariable = psz;
            // The search starts at 1 because Windows keeps variables whose name itself begins with
            // an equals sign: "=C:=C:\dir" has the name "=C:".
            const std::wstring strName = strVariable.substr(0, strVariable.find(L'=', 1));
            bool bReplaced = false;
            for (const auto& variable : m_pImpl->environment)
                bReplaced = bReplaced || _wcsicmp(variable.first.c_str(), strName.c_str()) == 0;
            if (!bReplaced) strBlock += strVariable + L'\0';
        }
        if (pszOwn) FreeEnvironmentStringsW(pszOwn);
        for (const auto& variable : m_pImpl->environment)
            strBlock += variable.first + L"=" + variable.second + L'\0';
        // Each variable ends in a null and one more ends the block. With nothing set the block
        // stays empty, and the child gets the test's environment through NULL.
        strBlock += L'\0';
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hNull;
    startup.hStdOutput = hOutWrite;
    startup.hStdError = bMergeErrors ? hOutWrite : hErrWrite;
    // CreateProcessW may write into the command line, hence the pointer to the string's own
    // buffer.
    const BOOL bCreated = CreateProcessW(
        NULL, &strCommand[0], NULL, NULL, TRUE, strBlock.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
        strBlock.empty() ? NULL : &strBlock[0], NULL, &startup, &m_pImpl->info);
    // The test's copies of the write ends must go, or the readers would not see the end of the
    // output and the joins in Wait would hang.
    CloseHandle(hOutWrite);
    if (hErrWrite) CloseHandle(hErrWrite);
    if (hNull != INVALID_HANDLE_VALUE) CloseHandle(hNull);
    if (!bCreated) {
        CloseHandle(hOutRead);
        if (hErrRead) CloseHandle(hErrRead);
        return false;
    }
    Impl& impl = *m_pImpl;
    impl.bStarted = true;
    // Each pipe has its own thread, so a child that fills one is not held up while the other is
    // read.
    impl.outReader = std::thread([&impl, hOutRead] { impl.Read(hOutRead, impl.strOut); });
    if (hErrRead)
        impl.errReader = std::thread([&impl, hErrRead] { impl.Read(hErrRead, impl.strErr); });
    return true;
}

void CTestProcess::SetInput(const std::string& strPath) {
    m_pImpl->strInput = VeskUtf8ToWide(strPath);
}

void CTestProcess::SetEnvironment(const std::string& strName, const std::string& strValue) {
    m_pImpl->environment[VeskUtf8ToWide(strName)] = VeskUtf8ToWide(strValue);
}

unsigned long CTestProcess::Pid() const { return m_pImpl->info.dwProcessId; }

std::string CTestProcess::Output() {
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    return m_pImpl->strOut;
}

std::string CTestProcess::Errors() {
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    return m_pImpl->strErr;
}

bool CTestProcess::WaitForOutput(const std::string& strText, int nMillis) {
    std::unique_lock<std::mutex> guard(m_pImpl->lock);
    // Text that has already come returns at once. Errors wake the wait too, but only strOut is
    // searched, which holds them when they are merged.
    return m_pImpl->changed.wait_for(guard, std::chrono::milliseconds(nMillis), [&] {
        return m_pImpl->strOut.find(strText) != std::string::npos;
    });
}

int CTestProcess::Wait(int nMillis) {
    Impl& impl = *m_pImpl;
    if (!impl.bStarted) return -1;
    if (WaitForSingleObject(impl.info.hProcess, static_cast<DWORD>(nMillis)) != WAIT_OBJECT_0)
        return -1;
    // Joining after the exit makes Output and Errors complete when Wait returns. A second call
    // finds nothing to join and gives the same code.
    if (impl.outReader.joinable()) impl.outReader.join();
    if (impl.errReader.joinable()) impl.errReader.join();
    DWORD dwCode = 0;
    GetExitCodeProcess(impl.info.hProcess, &dwCode);
    return static_cast<int>(dwCode);
}

void CTestProcess::Pause() {
    // Suspensions are counted, so each Pause needs its own Resume.
    if (m_pImpl->bStarted) SuspendThread(m_pImpl->info.hThread);
}

void CTestProcess::Resume() {
    if (m_pImpl->bStarted) ResumeThread(m_pImpl->info.hThread);
}

void CTestProcess::Kill() {
    // A process that has already ended keeps its own exit code; one ended here gives 137 from
    // Wait. TerminateProcess does not wait for the end itself.
    if (m_pImpl->bStarted && WaitForSingleObject(m_pImpl->info.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(m_pImpl->info.hProcess, 137);
}
