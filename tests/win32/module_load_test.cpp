// A host that loads VeskLib.dll at run time, as a host that does not link its import
// library would: LoadLibraryW, GetProcAddress of VeskLibInit by its plain name,
// FreeLibrary. Beside it the host loads a module of its own that imports the DLL
// (support/hostmodule) and uses its classes; its plain-named functions log, read strings
// and count the DLL's registrations. This program uses nothing of either by name, so
// neither is among its imports: the first LoadLibraryW runs the DLL's DllMain with the
// attach reason, the last FreeLibrary with the detach reason.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "VeskModule.h"
#include "module/VeskLibResource.h"
#include "platform/win32/WinApi.h"
#include "support/hostmodule/HostModule.h"

#ifndef VESK_HOST_MODULE_NAME
#error "VESK_HOST_MODULE_NAME names the host's module"
#endif

namespace {

typedef int (*VESK_LIB_INIT)();

const wchar_t LIBRARY_NAME[] = L"VeskLib.dll";

// The address GetProcAddress gives for pszName in hModule, as a T (null when it is not
// exported).
template <typename T>
T Find(HMODULE hModule, const char* pszName) {
    const FARPROC pAddress = GetProcAddress(hModule, pszName);
    T pfn;
    static_assert(sizeof(pfn) == sizeof(pAddress), "an export is one address");
    memcpy(&pfn, &pAddress, sizeof(pfn));
    return pfn;
}

// The DLL loaded by LoadLibraryW with VeskLibInit looked up by name, and the host's
// module that uses it.
struct LoadedLibrary {
    HMODULE hLibrary = NULL;
    HMODULE hHostModule = NULL;
    VESK_LIB_INIT pfnInit = NULL;
    HOST_MODULE_REGISTRATIONS pfnRegistrations = NULL;
    HOST_MODULE_LOG_LINE pfnLogLine = NULL;
    HOST_MODULE_LOAD_STRING pfnLoadString = NULL;

    bool Load() {
        hLibrary = LoadLibraryW(LIBRARY_NAME);
        if (hLibrary == NULL) return false;
        pfnInit = Find<VESK_LIB_INIT>(hLibrary, "VeskLibInit");
        hHostModule = LoadLibraryW(VESK_HOST_MODULE_NAME);
        if (pfnInit == NULL || hHostModule == NULL) return false;
        pfnRegistrations = Find<HOST_MODULE_REGISTRATIONS>(hHostModule, "HostModuleRegistrations");
        pfnLogLine = Find<HOST_MODULE_LOG_LINE>(hHostModule, "HostModuleLogLine");
        pfnLoadString = Find<HOST_MODULE_LOAD_STRING>(hHostModule, "HostModuleLoadString");
        return pfnRegistrations && pfnLogLine && pfnLoadString;
    }
    // Frees the host's module, then the DLL.
    bool Unload() {
        const bool bHostFreed = FreeLibrary(hHostModule) != FALSE;
        const bool bFreed = FreeLibrary(hLibrary) != FALSE;
        hHostModule = hLibrary = NULL;
        return bHostFreed && bFreed;
    }
    // The registrations of the DLL (its module handle is the one LoadLibraryW gave).
    int Registrations() { return pfnRegistrations(hLibrary); }
    std::wstring Log(const std::wstring& strLogFile, const wchar_t* pszText) {
        wchar_t szLine[512];
        const int n = pfnLogLine(strLogFile.c_str(), pszText, szLine, 512);
        return n > 0 ? std::wstring(szLine) : std::wstring();
    }
    std::wstring String(UINT nID) {
        wchar_t szText[256];
        return pfnLoadString(nID, szText, 256) >= 0 ? std::wstring(szText) : L"(none)";
    }
};

std::wstring TempFile(const wchar_t* pszName) {
    wchar_t szDir[MAX_PATH];
    GetTempPathW(MAX_PATH, szDir);
    std::wstring strPath = std::wstring(szDir) + pszName;
    DeleteFileW(strPath.c_str());
    return strPath;
}

std::string ReadWholeFile(const std::wstring& strPath) {
    std::string content;
    const HANDLE h =
        CreateFileW(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return content;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &n, NULL) && n > 0) content.append(buffer, n);
    CloseHandle(h);
    return content;
}

std::string Narrow(const std::wstring& str) {
    std::string out;
    for (wchar_t ch : str) out += static_cast<char>(ch);  // the tests' texts are ASCII
    return out;
}

std::wstring Wide(const std::string& str) { return std::wstring(str.begin(), str.end()); }

DWORD WINAPI DoNothing(LPVOID) { return 0; }

}  // namespace

TEST(ModuleLoadTest, ProgramDoesNotHoldTheLibrary) {
    EXPECT_EQ(GetModuleHandleW(LIBRARY_NAME), nullptr);
}

TEST(ModuleLoadTest, HostFindsVeskLibInitRegistersTwiceLogsAndUnloads) {
    const std::wstring strLog = TempFile(L"vesk-module-load.log");
    for (int nRound = 0; nRound < 2; ++nRound) {  // a second load starts afresh
        LoadedLibrary library;
        ASSERT_TRUE(library.Load()) << GetLastError();
        EXPECT_EQ(library.Registrations(), 0) << nRound;
        EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), L"(none)") << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        // Each registration carries the DLL's own handle as module and resource handle:
        // DllMain filled its module record when it was loaded.
        EXPECT_EQ(library.Registrations(), 2) << nRound;
        EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), Wide(VESKLIB_TEXT_LIBRARY)) << nRound;

        const std::wstring strLine = library.Log(strLog, L"through LoadLibraryW");
        EXPECT_NE(strLine.find(L"\tINFO\t[Host] through LoadLibraryW\r\n"), std::wstring::npos);
        const std::string strContent = ReadWholeFile(strLog);
        ASSERT_GE(strContent.size(), strLine.size());
        EXPECT_EQ(strContent.substr(strContent.size() - strLine.size()), Narrow(strLine));

        EXPECT_TRUE(library.Unload());
        EXPECT_EQ(GetModuleHandleW(LIBRARY_NAME), nullptr) << nRound;
    }
    DeleteFileW(strLog.c_str());
}

TEST(ModuleLoadTest, LoadingAndUnloadingWithoutVeskLibInitLeavesLoggingWorking) {
    const std::wstring strLog = TempFile(L"vesk-module-plain.log");
    {
        LoadedLibrary library;
        ASSERT_TRUE(library.Load()) << GetLastError();
        EXPECT_TRUE(library.Unload());
    }
    LoadedLibrary library;
    ASSERT_TRUE(library.Load()) << GetLastError();
    const std::wstring strLine = library.Log(strLog, L"no registration");
    EXPECT_NE(strLine.find(L"\tINFO\t[Host] no registration\r\n"), std::wstring::npos);
    EXPECT_EQ(ReadWholeFile(strLog), Narrow(strLine));
    EXPECT_EQ(library.Registrations(), 0);
    EXPECT_TRUE(library.Unload());
    DeleteFileW(strLog.c_str());
}

// Threads that start and end while the DLL is loaded pass DllMain with the thread
// reasons: nothing changes.
TEST(ModuleLoadTest, ThreadNoticesCauseNoAction) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Load()) << GetLastError();
    ASSERT_EQ(library.pfnInit(), 1);
    ASSERT_EQ(library.Registrations(), 1);
    const HANDLE hThread = CreateThread(NULL, 0, DoNothing, NULL, 0, NULL);
    ASSERT_NE(hThread, nullptr);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    EXPECT_EQ(library.Registrations(), 1);
    EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), Wide(VESKLIB_TEXT_LIBRARY));
    EXPECT_TRUE(library.Unload());
}
