/* A host that binds the C interface at run time by its plain names, as other languages do
 * (GetProcAddress on Windows, dlsym natively), without the import library: every name of
 * the interface is found, no decorated form of one is, and a logger made, used and
 * destroyed through the names works.
 *
 *     capi_dynamic <library> <log file>
 *
 * Prints what failed and exits with 1; exits with 0 when everything held. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "VeskLibC.h"

#if defined(_WIN32)
typedef HMODULE LIBRARY;
static LIBRARY OpenLibrary(const char* pszName) { return LoadLibraryA(pszName); }
static int HasName(LIBRARY h, const char* pszName) { return GetProcAddress(h, pszName) != NULL; }
/* FARPROC returns an INT_PTR, which on x64 is no int: the cast goes through the generic
 * function pointer type, which converts to any other without a warning. */
#define BIND(h, type, name) ((type)(void (*)(void))GetProcAddress((h), (name)))
static void CloseLibrary(LIBRARY h) { FreeLibrary(h); }
#else
typedef void* LIBRARY;
static LIBRARY OpenLibrary(const char* pszName) { return dlopen(pszName, RTLD_NOW); }
static int HasName(LIBRARY h, const char* pszName) { return dlsym(h, pszName) != NULL; }
/* POSIX lets the result of dlsym be read as a function pointer this way. */
static void* Bind(LIBRARY h, const char* pszName, void* pfn) {
    void* p = dlsym(h, pszName);
    memcpy(pfn, &p, sizeof p);
    return p;
}
static void CloseLibrary(LIBRARY h) { dlclose(h); }
#endif

/* The casts and the memcpy hide any mismatch from the compiler, so each of these types must repeat
   the parameters and the VESKLOG_CALL convention of the function it is bound to. */
typedef int(VESKLOG_CALL* PFN_CREATE)(int, const wchar_t*, HVESKLOG*);
typedef int(VESKLOG_CALL* PFN_SET_FILE)(HVESKLOG, const wchar_t*);
typedef int(VESKLOG_CALL* PFN_GET_FILE)(HVESKLOG, wchar_t*, int);
typedef int(VESKLOG_CALL* PFN_MESSAGE)(HVESKLOG, int, const wchar_t*, wchar_t*, int);
typedef int(VESKLOG_CALL* PFN_ENTRY)(HVESKLOG, const wchar_t*);
typedef int(VESKLOG_CALL* PFN_DESTROY)(HVESKLOG);

/* Kept by hand: a name is looked up only if it is listed here. The U8 names are expected only
   where the header sets VESKLOG_UTF8. */
static const char* const g_apszNames[] = {
    "VeskLogCreateW",
    "VeskLogCreateComponentW",
    "VeskLogDestroy",
    "VeskLogMessageW",
    "VeskLogFormatVW",
    "VeskLogComponentMessageW",
    "VeskLogComponentFormatVW",
    "VeskLogEntryW",
    "VeskLogExitW",
    "VeskLogComponentEntryW",
    "VeskLogComponentExitW",
    "VeskLogSetFileW",
    "VeskLogGetFileW",
    "VeskLogSetAttributesW",
    "VeskLogGetAttributesW",
    "VeskLogSetFilterW",
    "VeskLogSetFilterFlags",
    "VeskLogGetFilterFlags",
    "VeskLogSwitchComponents",
#if VESKLOG_UTF8
    "VeskLogCreateU8",
    "VeskLogCreateComponentU8",
    "VeskLogMessageU8",
    "VeskLogComponentMessageU8",
    "VeskLogEntryU8",
    "VeskLogExitU8",
    "VeskLogComponentEntryU8",
    "VeskLogComponentExitU8",
    "VeskLogSetFileU8",
    "VeskLogGetFileU8",
    "VeskLogSetAttributesU8",
    "VeskLogGetAttributesU8",
    "VeskLogSetFilterU8",
#endif
};

static int g_nFailures = 0;

/* Counts a failure and goes on, so one run reports every check that fails; the count decides the
   exit code at the end. */
static void Check(int bHeld, const char* pszWhat) {
    if (!bHeld) {
        printf("FAILED: %s\n", pszWhat);
        ++g_nFailures;
    }
}

int main(int argc, char** argv) {
    LIBRARY h;
    PFN_CREATE pfnCreate;
    PFN_SET_FILE pfnSetFile;
    PFN_GET_FILE pfnGetFile;
    PFN_MESSAGE pfnMessage;
    PFN_ENTRY pfnEntry;
    PFN_DESTROY pfnDestroy;
    HVESKLOG hLog = NULL;
    wchar_t szPath[512], szLine[256];
    size_t i;
    int n;

    if (argc < 3) return 2;
    /* Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 where char is signed. The
       loop stops with i at 511 at the latest, which leaves room for the terminator. */
    for (i = 0; argv[2][i] != 0 && i + 1 < 512; ++i) szPath[i] = (wchar_t)(unsigned char)argv[2][i];
    szPath[i] = 0;

    h = OpenLibrary(argv[1]);
    if (h == NULL) {
        printf("FAILED: the library %s cannot be loaded\n", argv[1]);
        return 1;
    }
    for (i = 0; i < sizeof g_apszNames / sizeof g_apszNames[0]; ++i) {
        if (!HasName(h, g_apszNames[i])) {
            printf("FAILED: no export named %s\n", g_apszNames[i]);
            ++g_nFailures;
        }
    }
    /* On 32-bit Windows, stdcall decoration adds an underscore and the argument bytes: an int and
       two pointers make 4 + 4 + 4 = 12. */
    Check(!HasName(h, "VeskLogCreateW@12") && !HasName(h, "_VeskLogCreateW@12") &&
              !HasName(h, "_VeskLogCreateW"),
          "no decorated name is exported");

#if defined(_WIN32)
    pfnCreate = BIND(h, PFN_CREATE, "VeskLogCreateW");
    pfnSetFile = BIND(h, PFN_SET_FILE, "VeskLogSetFileW");
    pfnGetFile = BIND(h, PFN_GET_FILE, "VeskLogGetFileW");
    pfnMessage = BIND(h, PFN_MESSAGE, "VeskLogMessageW");
    pfnEntry = BIND(h, PFN_ENTRY, "VeskLogEntryW");
    pfnDestroy = BIND(h, PFN_DESTROY, "VeskLogDestroy");
#else
    Bind(h, "VeskLogCreateW", &pfnCreate);
    Bind(h, "VeskLogSetFileW", &pfnSetFile);
    Bind(h, "VeskLogGetFileW", &pfnGetFile);
    Bind(h, "VeskLogMessageW", &pfnMessage);
    Bind(h, "VeskLogEntryW", &pfnEntry);
    Bind(h, "VeskLogDestroy", &pfnDestroy);
#endif
    /* Everything below calls through these pointers, so a null one ends the run here. */
    if (!pfnCreate || !pfnSetFile || !pfnGetFile || !pfnMessage || !pfnEntry || !pfnDestroy) {
        printf("FAILED: a function cannot be bound\n");
        return 1;
    }

    Check(pfnCreate(0, L"Dyn", &hLog) == VESKLOG_OK && hLog != NULL, "create by name");
    Check(pfnSetFile(hLog, szPath) == VESKLOG_OK, "set the file by name");
    n = pfnGetFile(hLog, szLine, 256);
    /* The path must fit in szLine with its terminator, so at most 255 characters can pass. */
    Check(n == (int)wcslen(szPath) && wcscmp(szLine, szPath) == 0, "the path read back by name");
    /* The text is a plain message and not a format: the %s has no argument and must come back
       unchanged. */
    n = pfnMessage(hLog, VESKLOG_ERROR, L"bound by name %s", szLine, 256);
    Check(
        n == (int)wcslen(szLine) && wcsstr(szLine, L"\tERROR\t[Dyn] bound by name %s\r\n") != NULL,
        "a line by name");
    Check(pfnEntry(hLog, L"Main") > 0, "an entry line by name");
    /* szLine still holds the line from the earlier call, so an empty text here shows that the
       refused call cleared the buffer. */
    Check(pfnMessage(NULL, VESKLOG_ERROR, L"x", szLine, 256) == VESKLOG_E_HANDLE && szLine[0] == 0,
          "a null handle refused by name");
    Check(pfnDestroy(hLog) == VESKLOG_OK, "destroy by name");
    /* Unloading comes last because the bound pointers lead into the library. */
    CloseLibrary(h);
    if (g_nFailures == 0) printf("capi_dynamic: all checks held\n");
    return g_nFailures == 0 ? 0 : 1;
}
