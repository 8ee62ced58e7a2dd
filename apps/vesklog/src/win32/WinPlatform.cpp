// The reader's system services on Windows: the console (wide text through WriteConsoleW),
// change notifications of directories, process handles, console control events, and the
// debugger output's shared buffer.

#include "platform/win32/WinApi.h"
// <shellapi.h> (CommandLineToArgvW) needs <windows.h> before it.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Platform.h"
#include "TextDecoder.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Gives the reader its console output, arguments, input streams, waits and debugger output through
// Win32 calls. Text is UTF-8 inside the program and is converted to or from UTF-16 at the system
// calls that take wide text. The console handler, CInputStream and CChangeWaiter share
// g_bInterrupted and g_hInterrupt: the flag stops new reads and waits, the event ends a change
// wait already under way. VeskCatchInterrupts has to run before waits can be cut short in this
// way.
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

class CHandleSink : public CTextSink {
public:
    explicit CHandleSink(DWORD dwWhich) : m_hOut(GetStdHandle(dwWhich)), m_bConsole(false) {
        DWORD dwMode = 0;
        // GetConsoleMode succeeds only on a console handle, so a redirected file or pipe leaves
        // m_bConsole false and gets its bytes unconverted through WriteFile.
        m_bConsole = m_hOut != NULL && m_hOut != INVALID_HANDLE_VALUE &&
                     GetConsoleMode(m_hOut, &dwMode) != 0;
    }
    ~CHandleSink() override { Flush(); }

    void Write(const std::string& strText) override { Append(strText.data(), strText.size()); }
    void Append(const char* p, size_t n) override {
        m_buffer.append(p, n);
        if (m_buffer.size() >= 64 * 1024) Flush();
    }
    void Flush() override {
        if (m_buffer.empty() || m_hOut == NULL || m_hOut == INVALID_HANDLE_VALUE) {
            m_buffer.clear();
            return;
        }
        if (m_bConsole) {
            const std::wstring wide = VeskUtf8ToWide(m_buffer);
            size_t nDone = 0;
            while (nDone < wide.size()) {
                const size_t nLeft = wide.size() - nDone;
                DWORD dwWritten = 0;
                const DWORD dwPart = nLeft > 8192 ? 8192 : static_cast<DWORD>(nLeft);
                if (!WriteConsoleW(m_hOut, wide.data() + nDone, dwPart, &dwWritten, NULL) ||
                    dwWritten == 0)
                    break;
                nDone += dwWritten;
            }
        } else {
            size_t nDone = 0;
            while (nDone < m_buffer.size()) {
                DWORD dwWritten = 0;
                if (!WriteFile(m_hOut, m_buffer.data() + nDone,
                               static_cast<DWORD>(m_buffer.size() - nDone), &dwWritten, NULL) ||
                    dwWritten == 0)
                    break;
                nDone += dwWritten;
            }
        }
        m_buffer.clear();
    }
    bool IsTerminal() const override { return m_bConsole; }
    bool EnableColor() override {
        if (!m_bConsole) return true;  // colour asked for on a pipe: the sequences go as text
        DWORD dwMode = 0;
        return GetConsoleMode(m_hOut, &dwMode) &&
               SetConsoleMode(m_hOut, dwMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }

private:
    HANDLE m_hOut;
    bool m_bConsole;
    std::string m_buffer;
};

// Atomic because Windows calls the control handler on a thread of its own.
std::atomic<bool> g_bInterrupted{false};
HANDLE g_hInterrupt = NULL;  // set when an interrupt comes, so that waits end at once

BOOL WINAPI OnConsoleControl(DWORD dwType) {
    if (dwType == CTRL_C_EVENT || dwType == CTRL_BREAK_EVENT) {
        // The flag is set before the event, so a thread woken by the event already finds it true.
        g_bInterrupted = true;
        if (g_hInterrupt) SetEvent(g_hInterrupt);
        // TRUE keeps the default handler from ending the process, which leaves the program to
        // finish by itself; other control events go on to the next handler.
        return TRUE;
    }
    return FALSE;
}

}  // namespace

std::unique_ptr<CTextSink> VeskStandardSink(bool bError) {
    return std::unique_ptr<CTextSink>(
        new CHandleSink(bError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
}

// Parses the wide command line again because argv holds only what the ANSI code page can express.
// The program name is left out, and argv serves as the fallback if parsing fails.
std::vector<std::string> VeskArguments(int argc, char** argv) {
    int nArgs = 0;
    wchar_t** ppszArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    if (ppszArgs == NULL) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < nArgs; ++i)
        args.push_back(VeskWideToUtf8(ppszArgs[i], wcslen(ppszArgs[i])));
    // The array and its strings are one block, freed by this single call.
    LocalFree(ppszArgs);
    return args;
}

CInputStream::CInputStream() : m_hStream(-1), m_bOwned(false) {}

CInputStream::~CInputStream() {
    if (m_bOwned && m_hStream != -1) CloseHandle(reinterpret_cast<HANDLE>(m_hStream));
}

void CInputStream::OpenStandardInput() {
    m_hStream = reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
    m_bOwned = false;
}

// Keeps only pipes and character devices as streams. For a disk file, an unknown type or a failed
// open it returns STREAM_FILE and holds no handle.
int CInputStream::Open(const std::string& strPath, std::string&) {
    const std::wstring strWide = VeskUtf8ToWide(strPath);
    const HANDLE h = CreateFileW(strWide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    // What cannot be opened here (missing, held by a writer) is left to the file reader,
    // which tells the one from the other.
    if (h == INVALID_HANDLE_VALUE) return STREAM_FILE;
    const DWORD dwType = GetFileType(h);
    if (dwType == FILE_TYPE_DISK || dwType == FILE_TYPE_UNKNOWN) {
        CloseHandle(h);
        return STREAM_FILE;
    }
    m_hStream = reinterpret_cast<intptr_t>(h);
    // A handle opened here is closed by the destructor; the standard input handle belongs to the
    // process and is left open.
    m_bOwned = true;
    return STREAM_OPEN;
}

// Blocks until some bytes come. False means end, error or interrupt alike, and leaves bytes and
// bDrained unchanged.
bool CInputStream::Read(std::string& bytes, bool& bDrained) {
    const HANDLE h = reinterpret_cast<HANDLE>(m_hStream);
    char buffer[65536];
    DWORD dwRead = 0;
    // A pipe whose writer has closed it ends with ERROR_BROKEN_PIPE.
    if (g_bInterrupted || !ReadFile(h, buffer, sizeof(buffer), &dwRead, NULL) || dwRead == 0)
        return false;
    bytes.assign(buffer, dwRead);
    DWORD dwWaiting = 0;
    // Tells whether the next Read might have to wait. If 100000 bytes lie in a pipe and this read
    // takes 65536, 34464 remain and bDrained is false. What is no pipe, or cannot be peeked at,
    // counts as drained.
    bDrained = GetFileType(h) != FILE_TYPE_PIPE ||
               !PeekNamedPipe(h, NULL, 0, NULL, &dwWaiting, NULL) || dwWaiting == 0;
    return true;
}

struct CChangeWaiter::Impl {
    std::vector<std::wstring> directories;
    std::vector<HANDLE> handles;

    // A notification for each directory (as many as one wait takes) of new and removed
    // names, sizes and writes.
    void Open() {
        for (const std::wstring& strDir : directories) {
            if (handles.size() >= MAXIMUM_WAIT_OBJECTS - 1) break;
            const HANDLE h = FindFirstChangeNotificationW(strDir.c_str(), FALSE,
                                                          FILE_NOTIFY_CHANGE_FILE_NAME |
                                                              FILE_NOTIFY_CHANGE_SIZE |
                                                              FILE_NOTIFY_CHANGE_LAST_WRITE);
            if (h != INVALID_HANDLE_VALUE) handles.push_back(h);
        }
    }
    void Close() {
        for (HANDLE h : handles) FindCloseChangeNotification(h);
        handles.clear();
    }
};

CChangeWaiter::CChangeWaiter() : m_pImpl(new Impl) {}

CChangeWaiter::~CChangeWaiter() {
    m_pImpl->Close();
    delete m_pImpl;
}

void CChangeWaiter::Watch(const std::string& strPath) {
    const std::wstring strWide = VeskUtf8ToWide(strPath);
    const size_t nSlash = strWide.find_last_of(L"\\/");
    std::wstring strDir = nSlash == std::wstring::npos ? L"." : strWide.substr(0, nSlash + 1);
    std::vector<std::wstring>& directories = m_pImpl->directories;
    if (std::find(directories.begin(), directories.end(), strDir) != directories.end()) return;
    directories.push_back(strDir);
    m_pImpl->Close();
    m_pImpl->Open();
}

bool CChangeWaiter::Wait(int nMillis) {
    if (g_bInterrupted) return false;
    std::vector<HANDLE> handles = m_pImpl->handles;
    if (g_hInterrupt) handles.push_back(g_hInterrupt);
    if (handles.empty()) {
        Sleep(static_cast<DWORD>(nMillis));
        return false;
    }
    const DWORD dwWait = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                                FALSE, static_cast<DWORD>(nMillis));
    if (dwWait < WAIT_OBJECT_0 || dwWait >= WAIT_OBJECT_0 + m_pImpl->handles.size()) return false;
    // Asks for the next change; one made since this one was signalled is kept and signals
    // the handle again at once.
    FindNextChangeNotification(m_pImpl->handles[dwWait - WAIT_OBJECT_0]);
    return true;
}

bool CChangeWaiter::Pause(int nMillis) {
    if (g_bInterrupted) return false;
    // The notifications stay: a change made meanwhile signals one at once on the next wait,
    // so that the pause costs no look of its own.
    if (g_hInterrupt)
        WaitForSingleObject(g_hInterrupt, static_cast<DWORD>(nMillis));
    else
        Sleep(static_cast<DWORD>(nMillis));
    return false;
}

CProcessWatch::CProcessWatch() : m_nPid(0), m_hProcess(nullptr) {}

CProcessWatch::~CProcessWatch() {
    if (m_hProcess) CloseHandle(static_cast<HANDLE>(m_hProcess));
}

bool CProcessWatch::Open(unsigned long nPid) {
    m_nPid = nPid;
    // SYNCHRONIZE is the one right a wait needs. The open handle also keeps Windows from giving
    // the process id to another process.
    m_hProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(nPid));
    return m_hProcess != nullptr && Alive();
}

// A process handle becomes signalled when the process ends, so a wait of zero milliseconds that
// times out means it still runs.
bool CProcessWatch::Alive() {
    return m_hProcess != nullptr &&
           WaitForSingleObject(static_cast<HANDLE>(m_hProcess), 0) == WAIT_TIMEOUT;
}

void VeskCatchInterrupts() {
    // The event exists before the handler is registered, and it is manual-reset: once set, it ends
    // later waits too.
    if (g_hInterrupt == NULL) g_hInterrupt = CreateEventW(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool VeskInterrupted() { return g_bInterrupted; }

// The debugger output protocol: the viewer owns the events DBWIN_BUFFER_READY and
// DBWIN_DATA_READY and the 4096-byte mapping DBWIN_BUFFER. A process that sends waits for
// BUFFER_READY, writes its process id and the text (zero-terminated, in the ANSI code page)
// into the mapping and sets DATA_READY; the viewer reads them and sets BUFFER_READY again.
// Objects that exist already belong to another viewer.
struct CDebugOutputMonitor::Impl {
    HANDLE hBufferReady = NULL;
    HANDLE hDataReady = NULL;
    HANDLE hMapping = NULL;
    const unsigned char* pView = NULL;

    // Resets each member to NULL, so it can run after a partly failed Open, between tries and
    // again in the destructor.
    void Close() {
        if (pView) UnmapViewOfFile(pView);
        pView = NULL;
        for (HANDLE* ph : {&hMapping, &hDataReady, &hBufferReady}) {
            if (*ph) CloseHandle(*ph);
            *ph = NULL;
        }
    }
};

CDebugOutputMonitor::CDebugOutputMonitor() : m_pImpl(new Impl) {}

CDebugOutputMonitor::~CDebugOutputMonitor() {
    m_pImpl->Close();
    delete m_pImpl;
}

// Succeeds only if all three objects are new. With four tries and 100 ms between them, a buffer in
// use is reported after about 300 ms.
bool CDebugOutputMonitor::Open(std::string& strError) {
    Impl& impl = *m_pImpl;
    // A sender that has just found the buffer of a viewer that went away holds its objects
    // for a moment: objects that exist are looked at again a few times before giving up.
    for (int nTry = 0; nTry < 4; ++nTry) {
        if (nTry > 0) Sleep(100);
        bool bTaken = false;
        impl.hBufferReady = CreateEventW(NULL, FALSE, FALSE, L"DBWIN_BUFFER_READY");
        // Creating an object that exists still returns a valid handle; only the last error tells.
        // It has to be read before the next call overwrites it.
        bTaken = bTaken || (impl.hBufferReady && GetLastError() == ERROR_ALREADY_EXISTS);
        impl.hDataReady = CreateEventW(NULL, FALSE, FALSE, L"DBWIN_DATA_READY");
        bTaken = bTaken || (impl.hDataReady && GetLastError() == ERROR_ALREADY_EXISTS);
        impl.hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096,
                                           L"DBWIN_BUFFER");
        bTaken = bTaken || (impl.hMapping && GetLastError() == ERROR_ALREADY_EXISTS);
        if (!impl.hBufferReady || !impl.hDataReady || !impl.hMapping) {
            strError = "cannot set up the debugger output buffer (error " +
                       std::to_string(GetLastError()) + ")";
            impl.Close();
            return false;
        }
        if (!bTaken) {
            impl.pView = static_cast<const unsigned char*>(
                MapViewOfFile(impl.hMapping, FILE_MAP_READ, 0, 0, 4096));
            if (impl.pView == NULL) {
                strError = "cannot map the debugger output buffer (error " +
                           std::to_string(GetLastError()) + ")";
                impl.Close();
                return false;
            }
            // Lets the first sender write; until this is set, senders wait.
            SetEvent(impl.hBufferReady);
            return true;
        }
        // Gives up the handles before the next try, as they would themselves keep the old objects
        // alive and make each try find them taken.
        impl.Close();
    }
    strError =
        "another debugger output viewer is running (it holds the DBWIN_BUFFER); close it and "
        "try again";
    return false;
}

// Needs a successful Open, as it reads through pView. False means no text came within nMillis; an
// interrupt does not shorten this wait.
bool CDebugOutputMonitor::Next(int nMillis, unsigned long& nPid, std::string& text) {
    Impl& impl = *m_pImpl;
    if (WaitForSingleObject(impl.hDataReady, static_cast<DWORD>(nMillis)) != WAIT_OBJECT_0)
        return false;
    DWORD dwPid = 0;
    memcpy(&dwPid, impl.pView, sizeof(dwPid));
    const char* pszText = reinterpret_cast<const char*>(impl.pView + sizeof(DWORD));
    size_t nLength = 0;
    while (nLength < 4096 - sizeof(DWORD) && pszText[nLength]) ++nLength;
    // Copied before BUFFER_READY is set, because the next sender may then overwrite the mapping.
    // The length stops at 4092 bytes (4096 less the process id) if no zero comes first, and the
    // bytes stay in the sender's code page.
    text.assign(pszText, nLength);
    nPid = dwPid;
    SetEvent(impl.hBufferReady);
    return true;
}
