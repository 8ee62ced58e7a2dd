// Test helpers on Windows: temporary directories, files, the environment as the C
// runtime keeps it, and the debugger output read back through the DBWIN_BUFFER protocol.
// The test string table is the executable's own (TestStrings.rc, compiled by windres).

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/WinApi.h"
#include "support/VeskTest.h"

const wchar_t TEST_PATH_SEPARATOR = L'\\';

namespace {

// Removes whatever is in strDir, then strDir itself; read-only entries included.
void RemoveTreeEntries(const std::wstring& strDir) {
    WIN32_FIND_DATAW data;
    const HANDLE hFind = FindFirstFileW((strDir + L"\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = strDir + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeEntries(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(hFind, &data));
        FindClose(hFind);
    }
    SetFileAttributesW(strDir.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(strDir.c_str());
}

}  // namespace

std::wstring TestMakeTempDir() {
    wchar_t szBase[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, szBase);
    if (n == 0 || n > MAX_PATH) return std::wstring();
    std::wstring base(szBase, n);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    static unsigned s_nCounter = 0;
    for (int nTry = 0; nTry < 1000; ++nTry) {
        const std::wstring dir = base + L"\\vesktest-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(GetTickCount()) + L"-" +
                                 std::to_wstring(++s_nCounter);
        if (CreateDirectoryW(dir.c_str(), NULL)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
    }
    return std::wstring();
}

void TestRemoveTree(const std::wstring& strDir) {
    if (!strDir.empty()) RemoveTreeEntries(strDir);
}

std::string TestReadFile(const std::wstring& strPath) {
    FILE* pFile = _wfopen(strPath.c_str(), L"rb");
    if (pFile == NULL) return std::string();
    std::string content;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pFile)) > 0) content.append(buffer, n);
    fclose(pFile);
    return content;
}

std::string TestReadFileWhenFree(const std::wstring& strPath) {
    for (;;) {
        const HANDLE hFile =
            CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_SHARING_VIOLATION) {
                Sleep(0);
                continue;
            }
            return std::string();
        }
        std::string content;
        char buffer[65536];
        DWORD dwRead = 0;
        while (ReadFile(hFile, buffer, sizeof(buffer), &dwRead, NULL) && dwRead > 0)
            content.append(buffer, dwRead);
        CloseHandle(hFile);
        return content;
    }
}

bool TestLockIsFree(CRITICAL_SECTION* pLock) {
    bool bFree = false;
    std::thread other([&] {
        bFree = TryEnterCriticalSection(pLock) != FALSE;
        if (bFree) LeaveCriticalSection(pLock);
    });
    other.join();
    return bFree;
}

const long TEST_ERROR_IO = ERROR_IO_DEVICE;
const long TEST_ERROR_DISK_FULL = ERROR_DISK_FULL;

TestFileHold::TestFileHold(const std::wstring& strPath)
    : m_hFile(reinterpret_cast<intptr_t>(CreateFileW(strPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                     0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                     NULL))) {}

TestFileHold::~TestFileHold() { Release(); }

bool TestFileHold::IsHeld() const {
    return reinterpret_cast<HANDLE>(m_hFile) != INVALID_HANDLE_VALUE;
}

void TestFileHold::Release() {
    if (IsHeld()) CloseHandle(reinterpret_cast<HANDLE>(m_hFile));
    m_hFile = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

intptr_t TestStartChild(const std::wstring& strArgs) {
    wchar_t szSelf[MAX_PATH];
    GetModuleFileNameW(NULL, szSelf, MAX_PATH);
    SetEnvironmentVariableW(L"VESK_TEST_CHILD", strArgs.c_str());
    std::wstring strCommand = L"\"" + std::wstring(szSelf) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const BOOL bStarted = CreateProcessW(szSelf, &strCommand[0], NULL, NULL, FALSE, 0, NULL, NULL,
                                         &startup, &process);
    SetEnvironmentVariableW(L"VESK_TEST_CHILD", NULL);
    if (!bStarted) return -1;
    CloseHandle(process.hThread);
    return reinterpret_cast<intptr_t>(process.hProcess);
}

int TestWaitChild(intptr_t hChild) {
    const HANDLE hProcess = reinterpret_cast<HANDLE>(hChild);
    WaitForSingleObject(hProcess, INFINITE);
    DWORD dwCode = 1;
    GetExitCodeProcess(hProcess, &dwCode);
    CloseHandle(hProcess);
    return static_cast<int>(dwCode);
}

std::wstring TestChildArgs() {
    wchar_t szArgs[1024];
    const DWORD n = GetEnvironmentVariableW(L"VESK_TEST_CHILD", szArgs, 1024);
    return n > 0 && n < 1024 ? std::wstring(szArgs, n) : std::wstring();
}

void TestEndChild(int nCode) {
    fflush(stdout);
    fflush(stderr);
    ExitProcess(static_cast<UINT>(nCode));
}

bool TestFileExists(const std::wstring& strPath) {
    return GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TestWriteFile(const std::wstring& strPath, const std::string& bytes) {
    FILE* pFile = _wfopen(strPath.c_str(), L"wb");
    if (pFile == NULL) return false;
    const bool bWritten = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return fclose(pFile) == 0 && bWritten;
}

void TestSetEnv(const wchar_t* pszName, const wchar_t* pszValue) {
    // The library reads the environment through the C runtime's _wgetenv, so the
    // runtime's copy is the one to change (it passes the change on to the process
    // environment too). "NAME=" removes the variable.
    const std::wstring entry = std::wstring(pszName) + L"=" + (pszValue ? pszValue : L"");
    _wputenv(entry.c_str());
}

void TestRegisterStrings() {
    // Nothing to do: the strings are the executable's own resources.
}

long long TestLocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    if (nYear < 1601 || nYear > 30827 || nMonth < 1 || nMonth > 12) return -1;
    // 100-nanosecond intervals between 1601-01-01 and 1970-01-01 (UTC), and in one second.
    const long long FILETIME_UNIX_EPOCH = 116444736000000000LL;
    const long long FILETIME_PER_SECOND = 10000000LL;
    SYSTEMTIME local = {};
    local.wYear = static_cast<WORD>(nYear);
    local.wMonth = static_cast<WORD>(nMonth);
    local.wDay = static_cast<WORD>(nDay);
    local.wHour = static_cast<WORD>(nHour);
    local.wMinute = static_cast<WORD>(nMinute);
    local.wSecond = static_cast<WORD>(nSecond);
    SYSTEMTIME utc;
    FILETIME ft;
    if (!TzSpecificLocalTimeToSystemTime(NULL, &local, &utc) || !SystemTimeToFileTime(&utc, &ft))
        return -1;
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    return (static_cast<long long>(ticks.QuadPart) - FILETIME_UNIX_EPOCH) / FILETIME_PER_SECOND;
}

void TestSetReadOnly(const std::wstring& strPath, bool bReadOnly) {
    SetFileAttributesW(strPath.c_str(),
                       bReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

// The debugger output protocol: a monitor creates the events DBWIN_BUFFER_READY and
// DBWIN_DATA_READY and the 4096-byte mapping DBWIN_BUFFER. OutputDebugString then waits
// for BUFFER_READY, writes the process id and the text (narrow, in the ANSI code page)
// into the mapping and sets DATA_READY. There is one monitor per session, and the test
// programs of a parallel run share one wine session: a named mutex lets one capture at a
// time be the monitor. Output of other processes is read and dropped by process id.
struct DebugOutputCapture::Impl {
    HANDLE hOwner = NULL;
    HANDLE hBufferReady = NULL;
    HANDLE hDataReady = NULL;
    HANDLE hMapping = NULL;
    HANDLE hStop = NULL;
    const unsigned char* pView = NULL;
    std::thread reader;

    std::mutex lock;
    std::condition_variable changed;
    std::string strText;  // ANSI code page
    unsigned nMarksSent = 0;
    unsigned nMarksSeen = 0;

    static constexpr char MARK[] = "\x01vesk-capture-mark ";

    void Read() {
        const DWORD dwSelf = GetCurrentProcessId();
        bool bStopping = false;
        for (;;) {
            SetEvent(hBufferReady);
            if (!bStopping) {
                const HANDLE ahWait[2] = {hDataReady, hStop};
                const DWORD dwWait = WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
                if (dwWait == WAIT_OBJECT_0 + 1) {
                    bStopping = true;
                    continue;
                }
                if (dwWait != WAIT_OBJECT_0) return;
            } else {
                // Writers of other processes that found the buffer while this monitor was
                // up wait for it (each for up to 10 s, in turn, holding the system's
                // DBWinMutex): serve them until the queue has been quiet for a while.
                if (WaitForSingleObject(hDataReady, 200) != WAIT_OBJECT_0) return;
            }
            DWORD dwPid;
            memcpy(&dwPid, pView, sizeof(dwPid));
            if (dwPid != dwSelf) continue;
            const char* pszText = reinterpret_cast<const char*>(pView + sizeof(DWORD));
            size_t nLength = 0;
            while (nLength < 4096 - sizeof(DWORD) && pszText[nLength]) ++nLength;
            const std::string text(pszText, nLength);
            std::lock_guard<std::mutex> guard(lock);
            if (text.compare(0, sizeof(MARK) - 1, MARK) == 0)
                ++nMarksSeen;
            else
                strText += text;
            changed.notify_all();
        }
    }
};

constexpr char DebugOutputCapture::Impl::MARK[];

namespace {

std::atomic<int> g_nCaptures{0};  // live DebugOutputCapture objects of this process

}  // namespace

DebugOutputCapture::DebugOutputCapture() : m_pImpl(new Impl) {
    Impl& impl = *m_pImpl;
    // One monitor per process as well: a second one would take lines from the first.
    if (g_nCaptures.fetch_add(1) != 0)
        ADD_FAILURE() << "only one DebugOutputCapture may live at a time in a process";
    impl.hOwner = CreateMutexW(NULL, FALSE, L"VeskTestDebugOutputCapture");
    if (impl.hOwner) WaitForSingleObject(impl.hOwner, INFINITE);  // abandoned counts as ours
    impl.hBufferReady = CreateEventW(NULL, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    impl.hDataReady = CreateEventW(NULL, FALSE, FALSE, L"DBWIN_DATA_READY");
    impl.hMapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER");
    if (impl.hMapping)
        impl.pView = static_cast<const unsigned char*>(
            MapViewOfFile(impl.hMapping, FILE_MAP_READ, 0, 0, 4096));
    impl.hStop = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (impl.hBufferReady && impl.hDataReady && impl.pView && impl.hStop)
        impl.reader = std::thread([&impl] { impl.Read(); });
    else
        ADD_FAILURE() << "cannot set up the DBWIN_BUFFER monitor: error " << GetLastError();
}

DebugOutputCapture::~DebugOutputCapture() {
    Impl& impl = *m_pImpl;
    if (impl.reader.joinable()) {
        SetEvent(impl.hStop);
        impl.reader.join();
    }
    if (impl.pView) UnmapViewOfFile(impl.pView);
    for (HANDLE h : {impl.hMapping, impl.hDataReady, impl.hBufferReady, impl.hStop})
        if (h) CloseHandle(h);
    if (impl.hOwner) {
        ReleaseMutex(impl.hOwner);
        CloseHandle(impl.hOwner);
    }
    delete m_pImpl;
    g_nCaptures.fetch_sub(1);
}

std::wstring DebugOutputCapture::Text() {
    Impl& impl = *m_pImpl;
    std::string text;
    {
        std::unique_lock<std::mutex> guard(impl.lock);
        if (impl.reader.joinable()) {
            // OutputDebugString returns once its text is in the buffer, before the reader
            // has taken it. A mark sent now arrives after everything sent before it, so
            // when the reader has seen it nothing is pending any more.
            const unsigned nMark = ++impl.nMarksSent;
            guard.unlock();
            OutputDebugStringA((std::string(Impl::MARK) + std::to_string(nMark)).c_str());
            guard.lock();
            if (!impl.changed.wait_for(guard, std::chrono::seconds(30),
                                       [&] { return impl.nMarksSeen >= nMark; }))
                ADD_FAILURE() << "the debugger output was not drained";
        }
        text = impl.strText;
    }
    if (text.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), NULL, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}
