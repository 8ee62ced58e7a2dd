/* A host written in C, built against the installed package: it makes loggers, logs every
 * level, changes the settings, reads its lines back, and logs from several threads through
 * the C interface and through a CLogFile of its C++ module at once. The log file must then
 * hold every line whole, each thread's lines in the order they were logged, and all lines
 * in the order of their timestamps: one lock serves both interfaces.
 *
 *     capi_host <log file>
 *
 * Prints what failed and exits with 1; exits with 0 when everything held. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "VeskLibC.h"
#include "module.h"

/* u with diaeresis as the log file holds it: UTF-8 natively, the ANSI code page (1252 under
 * the test's wine) on Windows. */
#if VESKLOG_UTF8
#define U_UMLAUT "\xC3\xBC"
#else
#define U_UMLAUT "\xFC"
#endif

#define THREADS 4
#define ROUNDS 250

static int g_nFailures = 0;

static void Fail(const char* pszWhat, long nGot) {
    printf("FAILED: %s (got %ld)\n", pszWhat, nGot);
    ++g_nFailures;
}

#define CHECK(cond, what, got)                  \
    do {                                        \
        if (!(cond)) Fail((what), (long)(got)); \
    } while (0)

/* True when the wide text psz ends with the ASCII text pszTail. */
static int EndsWith(const wchar_t* psz, const char* pszTail) {
    size_t n = wcslen(psz), m = strlen(pszTail), i;
    if (m > n) return 0;
    for (i = 0; i < m; ++i)
        if (psz[n - m + i] != (wchar_t)(unsigned char)pszTail[i]) return 0;
    return 1;
}

static void Widen(const char* psz, wchar_t* pszOut, size_t cchOut) {
    size_t i;
    for (i = 0; psz[i] != 0 && i + 1 < cchOut; ++i) pszOut[i] = (wchar_t)(unsigned char)psz[i];
    pszOut[i] = 0;
}

/* A formatted line through the va_list form. */
static int LogF(HVESKLOG hLog, int nLevel, wchar_t* pszLine, int cchLine, const wchar_t* pszFormat,
                ...) {
    va_list args;
    int n;
    va_start(args, pszFormat);
    n = VeskLogFormatVW(hLog, nLevel, pszFormat, args, pszLine, cchLine);
    va_end(args);
    return n;
}

/* ---- Threads ------------------------------------------------------------------------- */

static HVESKLOG g_hLog;
static int g_anThreadFailures[THREADS];

/* Logs ROUNDS pairs of lines: "T<t> seq <2i> C" through the C interface, then
 * "T<t> seq <2i+1> C++" through the C++ module. */
static void Work(int nThread) {
    int i;
    wchar_t szLine[128];
    for (i = 0; i < ROUNDS; ++i) {
        if (LogF(g_hLog, VESKLOG_INFO, szLine, 128, L"T%d seq %d C", nThread, 2 * i) <= 0)
            ++g_anThreadFailures[nThread];
        if (CxxModuleLog(nThread, 2 * i + 1) <= 0) ++g_anThreadFailures[nThread];
    }
}

#if defined(_WIN32)
static DWORD WINAPI ThreadMain(LPVOID p) {
    Work((int)(INT_PTR)p);
    return 0;
}
static void RunThreads(void) {
    HANDLE ah[THREADS];
    int i;
    for (i = 0; i < THREADS; ++i)
        ah[i] = CreateThread(NULL, 0, ThreadMain, (LPVOID)(INT_PTR)i, 0, NULL);
    for (i = 0; i < THREADS; ++i) {
        WaitForSingleObject(ah[i], INFINITE);
        CloseHandle(ah[i]);
    }
}
#else
static void* ThreadMain(void* p) {
    Work((int)(size_t)p);
    return NULL;
}
static void RunThreads(void) {
    pthread_t at[THREADS];
    int i;
    for (i = 0; i < THREADS; ++i) pthread_create(&at[i], NULL, ThreadMain, (void*)(size_t)i);
    for (i = 0; i < THREADS; ++i) pthread_join(at[i], NULL);
}
#endif

/* ---- The file ------------------------------------------------------------------------ */

static char* ReadWholeFile(const char* pszPath, long* pnSize) {
    FILE* f = fopen(pszPath, "rb");
    char* p;
    long n;
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    p = (char*)malloc((size_t)n + 1);
    if (p == NULL || fread(p, 1, (size_t)n, f) != (size_t)n) {
        fclose(f);
        free(p);
        return NULL;
    }
    fclose(f);
    p[n] = 0;
    *pnSize = n;
    return p;
}

/* Checks every line of the file: whole ("Mmm dd hh:mm:ss.mmm\t<level>\t...\r\n"), in the
 * order of its timestamp, each thread's lines in sequence and alternating between the two
 * interfaces; and that the lines of apszExpected appear in this order. */
static void CheckFile(const char* pszPath, const char* const* apszExpected, int nExpected,
                      const char* pszAbsent) {
    long nSize = 0;
    char* pszText = ReadWholeFile(pszPath, &nSize);
    char* p;
    char szLastStamp[20] = "";
    int anNext[THREADS] = {0};
    int nLines = 0, nThreadLines = 0, nFound = 0, i;
    if (pszText == NULL) {
        Fail("the log file can be read", 0);
        return;
    }
    for (p = pszText; *p != 0;) {
        char* pszEnd = strstr(p, "\r\n");
        const char* pszThread;
        if (pszEnd == NULL) {
            Fail("every line ends with CR LF", nLines);
            break;
        }
        *pszEnd = 0;
        ++nLines;
        if (pszEnd - p < 22 || p[3] != ' ' || p[6] != ' ' || p[15] != '.' || p[19] != '\t' ||
            strchr(p + 20, '\t') == NULL)
            Fail("a line is whole", nLines);
        /* Month and day equal: the time of day never goes back. */
        if (szLastStamp[0] != 0 && memcmp(szLastStamp, p, 6) == 0 &&
            memcmp(szLastStamp + 7, p + 7, 12) > 0)
            Fail("lines are in the order of their timestamps", nLines);
        memcpy(szLastStamp, p, 19);
        szLastStamp[19] = 0;
        if (nFound < nExpected && strstr(p, apszExpected[nFound]) != NULL) ++nFound;
        CHECK(strstr(p, pszAbsent) == NULL, "a line above the threshold is not written", nLines);
        pszThread = strstr(p, "] T");
        if (pszThread != NULL) {
            int nThread = -1, nSeq = -1;
            char szKind[8] = "";
            if (sscanf(pszThread + 2, "T%d seq %d %7s", &nThread, &nSeq, szKind) == 3 &&
                nThread >= 0 && nThread < THREADS) {
                const int bCxx = nSeq % 2 == 1;
                ++nThreadLines;
                CHECK(nSeq == anNext[nThread], "a thread's lines are in order", nSeq);
                anNext[nThread] = nSeq + 1;
                CHECK(strcmp(szKind, bCxx ? "C++" : "C") == 0, "lines alternate C and C++", nSeq);
                const char* pszHead = bCxx ? "\tINFO\t[Cxx" : "\tINFO\t[CHost";
                const size_t nHead = strlen(pszHead);
                CHECK((size_t)(pszThread - p) >= nHead &&
                          memcmp(pszThread - nHead, pszHead, nHead) == 0,
                      "a line carries its logger's prefix", nSeq);
            }
        }
        p = pszEnd + 2;
    }
    CHECK(nThreadLines == THREADS * ROUNDS * 2, "every thread line is in the file", nThreadLines);
    for (i = 0; i < THREADS; ++i)
        CHECK(anNext[i] == ROUNDS * 2, "every line of each thread is in the file", anNext[i]);
    if (nFound < nExpected) {
        printf("missing in order: %s\n", apszExpected[nFound]);
        Fail("the single lines are in the file, in order", nFound);
    }
    free(pszText);
}

/* ---- Bad input ----------------------------------------------------------------------- */

static void CheckBadInput(HVESKLOG hLog) {
    wchar_t asz[8];
    int i, nGuards = 1;
    for (i = 0; i < 8; ++i) asz[i] = L'Z';
    /* A buffer of one character between guards: an empty text, nothing past it. */
    CHECK(VeskLogMessageW(hLog, VESKLOG_INFO, L"one", asz + 3, 1) > 0, "a line with a buffer of 1",
          0);
    CHECK(asz[3] == 0, "a buffer of 1 holds the terminator", asz[3]);
    CHECK(VeskLogMessageW(NULL, VESKLOG_INFO, L"x", asz + 3, 2) == VESKLOG_E_HANDLE,
          "a null handle is refused", 0);
    CHECK(VeskLogMessageW(hLog, VESKLOG_INFO, NULL, asz + 3, 2) == VESKLOG_E_POINTER,
          "a null message is refused", 0);
    CHECK(VeskLogMessageW(hLog, VESKLOG_INFO, L"x", asz + 3, -1) == VESKLOG_E_ARGUMENT,
          "a negative size is refused", 0);
    CHECK(VeskLogGetFileW(hLog, asz + 3, 0) > 0, "a path with a buffer of 0", 0);
    CHECK(VeskLogSetFileW(hLog, NULL) == VESKLOG_E_POINTER, "a null path is refused", 0);
    CHECK(VeskLogSetFilterW(hLog, L"ALL") == VESKLOG_E_COMPONENT, "a plain logger has no filter",
          0);
    CHECK(VeskLogDestroy(NULL) == VESKLOG_E_HANDLE, "a null handle is not destroyed", 0);
    CHECK(VeskLogCreateW(0, L"x", NULL) == VESKLOG_E_POINTER, "no place for the handle", 0);
    for (i = 0; i < 8; ++i)
        if (i != 3 && asz[i] != L'Z') nGuards = 0;
    CHECK(nGuards, "nothing is written outside the buffer", 0);
}

int main(int argc, char** argv) {
    static const char* const apszLevelTails[] = {
        "\tCRIT\t[CHost] level 0\r\n", "\tERROR\t[CHost] level 1\r\n",
        "\tWARN\t[CHost] level 2\r\n", "\tINFO\t[CHost] level 3\r\n",
        "\tFUNC\t[CHost] level 4\r\n", "\tDEBUG\t[CHost] level 5\r\n"};
    static const char* const apszExpected[] = {"\tCRIT\t[CHost] level 0",
                                               "\tERROR\t[CHost] level 1",
                                               "\tWARN\t[CHost] level 2",
                                               "\tINFO\t[CHost] level 3",
                                               "\tFUNC\t[CHost] level 4",
                                               "\tWARN\t[CHost] after 2",
                                               "\tINFO\t[Motor - Axis] component 3",
                                               "\tFUNC\t[Motor - Axis] Run%d - Entry",
                                               "\tFUNC\t[Motor - Axis] Run%d - Exit",
                                               "\tDEBUG\t[CHost] utf-8 " U_UMLAUT,
                                               "\tINFO\t[Cxx] T",
                                               "\tINFO\t[CHost] last"};
    HVESKLOG hComp = NULL;
    wchar_t szPath[512], szLine[256];
    unsigned char abFlags[VESKLOG_COMPONENTS];
    int i, nLength, bNoLogging = -1, nFilter = -1, nLimit = -1, nDelete = -1;

    if (argc < 2) return 2;
    Widen(argv[1], szPath, 512);
    CxxModuleOpen();
    CHECK(VeskLogCreateW(0, L"CHost", &g_hLog) == VESKLOG_OK && g_hLog != NULL, "create", 0);
    CHECK(VeskLogSetFileW(g_hLog, szPath) == VESKLOG_OK, "set the log file", 0);

    /* Every level: the line comes back whole, and its length with it. */
    for (i = VESKLOG_CRITICAL; i <= VESKLOG_DEBUG; ++i) {
        nLength = LogF(g_hLog, i, szLine, 256, L"level %d", i);
        CHECK(nLength == (int)wcslen(szLine), "the length of the line", nLength);
        CHECK(EndsWith(szLine, apszLevelTails[i]), "the line of a level", i);
    }

    /* The settings: read back here and by the C++ module. */
    CHECK(VeskLogSetAttributesW(g_hLog, szPath, 0, 2, 2048, 30) == VESKLOG_OK, "set attributes", 0);
    CHECK(CxxModuleThreshold() == 2, "the C++ module sees the threshold", CxxModuleThreshold());
    nLength = VeskLogGetAttributesW(g_hLog, szLine, 256, &bNoLogging, &nFilter, &nLimit, &nDelete);
    CHECK(nLength == (int)wcslen(szPath) && wcscmp(szLine, szPath) == 0, "the path read back",
          nLength);
    CHECK(bNoLogging == 0 && nFilter == 2 && nLimit == 2048 && nDelete == 30,
          "the settings read back", nFilter);
    CHECK(VeskLogMessageW(g_hLog, VESKLOG_INFO, L"kept out by 2", NULL, 0) > 0,
          "a line above the threshold is still given back", 0);
    VeskLogMessageW(g_hLog, VESKLOG_WARNING, L"after 2", NULL, 0);
    CHECK(VeskLogSetAttributesW(g_hLog, szPath, 0, 5, 2048, 30) == VESKLOG_OK, "threshold 5", 0);

    /* A component logger, the switch, the filter text and the flags, the tracer lines. */
    CHECK(VeskLogCreateComponentW(0, L"Axis", 3, L"Motor", &hComp) == VESKLOG_OK, "create comp", 0);
    CHECK(VeskLogMessageW(hComp, VESKLOG_INFO, L"switched off", szLine, 256) == 0,
          "component logging is off at load", 0);
    VeskLogSwitchComponents(1);
    CHECK(VeskLogSetFilterW(hComp, L"-0-99,3") == VESKLOG_OK, "filter text", 0);
    CHECK(VeskLogGetFilterFlags(hComp, abFlags, VESKLOG_COMPONENTS) == VESKLOG_OK, "get flags", 0);
    for (i = 0; i < VESKLOG_COMPONENTS; ++i)
        CHECK(abFlags[i] == (i == 3), "the flags of the filter text", i);
    CHECK(VeskLogMessageW(hComp, VESKLOG_INFO, L"component 3", szLine, 256) > 0, "comp line", 0);
    CHECK(EndsWith(szLine, "\tINFO\t[Motor - Axis] component 3\r\n"), "the component line", 0);
    CHECK(VeskLogComponentMessageW(hComp, 4, VESKLOG_INFO, L"component 4", szLine, 256) == 0,
          "component 4 is off", 0);
    CHECK(VeskLogEntryW(hComp, L"Run%d") > 0, "entry line", 0);
    CHECK(VeskLogComponentExitW(hComp, 4, L"Run%d") == 0, "no exit line for component 4", 0);
    CHECK(VeskLogComponentExitW(hComp, -1, L"Run%d") > 0, "exit line", 0);
    abFlags[3] = 0;
    CHECK(VeskLogSetFilterFlags(hComp, abFlags, VESKLOG_COMPONENTS) == VESKLOG_OK, "set flags", 0);
    CHECK(VeskLogMessageW(hComp, VESKLOG_INFO, L"cleared", szLine, 256) == 0, "flag 3 cleared", 0);
    VeskLogSwitchComponents(0);
    CHECK(VeskLogDestroy(hComp) == VESKLOG_OK, "destroy comp", 0);

#if VESKLOG_UTF8
    {
        char szLine8[256];
        nLength = VeskLogMessageU8(g_hLog, VESKLOG_DEBUG, "utf-8 \xC3\xBC", szLine8, 256);
        CHECK(nLength == (int)strlen(szLine8) &&
                  strstr(szLine8, "\tDEBUG\t[CHost] utf-8 \xC3\xBC\r\n"),
              "a UTF-8 line", nLength);
    }
#else
    VeskLogMessageW(g_hLog, VESKLOG_DEBUG, L"utf-8 \x00FC", NULL, 0);
#endif

    CheckBadInput(g_hLog);

    /* Both interfaces from several threads at once. */
    RunThreads();
    for (i = 0; i < THREADS; ++i) CHECK(g_anThreadFailures[i] == 0, "every thread's call", i);
    VeskLogMessageW(g_hLog, VESKLOG_INFO, L"last", NULL, 0);

    CheckFile(argv[1], apszExpected, (int)(sizeof apszExpected / sizeof apszExpected[0]),
              "kept out by 2");
    CHECK(VeskLogDestroy(g_hLog) == VESKLOG_OK, "destroy", 0);
    CxxModuleClose();
    if (g_nFailures == 0) printf("capi_host: all checks held\n");
    return g_nFailures == 0 ? 0 : 1;
}
