// VeskLib.dll loaded and unloaded at run time, as a host that does not link its import
// library would: LoadLibraryW, GetProcAddress, FreeLibrary. This program uses nothing of
// the library by name, so the DLL is not among its imports and is in the process only
// while the test holds it.

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "VeskLibVersion.h"
#include "platform/win32/WinApi.h"

// After <windows.h>, which the header above includes without the version functions.
#include <winver.h>

namespace {

// The exported C++ names, as the GNU compiler decorates them.
const char AFX_GET_MODULE_STATE[] = "_Z17AfxGetModuleStatev";  // AfxGetModuleState()
const char LOG_LEVEL_MESSAGES[] = "_ZN8CLogFile18LOG_LEVEL_MESSAGESE";

// The first field of the module state, as VeskModule.h declares it.
struct ModuleStateHead {
    const wchar_t* m_lpszCurrentAppName;
};
typedef ModuleStateHead*(VESK_GET_MODULE_STATE)();

// The address GetProcAddress gives for pszName, as a T (a pointer to a function or to
// data; null when the name is not exported).
template <typename T>
T ExportOf(HMODULE hLib, const char* pszName) {
    const FARPROC pfn = GetProcAddress(hLib, pszName);
    static_assert(sizeof(T) == sizeof(pfn), "an export is one address");
    T result;
    memcpy(&result, &pfn, sizeof(result));
    return result;
}

}  // namespace

TEST(WindowsLoadLibraryTest, LoadsFindsExportsAndUnloads) {
    ASSERT_EQ(GetModuleHandleW(L"VeskLib.dll"), nullptr) << "the DLL must not be imported here";

    HMODULE hLib = LoadLibraryW(L"VeskLib.dll");
    ASSERT_NE(hLib, nullptr) << "LoadLibraryW failed: error " << GetLastError();
    EXPECT_EQ(GetModuleHandleW(L"VeskLib.dll"), hLib);

    // A function: the module state names this program.
    VESK_GET_MODULE_STATE* pfnGetModuleState =
        ExportOf<VESK_GET_MODULE_STATE*>(hLib, AFX_GET_MODULE_STATE);
    ASSERT_NE(pfnGetModuleState, nullptr) << AFX_GET_MODULE_STATE << " is not exported";
    const ModuleStateHead* pState = pfnGetModuleState();
    ASSERT_NE(pState, nullptr);
    ASSERT_NE(pState->m_lpszCurrentAppName, nullptr);
    EXPECT_STREQ(pState->m_lpszCurrentAppName, L"windows_loadlibrary_test");
    EXPECT_EQ(pfnGetModuleState(), pState);

    // Data: the table of level names.
    const wchar_t(*pLevels)[32] = ExportOf<const wchar_t(*)[32]>(hLib, LOG_LEVEL_MESSAGES);
    ASSERT_NE(pLevels, nullptr) << LOG_LEVEL_MESSAGES << " is not exported";
    EXPECT_STREQ(pLevels[0], L"CRIT");
    EXPECT_STREQ(pLevels[2], L"WARN");
    EXPECT_STREQ(pLevels[5], L"DEBUG");

    // Names the library does not export are not found.
    EXPECT_EQ(GetProcAddress(hLib, "VeskNoSuchExport"), nullptr);

    EXPECT_TRUE(FreeLibrary(hLib));
    EXPECT_EQ(GetModuleHandleW(L"VeskLib.dll"), nullptr) << "the DLL stayed loaded";
}

TEST(WindowsLoadLibraryTest, LoadsAgainAfterAnUnload) {
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE(nRound);
        HMODULE hLib = LoadLibraryW(L"VeskLib.dll");
        ASSERT_NE(hLib, nullptr) << "LoadLibraryW failed: error " << GetLastError();
        VESK_GET_MODULE_STATE* pfnGetModuleState =
            ExportOf<VESK_GET_MODULE_STATE*>(hLib, AFX_GET_MODULE_STATE);
        ASSERT_NE(pfnGetModuleState, nullptr);
        EXPECT_STREQ(pfnGetModuleState()->m_lpszCurrentAppName, L"windows_loadlibrary_test");
        EXPECT_TRUE(FreeLibrary(hLib));
        EXPECT_EQ(GetModuleHandleW(L"VeskLib.dll"), nullptr);
    }
}

namespace {

// VeskLib.dll is a DLL image for the machine and with the optional header (PE32 or PE32+)
// given: a process loads only a DLL of its own architecture.
void ExpectDllImage(WORD wMachine, WORD wMagic) {
    HMODULE hLib = LoadLibraryExW(L"VeskLib.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hLib, nullptr) << "error " << GetLastError();
    // A data-file mapping marks its handle in the low bits; the image starts below them.
    const BYTE* pBase = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(hLib) &
                                                      ~static_cast<ULONG_PTR>(3));
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    ASSERT_EQ(pDos->e_magic, IMAGE_DOS_SIGNATURE);
    // The signature and the file header are the same in both kinds of image; the magic
    // number opens the optional header of both.
    const IMAGE_NT_HEADERS32* pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS32*>(pBase + pDos->e_lfanew);
    ASSERT_EQ(pNt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(pNt->FileHeader.Machine, wMachine);
    EXPECT_NE(pNt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(pNt->OptionalHeader.Magic, wMagic);
    FreeLibrary(hLib);
}

}  // namespace

#if defined(_WIN64)
TEST(WindowsLoadLibraryTest, TheDllIsA64BitImage) {
    ExpectDllImage(IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
}
#else
TEST(WindowsLoadLibraryTest, TheDllIsA32BitImage) {
    ExpectDllImage(IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
}
#endif

// The version resource of the DLL gives the version of the headers it was built with,
// as numbers and as text.
TEST(WindowsLoadLibraryTest, TheDllCarriesItsVersion) {
    wchar_t szProgram[MAX_PATH];
    const DWORD nLength = GetModuleFileNameW(NULL, szProgram, MAX_PATH);
    ASSERT_GT(nLength, 0u);
    std::wstring strDll(szProgram, nLength);
    strDll = strDll.substr(0, strDll.find_last_of(L'\\') + 1) + L"VeskLib.dll";

    DWORD dwHandle = 0;
    const DWORD nSize = GetFileVersionInfoSizeW(strDll.c_str(), &dwHandle);
    ASSERT_GT(nSize, 0u) << "no version resource: error " << GetLastError();
    std::vector<BYTE> info(nSize);
    ASSERT_TRUE(GetFileVersionInfoW(strDll.c_str(), 0, nSize, info.data()));

    VS_FIXEDFILEINFO* pFixed = NULL;
    UINT nFixed = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<LPVOID*>(&pFixed), &nFixed));
    ASSERT_GE(nFixed, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(pFixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(pFixed->dwFileVersionMS), VESKLIB_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(pFixed->dwFileVersionMS), VESKLIB_VERSION_MINOR);
    EXPECT_EQ(HIWORD(pFixed->dwFileVersionLS), VESKLIB_VERSION_PATCH);
    EXPECT_EQ(pFixed->dwProductVersionMS, pFixed->dwFileVersionMS);
    EXPECT_EQ(pFixed->dwProductVersionLS, pFixed->dwFileVersionLS);
    EXPECT_EQ(pFixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const std::string strVersion = VESKLIB_VERSION_STRING;
    const std::wstring strExpected(strVersion.begin(), strVersion.end());
    for (const wchar_t* pszName : {L"FileVersion", L"ProductVersion"}) {
        const std::wstring strKey = std::wstring(L"\\StringFileInfo\\040904B0\\") + pszName;
        wchar_t* pszValue = NULL;
        UINT nChars = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), strKey.c_str(),
                                   reinterpret_cast<LPVOID*>(&pszValue), &nChars));
        EXPECT_EQ(std::wstring(pszValue), strExpected);
    }
}
