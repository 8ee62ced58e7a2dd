// Test helpers natively: temporary directories, files, environment, the test string
// table, and capture of standard error (the debugger output).

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/VeskTest.h"

#include "platform/posix/PosixLock.h"

// Paths and texts come in as wide strings and pass through Narrow before they reach a system call;
// what is read back goes through TestWide. TestStartChild runs this same executable again with its
// arguments in VESK_TEST_CHILD, which TestChildArgs reads in the child, TestEndChild ends and
// TestWaitChild turns into an exit code. TestFileHold and TestReadFileWhenFree both take an
// exclusive flock, so each keeps the other out of a file. DebugOutputCapture points descriptor 2
// at a temporary file until it is destroyed.
const wchar_t TEST_PATH_SEPARATOR = L'/';

namespace {

std::string Narrow(const std::wstring& str) { return TestUtf8(str); }

const VESK_STRING_RESOURCE g_aTestStrings[] = {
    {IDS_TEST_PRESSURE, L"Pressure %d bar"},
    {IDS_TEST_PLAIN, L"Plain resource text"},
    {IDS_TEST_NAMED, L"Valve %s at %d%%"},
};

}  // namespace

std::wstring TestMakeTempDir() {
    const char* pszBase = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs this
    // writable copy.
    std::string templ = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/vesktest.XXXXXX";
    if (mkdtemp(&templ[0]) == NULL) return std::wstring();
    return TestWide(templ);
}

void TestRemoveTree(const std::wstring& strDir) {
    std::error_code ec;
    // Entries can only be removed from a directory its owner may write and search, so those rights
    // are put back first, on strDir itself only. Errors land in ec and are dropped.
    std::filesystem::permissions(Narrow(strDir), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(Narrow(strDir), ec);
}

std::string TestReadFile(const std::wstring& strPath) {
    std::ifstream in(Narrow(strPath), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool TestFileExists(const std::wstring& strPath) {
    struct stat st;
    return stat(Narrow(strPath).c_str(), &st) == 0;
}

bool TestWriteFile(const std::wstring& strPath, const std::string& bytes) {
    std::ofstream out(Narrow(strPath), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string TestReadFileWhenFree(const std::wstring& strPath) {
    // The lock of the library's opens keeps them out while the file is read, so the read sees
    // it between two of them, never in the middle of a trim.
    const int fd = open(Narrow(strPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string content;
    // Tried without waiting in the kernel, as the library tries, so that readers never
    // queue up in front of its opens.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) usleep(20);
    {
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof(buffer))) > 0)
            content.append(buffer, static_cast<size_t>(n));
    }
    // Closing the descriptor also gives up the flock, so the library's opens can go on.
    close(fd);
    return content;
}

bool TestLockIsFree(CRITICAL_SECTION* pLock) {
    bool bFree = false;
    std::thread other([&] {
        bFree = pthread_mutex_trylock(&pLock->mutex) == 0;
        if (bFree) pthread_mutex_unlock(&pLock->mutex);
    });
    other.join();
    return bFree;
}

const long TEST_ERROR_IO = EIO;
const long TEST_ERROR_DISK_FULL = ENOSPC;

TestFileHold::TestFileHold(const std::wstring& strPath)
    : m_hFile(open(Narrow(strPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    // This waits until any other holder lets go. If locking fails, the file is closed again and
    // IsHeld reports false.
    if (m_hFile >= 0 && flock(static_cast<int>(m_hFile), LOCK_EX) != 0) Release();
}

TestFileHold::~TestFileHold() { Release(); }

bool TestFileHold::IsHeld() const { return m_hFile >= 0; }

void TestFileHold::Release() {
    if (m_hFile >= 0) close(static_cast<int>(m_hFile));
    // The -1 makes a second call harmless, such as the destructor's after an explicit Release.
    m_hFile = -1;
}

extern char** environ;

intptr_t TestStartChild(const std::wstring& strArgs) {
    char szSelf[4096];
    // readlink adds no terminating zero, so one byte is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    if (n <= 0) return -1;
    szSelf[n] = 0;
    std::vector<std::string> env;
    // An inherited VESK_TEST_CHILD is left out, so that the child finds only the entry added
    // below; 16 is the length of the name with its equals sign.
    for (char** p = environ; *p != NULL; ++p)
        if (std::strncmp(*p, "VESK_TEST_CHILD=", 16) != 0) env.push_back(*p);
    env.push_back("VESK_TEST_CHILD=" + Narrow(strArgs));
    std::vector<char*> envp;
    // The pointers are taken once env is complete, since a later push_back could move the strings.
    for (std::string& str : env) envp.push_back(&str[0]);
    envp.push_back(NULL);
    char* argv[] = {szSelf, NULL};
    pid_t pid = -1;
    std::fflush(stdout);
    if (posix_spawn(&pid, szSelf, NULL, NULL, argv, envp.data()) != 0) return -1;
    return static_cast<intptr_t>(pid);
}

int TestWaitChild(intptr_t hChild) {
    int nStatus = 0;
    if (waitpid(static_cast<pid_t>(hChild), &nStatus, 0) != static_cast<pid_t>(hChild)) return -1;
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::wstring TestChildArgs() {
    const char* psz = getenv("VESK_TEST_CHILD");
    return psz ? TestWide(psz) : std::wstring();
}

void TestEndChild(int nCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no atexit handlers or static destructors and flushes no stdio buffers, hence the
    // two flushes before it.
    _exit(nCode);
}

void TestSetEnv(const wchar_t* pszName, const wchar_t* pszValue) {
    if (pszValue)
        setenv(Narrow(pszName).c_str(), Narrow(pszValue).c_str(), 1);
    else
        unsetenv(Narrow(pszName).c_str());
}

void TestRegisterStrings() {
    VeskRegisterStringTable(g_aTestStrings,
                            static_cast<int>(sizeof(g_aTestStrings) / sizeof(g_aTestStrings[0])));
}

long long TestLocalTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    struct tm local = {};
    local.tm_year = nYear - 1900;
    local.tm_mon = nMonth - 1;
    local.tm_mday = nDay;
    local.tm_hour = nHour;
    local.tm_min = nMinute;
    local.tm_sec = nSecond;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    return static_cast<long long>(mktime(&local));
}

void TestSetReadOnly(const std::wstring& strPath, bool bReadOnly) {
    chmod(Narrow(strPath).c_str(), bReadOnly ? 0444 : 0644);
}

struct DebugOutputCapture::Impl {
    int nSavedStderr = -1;
    std::string strFile;
};

DebugOutputCapture::DebugOutputCapture() : m_pImpl(new Impl) {
    char szTemplate[] = "/tmp/veskstderr.XXXXXX";
    const int fd = mkstemp(szTemplate);
    m_pImpl->strFile = szTemplate;
    fflush(stderr);
    m_pImpl->nSavedStderr = dup(STDERR_FILENO);
    // From here on descriptor 2 is the file, so fd itself is no longer needed.
    dup2(fd, STDERR_FILENO);
    close(fd);
}

DebugOutputCapture::~DebugOutputCapture() {
    fflush(stderr);
    dup2(m_pImpl->nSavedStderr, STDERR_FILENO);
    close(m_pImpl->nSavedStderr);
    unlink(m_pImpl->strFile.c_str());
    delete m_pImpl;
}

std::wstring DebugOutputCapture::Text() {
    fflush(stderr);
    // The file is opened anew by name, so the write position of descriptor 2 stays put and each
    // call returns everything since construction.
    return TestWide(TestReadFile(TestWide(m_pImpl->strFile)));
}
