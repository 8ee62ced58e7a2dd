// A host that loads the library at run time, as a host that does not link it would:
// dlopen, dlsym by plain names, dlclose. This program uses nothing of the library by name
// and is linked with --as-needed (tests/checks/vesklibinit_host.cmake), so the library
// is in the process only while a test holds it, and each dlopen runs its load and each
// dlclose its unload.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "VeskModule.h"
#include "module/VeskLibResource.h"

#ifndef VESK_LIBRARY_PATH
#error "VESK_LIBRARY_PATH names the library to load"
#endif

namespace {

typedef int (*VESK_LIB_INIT)();
typedef int (*VESK_REGISTRATIONS)();
typedef int (*VESK_LOG_LINE)(const wchar_t*, const wchar_t*, wchar_t*, int);
typedef int (*VESK_LOAD_STRING)(UINT, wchar_t*, int);
typedef const AFX_EXTENSION_MODULE* (*VESK_EXTENSION_MODULE)();

// The library loaded by dlopen, with the functions a host looks up by name.
struct LoadedLibrary {
    void* hLibrary = NULL;
    VESK_LIB_INIT pfnInit = NULL;
    VESK_REGISTRATIONS pfnRegistrations = NULL;
    VESK_LOG_LINE pfnLogLine = NULL;
    VESK_LOAD_STRING pfnLoadString = NULL;
    VESK_EXTENSION_MODULE pfnExtensionModule = NULL;

    template <typename T>
    void Find(T& pfn, const char* pszName) {
        void* pAddress = dlsym(hLibrary, pszName);
        static_assert(sizeof(pfn) == sizeof(pAddress), "an export is one address");
        memcpy(&pfn, &pAddress, sizeof(pfn));
    }
    bool Load() {
        hLibrary = dlopen(VESK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (hLibrary == NULL) return false;
        Find(pfnInit, "VeskLibInit");
        Find(pfnRegistrations, "VeskTestModuleRegistrations");
        Find(pfnLogLine, "VeskTestLogLine");
        Find(pfnLoadString, "VeskTestLoadString");
        Find(pfnExtensionModule, "VeskTestExtensionModule");
        return pfnInit && pfnRegistrations && pfnLogLine && pfnLoadString && pfnExtensionModule;
    }
    bool Unload() {
        const bool bClosed = dlclose(hLibrary) == 0;
        hLibrary = NULL;
        return bClosed;
    }
    std::wstring Log(const std::wstring& strLogFile, const wchar_t* pszText) {
        wchar_t szLine[512];
        const int n =
            pfnLogLine(strLogFile.empty() ? NULL : strLogFile.c_str(), pszText, szLine, 512);
        return n > 0 ? std::wstring(szLine) : std::wstring();
    }
    // The text of string resource nID, or "(none)".
    std::wstring String(UINT nID) {
        wchar_t szText[256];
        return pfnLoadString(nID, szText, 256) >= 0 ? std::wstring(szText) : L"(none)";
    }
};

bool LibraryInProcess() {
    void* h = dlopen(VESK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (h == NULL) return false;
    dlclose(h);
    return true;
}

std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Narrow(const std::wstring& str) {
    std::string out;
    for (wchar_t ch : str) out += static_cast<char>(ch);  // the tests' texts are ASCII
    return out;
}

std::wstring Wide(const std::string& str) { return std::wstring(str.begin(), str.end()); }

class ModuleDlopenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szDir[] = "/tmp/veskdlopen.XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strDir = szDir;
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_strDir.empty()) std::filesystem::remove_all(m_strDir, ec);
    }
    // The names of the files in the test's directory.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_strDir))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::string m_strDir;
};

}  // namespace

TEST_F(ModuleDlopenTest, ProgramDoesNotHoldTheLibrary) { EXPECT_FALSE(LibraryInProcess()); }

TEST_F(ModuleDlopenTest, HostFindsVeskLibInitRegistersTwiceLogsAndUnloads) {
    const std::string strLog = m_strDir + "/host.log";
    for (int nRound = 0; nRound < 2; ++nRound) {  // a second load starts afresh
        LoadedLibrary library;
        ASSERT_TRUE(library.Load()) << dlerror();
        const AFX_EXTENSION_MODULE* pModule = library.pfnExtensionModule();
        EXPECT_TRUE(pModule->bInitialized) << nRound;
        Dl_info info;
        ASSERT_NE(dladdr(pModule, &info), 0);  // the record lies inside the library
        EXPECT_EQ(static_cast<void*>(pModule->hModule), info.dli_fbase) << nRound;

        EXPECT_EQ(library.pfnRegistrations(), 0) << nRound;
        EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), L"(none)") << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        EXPECT_EQ(library.pfnRegistrations(), 2) << nRound;
        EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), Wide(VESKLIB_TEXT_LIBRARY)) << nRound;

        const std::wstring strLine = library.Log(Wide(strLog), L"through dlopen");
        EXPECT_NE(strLine.find(L"\tINFO\t[Host] through dlopen\r\n"), std::wstring::npos);
        EXPECT_EQ(ReadFile(strLog).substr(ReadFile(strLog).size() - strLine.size()),
                  Narrow(strLine));

        EXPECT_TRUE(library.Unload());
        EXPECT_FALSE(LibraryInProcess()) << nRound;
    }
}

TEST_F(ModuleDlopenTest, LoadingAndUnloadingWithoutVeskLibInitLeavesLoggingWorking) {
    const std::string strLog = m_strDir + "/plain.log";
    {
        LoadedLibrary library;
        ASSERT_TRUE(library.Load()) << dlerror();
        EXPECT_TRUE(library.Unload());
    }
    LoadedLibrary library;
    ASSERT_TRUE(library.Load()) << dlerror();
    const std::wstring strLine = library.Log(Wide(strLog), L"no registration");
    EXPECT_NE(strLine.find(L"\tINFO\t[Host] no registration\r\n"), std::wstring::npos);
    EXPECT_EQ(ReadFile(strLog), Narrow(strLine));
    EXPECT_EQ(library.pfnRegistrations(), 0);
    EXPECT_TRUE(library.Unload());
}

// A host whose own exit code runs after the library's statics have been destroyed (here
// an exit handler registered before the library was loaded) still logs without a crash:
// it gets its line back and nothing is written.
TEST_F(ModuleDlopenTest, LoggingAfterTheLibraryStaticsAreGoneGoesNowhere) {
    const std::string strLog = m_strDir + "/early.log";
    const std::string strLate = m_strDir + "/late.txt";
    fflush(NULL);
    const pid_t pid = fork();
    if (pid == 0) {
        static LoadedLibrary s_library;
        static std::string s_strLate;
        s_strLate = strLate;
        atexit([] {
            // The library's statics are gone by now; the library itself is still mapped.
            const std::wstring strLine = s_library.Log(std::wstring(), L"after the statics");
            std::ofstream out(s_strLate, std::ios::binary);
            out << Narrow(strLine);
        });
        setenv("Temp", m_strDir.c_str(), 1);
        if (!s_library.Load()) _exit(3);
        if (s_library.Log(Wide(strLog), L"before exit").empty()) _exit(4);
        exit(0);  // the library is not unloaded: its statics go at exit
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(ReadFile(strLate).find("\tINFO\t[Host] after the statics\r\n"), std::string::npos);
    const std::string strEarly = ReadFile(strLog);
    EXPECT_NE(strEarly.find("before exit"), std::string::npos);
    EXPECT_EQ(strEarly.find("after the statics"), std::string::npos);
    // Nor was a default log file made for the late line.
    EXPECT_EQ(Files(), (std::set<std::string>{"early.log", "late.txt"}));
}
