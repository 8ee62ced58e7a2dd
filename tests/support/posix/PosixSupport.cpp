// Test helpers natively: temporary directories, files, environment, the test string
// table, and capture of standard error (the debugger output).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/VeskTest.h"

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
    std::string templ = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/vesktest.XXXXXX";
    if (mkdtemp(&templ[0]) == NULL) return std::wstring();
    return TestWide(templ);
}

void TestRemoveTree(const std::wstring& strDir) {
    std::error_code ec;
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
    return TestWide(TestReadFile(TestWide(m_pImpl->strFile)));
}
