// VeskLib.dll loaded and unloaded at run time, as a host that does not link its import
// library would: LoadLibraryW, GetProcAddress, FreeLibrary. This program uses nothing of
// the library by name, so the DLL is not among its imports and is in the process only
// while the test holds it.

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "platform/win32/WinApi.h"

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

TEST(WindowsLoadLibraryTest, TheDllIsA32BitImage) {
    HMODULE hLib = LoadLibraryExW(L"VeskLib.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hLib, nullptr) << "error " << GetLastError();
    // A data-file mapping marks its handle in the low bits; the image starts below them.
    const BYTE* pBase = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(hLib) &
                                                      ~static_cast<ULONG_PTR>(3));
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    ASSERT_EQ(pDos->e_magic, IMAGE_DOS_SIGNATURE);
    const IMAGE_NT_HEADERS32* pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS32*>(pBase + pDos->e_lfanew);
    ASSERT_EQ(pNt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(pNt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(pNt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(pNt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    FreeLibrary(hLib);
}
