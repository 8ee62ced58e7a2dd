// A host that loads VeskLib.dll at run time, as a host that does not link its import
// library would: LoadLibraryW, GetProcAddress by plain names, FreeLibrary. This program
// uses nothing of the library by name, so the DLL is not among its imports: each
// LoadLibraryW runs the DLL's DllMain with the attach reason, each FreeLibrary with the
// detach reason.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "VeskModule.h"
#include "module/VeskLibResource.h"
#include "platform/win32/WinApi.h"

namespace {

typedef int (*VESK_LIB_INIT)();
typedef int (*VESK_REGISTRATIONS)();
typedef int (*VESK_LOG_LINE)(const wchar_t*, const wchar_t*, wchar_t*, int);
typedef int (*VESK_LOAD_STRING)(UINT, wchar_t*, int);
typedef const AFX_EXTENSION_MODULE* (*VESK_EXTENSION_MODULE)();

const wchar_t LIBRARY_NAME[] = L"VeskLib.dll";

struct LoadedLibrary {
    HMODULE hLibrary = NULL;
    VESK_LIB_INIT pfnInit = NULL;
    VESK_REGISTRATIONS pfnRegistrations = NULL;
    VESK_LOG_LINE pfnLogLine = NULL;
    VESK_LOAD_STRING pfnLoadString = NULL;
    VESK_EXTENSION_MODULE pfnExtensionModule = NULL;

    template <typename T>
    void Find(T& pfn, const char* pszName) {
        const FARPROC pAddress = GetProcAddress(hLibrary, pszName);
        static_assert(sizeof(pfn) == sizeof(pAddress), "an export is one address");
        memcpy(&pfn, &pAddress, sizeof(pfn));
    }
    bool Load() {
        hLibrary = LoadLibraryW(LIBRARY_NAME);
        if (hLibrary == NULL) return false;
        Find(pfnInit, "VeskLibInit");
        Find(pfnRegistrations, "VeskTestModuleRegistrations");
        Find(pfnLogLine, "VeskTestLogLine");
        Find(pfnLoadString, "VeskTestLoadString");
        Find(pfnExtensionModule, "VeskTestExtensionModule");
        return pfnInit && pfnRegistrations && pfnLogLine && pfnLoadString && pfnExtensionModule;
    }
    bool Unload() {
        const bool bFreed = FreeLibrary(hLibrary) != FALSE;
        hLibrary = NULL;
        return bFreed;
    }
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
        const AFX_EXTENSION_MODULE* pModule = library.pfnExtensionModule();
        EXPECT_TRUE(pModule->bInitialized) << nRound;
        EXPECT_EQ(pModule->hModule, library.hLibrary) << nRound;
        EXPECT_EQ(pModule->hResource, library.hLibrary) << nRound;

        EXPECT_EQ(library.pfnRegistrations(), 0) << nRound;
        EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), L"(none)") << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        EXPECT_EQ(library.pfnInit(), 1) << nRound;
        EXPECT_EQ(library.pfnRegistrations(), 2) << nRound;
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
    EXPECT_EQ(library.pfnRegistrations(), 0);
    EXPECT_TRUE(library.Unload());
    DeleteFileW(strLog.c_str());
}

// Threads that start and end while the DLL is loaded pass DllMain with the thread
// reasons: nothing changes.
TEST(ModuleLoadTest, ThreadNoticesCauseNoAction) {
    LoadedLibrary library;
    ASSERT_TRUE(library.Load()) << GetLastError();
    ASSERT_EQ(library.pfnInit(), 1);
    const AFX_EXTENSION_MODULE before = *library.pfnExtensionModule();
    const HANDLE hThread = CreateThread(NULL, 0, DoNothing, NULL, 0, NULL);
    ASSERT_NE(hThread, nullptr);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    EXPECT_EQ(library.pfnRegistrations(), 1);
    EXPECT_EQ(library.pfnExtensionModule()->bInitialized, before.bInitialized);
    EXPECT_EQ(library.pfnExtensionModule()->hModule, before.hModule);
    EXPECT_EQ(library.String(IDS_VESKLIB_LIBRARY), Wide(VESKLIB_TEXT_LIBRARY));
    EXPECT_TRUE(library.Unload());
}
