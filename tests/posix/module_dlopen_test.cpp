// A host that loads the shipped library at run time, as a host that does not link it
// would: dlopen, dlsym of VeskLibInit by its plain name, dlclose. Beside it the host loads
// a module of its own that is linked with the library (support/hostmodule) and uses the
// library's classes; its plain-named functions log, read strings and count the
// library's registrations. This program links neither, so the library is in the process
// only while a test holds it: the first dlopen runs its load and the last dlclose its
// unload.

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
#include "support/hostmodule/HostModule.h"

#if !defined(VESK_LIBRARY_PATH) || !defined(VESK_HOST_MODULE_PATH)
#error "VESK_LIBRARY_PATH and VESK_HOST_MODULE_PATH name the library and the host's module"
#endif

namespace {

typedef int (*VESK_LIB_INIT)();

// The address dlsym gives for pszName in hLibrary, as a T (null when it is not exported).
template <typename T>
T Find(void* hLibrary, const char* pszName) {
    void* pAddress = dlsym(hLibrary, pszName);
    T pfn;
    static_assert(sizeof(pfn) == sizeof(pAddress), "an export is one address");
    memcpy(&pfn, &pAddress, sizeof(pfn));
    return pfn;
}

// The library loaded by dlopen with VeskLibInit looked up by name, and the host's module
// that uses it.
struct LoadedLibrary {
    void* hLibrary = NULL;
    void* hHostModule = NULL;
    HINSTANCE hInstance = NULL;  // the library's module handle: its base address
    VESK_LIB_INIT pfnInit = NULL;
    HOST_MODULE_REGISTRATIONS pfnRegistrations = NULL;
    HOST_MODULE_LOG_LINE pfnLogLine = NULL;
    HOST_MODULE_LOAD_STRING pfnLoadString = NULL;

    bool Load() {
        hLibrary = dlopen(VESK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (hLibrary == NULL) return false;
        pfnInit = Find<VESK_LIB_INIT>(hLibrary, "VeskLibInit");
        Dl_info info;
        if (pfnInit == NULL || dladdr(dlsym(hLibrary, "VeskLibInit"), &info) == 0) return false;
        hInstance = static_cast<HINSTANCE>(info.dli_fbase);
        hHostModule = dlopen(VESK_HOST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (hHostModule == NULL) return false;
        pfnRegistrations = Find<HOST_MODULE_REGISTRATIONS>(hHostModule, "HostModuleRegistrations");
        pfnLogLine = Find<HOST_MODULE_LOG_LINE>(hHostModule, "HostModuleLogLine");
        pfnLoadString = Find<HOST_MODULE_LOAD_STRING>(hHostModule, "HostModuleLoadString");
        return pfnRegistrations && pfnLogLine && pfnLoadString;
    }
    // Unloads the host's module, then the library.
    bool Unload() {
        const bool bHostClosed = dlclose(hHostModule) == 0;
        const bool bClosed = dlclose(hLibrary) == 0;
        hHostModule = hLibrary = NULL;
        return bHostClosed && bClosed;
    }
    int Registrations() { return pfnRegistrations(hInstance); }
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
        EXPECT_EQ(library.Registrations(), 0) << nRound;
        EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), L"(none)") << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        // Each registration carries the library's own handle: its module record was
        // filled when it was loaded.
        EXPECT_EQ(library.Registrations(), 2) << nRound;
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
    EXPECT_EQ(library.Registrations(), 0);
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
