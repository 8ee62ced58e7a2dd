/* VeskLibC.h: the plain C interface of VeskLib, for hosts built with another compiler or
 * written in another language (C, C#, Delphi, Python ...).
 *
 * The functions below are exported by the same library as the C++ classes (VeskLib.dll,
 * libVeskLib.so) and work on the same objects and the same shared state: a line logged
 * here and one logged through a CLogFile of a C++ module in the same process share the
 * lock, the settings, the log file, its size control and the fallback after a file
 * failure. Each function does what the C++ operation named on it does; the contracts of
 * those operations (LogFile.h, LogFileExt.h, FnLog.h) hold here too. This header is valid
 * C89, C99 and C++, and needs nothing but <stddef.h> and <stdarg.h>.
 *
 * Loggers are opaque handles (HVESKLOG): a plain logger (CLogFile) or a component logger
 * (CLogFileExt), made by VeskLogCreate... and released by VeskLogDestroy. A handle may be
 * used by several threads at once, as a C++ logger may; it must not be destroyed while
 * another thread still uses it, and must not be used after it is destroyed.
 *
 * Names. Every function starts with "VeskLog". Those that take or give text come in a
 * wide form, ending in W, whose text is wchar_t: UTF-16 on Windows, UTF-32 natively.
 * Natively (where VESKLOG_UTF8 is 1) each of them but the va_list forms also has a UTF-8
 * form, ending in U8, whose text is char; it is converted to wide text on the way in
 * (bytes that are not UTF-8 become U+FFFD) and back on the way out. Functions without
 * text have no suffix.
 *
 * Results. Every function returns an int: 0 (VESKLOG_OK) or, for the functions that give a
 * line or a path, its length; a negative VESKLOG_RESULT when the call was refused or
 * failed. A refused call changes nothing. No exception ever leaves a function of this
 * interface: running out of memory returns VESKLOG_E_MEMORY.
 *
 * Buffers. A function that gives text takes a buffer and its size (pszLine, cchLine): the
 * size counts wchar_t for the W forms and bytes for the U8 forms, the terminator included.
 * The text is copied as far as it fits, cut before the first character that does not
 * (never inside a UTF-8 sequence or a UTF-16 surrogate pair), and always terminated; the
 * result is the length of the whole text (without terminator), so a result of cchLine or
 * more means the copy was cut. A null buffer or a size of 0 copies nothing; a negative
 * size is refused (VESKLOG_E_ARGUMENT) and nothing is written. Whenever a buffer of size
 * 1 or more is given and the size is valid, it holds a terminated text on return, an empty
 * one when the call failed.
 *
 * Calling convention. On 32-bit Windows every function is __stdcall (VESKLOG_CALL) and is
 * exported under its plain name, without decoration, which is what other languages'
 * default imports expect (C# DllImport, Python's ctypes.WinDLL, Delphi's stdcall). On
 * 64-bit Windows there is one calling convention (VESKLOG_CALL changes nothing) and the
 * names are the same plain ones. The import library links C and C++ hosts of the
 * mingw-w64 toolchain; hosts of other compilers load the functions by name
 * (GetProcAddress) or make an import library from the names. Natively the functions use
 * the platform's C convention.
 *
 *     HVESKLOG hLog;
 *     wchar_t szLine[256];
 *     if (VeskLogCreateW(0, L"Pump", &hLog) == VESKLOG_OK) {
 *         VeskLogMessageW(hLog, VESKLOG_WARNING, L"Pressure 3 bar", szLine, 256);
 *         VeskLogDestroy(hLog);
 *     }
 */
#ifndef VESKLIBC_H
#define VESKLIBC_H

#include <stdarg.h>
#include <stddef.h>

#if defined(_WIN32)
#define VESKLOG_CALL __stdcall
#if defined(VESKLIB_BUILDING)
/* The library exports these functions by their plain names through its .def file. */
#define VESKLOG_API
#else
#define VESKLOG_API __declspec(dllimport)
#endif
#define VESKLOG_UTF8 0
#else
#define VESKLOG_CALL
#if defined(__GNUC__)
#define VESKLOG_API __attribute__((visibility("default")))
#else
#define VESKLOG_API
#endif
#define VESKLOG_UTF8 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A logger: a plain logger or a component logger. Opaque. */
typedef struct VeskLogger* HVESKLOG;

/* Results. Lengths are 0 or more; every failure is negative. */
typedef enum VESKLOG_RESULT {
    VESKLOG_OK = 0,
    /* The handle is null. */
    VESKLOG_E_HANDLE = -1,
    /* A text the function needs is null, or the pointer that receives a new handle. */
    VESKLOG_E_POINTER = -2,
    /* A buffer size is negative, or a flag array holds fewer than VESKLOG_COMPONENTS. */
    VESKLOG_E_ARGUMENT = -3,
    /* A component operation was called on a plain logger. */
    VESKLOG_E_COMPONENT = -4,
    /* The library ran out of memory. The library stays consistent and no lock stays
       held, as when a C++ operation raises the memory exception; a logging call may have
       output its line before it failed. */
    VESKLOG_E_MEMORY = -5,
    /* Any other failure inside the library (none is known; kept so that no failure can
       leave the interface unreported). */
    VESKLOG_E_UNEXPECTED = -6
} VESKLOG_RESULT;

/* Levels, as CLogFile::LOG_CRITICAL to LOG_DEBUG: a smaller number is more severe. */
enum {
    VESKLOG_CRITICAL = 0,
    VESKLOG_ERROR = 1,
    VESKLOG_WARNING = 2,
    VESKLOG_INFO = 3,
    VESKLOG_FUNCTION = 4,
    VESKLOG_DEBUG = 5
};

/* The number of components (0 to 99) and of flags in a filter array. */
enum { VESKLOG_COMPONENTS = 100 };

/* ---- Loggers -------------------------------------------------------------------------- */

/* A plain logger, as CLogFile(bDebugOutput, pszPrefix): its lines carry the prefix
 * "[pszPrefix] " (none for a null pszPrefix); a non-zero bDebugOutput sends them to the
 * debugger output and never to the log file. The first logger of the process (of either
 * interface) sets the log file to its default path. Takes the shared lock.
 * Stores the handle in *phLog and returns VESKLOG_OK; VESKLOG_E_POINTER for a null phLog,
 * VESKLOG_E_MEMORY when the logger cannot be made (*phLog is then null). */
VESKLOG_API int VESKLOG_CALL VeskLogCreateW(int bDebugOutput, const wchar_t* pszPrefix,
                                            HVESKLOG* phLog);

/* A component logger, as CLogFileExt(bDebugOutput, pszPrefix, nComponent,
 * pszComponentName): a logger of component nComponent (0 to 99; any other number names
 * none) whose lines carry "[name - prefix] ", "[name] " or "[prefix] ". A null pszPrefix
 * or pszComponentName means none; the name is shown and stored only for a component of 0
 * to 99. Takes the shared lock, and the component lock for the name.
 * Results as VeskLogCreateW. */
VESKLOG_API int VESKLOG_CALL VeskLogCreateComponentW(int bDebugOutput, const wchar_t* pszPrefix,
                                                     int nComponent,
                                                     const wchar_t* pszComponentName,
                                                     HVESKLOG* phLog);

/* Destroys the logger. When it was the last logger of the process, the settings keep
 * their values, but the next first logger sets the default path again. Takes the shared
 * lock. VESKLOG_OK; VESKLOG_E_HANDLE for a null handle. */
VESKLOG_API int VESKLOG_CALL VeskLogDestroy(HVESKLOG hLog);

/* ---- Logging -------------------------------------------------------------------------- */

/* Logs the finished message pszMessage at level nLevel, as Log(nLevel, L"%s", pszMessage):
 * the message is never taken as a format, so a "%" in it is written as it is. Through a
 * component logger the call passes the logger's own component gate first. The line is
 * built, tested against the threshold and output under the shared lock (the component
 * lock first, through a component logger).
 * Returns the length of the line and copies it to pszLine (see Buffers above): the line
 * also when the threshold kept it from being output, 0 (an empty line) when a component
 * gate refused the call. VESKLOG_E_HANDLE, VESKLOG_E_POINTER for a null pszMessage,
 * VESKLOG_E_ARGUMENT, VESKLOG_E_MEMORY. */
VESKLOG_API int VESKLOG_CALL VeskLogMessageW(HVESKLOG hLog, int nLevel, const wchar_t* pszMessage,
                                             wchar_t* pszLine, int cchLine);

/* The same with a message formatted from pszFormat and args, by the library's wide printf
 * rules ("%s" takes wide text, "%hs" narrow), into the 2048 characters of a logging call's
 * message (longer text is cut). The message is formatted before the component gate is
 * tested. For C callers; other languages format the message themselves.
 * Results as VeskLogMessageW; VESKLOG_E_POINTER for a null pszFormat. */
VESKLOG_API int VESKLOG_CALL VeskLogFormatVW(HVESKLOG hLog, int nLevel, const wchar_t* pszFormat,
                                             va_list args, wchar_t* pszLine, int cchLine);

/* As VeskLogMessageW, gated on component nComponent instead of the logger's own, as
 * CLogFileExt::Log(nComponent, nLevel, L"%s", pszMessage): the line is logged only while
 * component logging is switched on and the flag of nComponent (0 to 99) is set, and it
 * carries this logger's prefix. Results as VeskLogMessageW; VESKLOG_E_COMPONENT for a
 * plain logger. */
VESKLOG_API int VESKLOG_CALL VeskLogComponentMessageW(HVESKLOG hLog, int nComponent, int nLevel,
                                                      const wchar_t* pszMessage, wchar_t* pszLine,
                                                      int cchLine);

/* VeskLogFormatVW gated on component nComponent, as VeskLogComponentMessageW. */
VESKLOG_API int VESKLOG_CALL VeskLogComponentFormatVW(HVESKLOG hLog, int nComponent, int nLevel,
                                                      const wchar_t* pszFormat, va_list args,
                                                      wchar_t* pszLine, int cchLine);

/* ---- Function tracing ----------------------------------------------------------------- */

/* The entry and the exit line of a traced function, as CFnLog writes them: the message
 * "<pszFunctionName> - Entry" or "<pszFunctionName> - Exit" at level VESKLOG_FUNCTION,
 * through the logger's LogFunction (so a component logger's own gate applies); the name is
 * never taken as a format. Returns the length of the line, 0 when a component gate refused
 * it; VESKLOG_E_HANDLE, VESKLOG_E_POINTER for a null name, VESKLOG_E_MEMORY. Locks as
 * VeskLogMessageW. */
VESKLOG_API int VESKLOG_CALL VeskLogEntryW(HVESKLOG hLog, const wchar_t* pszFunctionName);
VESKLOG_API int VESKLOG_CALL VeskLogExitW(HVESKLOG hLog, const wchar_t* pszFunctionName);

/* The same as CFnLogExt writes them, for the component number nComponent given now: a
 * negative nComponent logs through the logger's own component gate, 0 or more through that
 * of nComponent (100 or more logs nothing). Results as VeskLogEntryW;
 * VESKLOG_E_COMPONENT for a plain logger. */
VESKLOG_API int VESKLOG_CALL VeskLogComponentEntryW(HVESKLOG hLog, int nComponent,
                                                    const wchar_t* pszFunctionName);
VESKLOG_API int VESKLOG_CALL VeskLogComponentExitW(HVESKLOG hLog, int nComponent,
                                                   const wchar_t* pszFunctionName);

/* ---- Shared settings ------------------------------------------------------------------ */
/* The settings are shared by every logger of the process, of both interfaces; the handle
 * only shows that a logger exists, as the C++ operations are members of a logger. */

/* Sets the log file path and clears the no-logging and failure flags, as UpdateLogFile. An
 * empty path stops all file output. Takes the shared lock. VESKLOG_OK; VESKLOG_E_HANDLE,
 * VESKLOG_E_POINTER for a null path, VESKLOG_E_MEMORY. */
VESKLOG_API int VESKLOG_CALL VeskLogSetFileW(HVESKLOG hLog, const wchar_t* pszLogFile);

/* The log file path, as GetLogFile: returns its length and copies it to pszLogFile (see
 * Buffers above). Takes the shared lock. VESKLOG_E_HANDLE, VESKLOG_E_ARGUMENT,
 * VESKLOG_E_MEMORY. */
VESKLOG_API int VESKLOG_CALL VeskLogGetFileW(HVESKLOG hLog, wchar_t* pszLogFile, int cchLogFile);

/* Sets all five settings, stored unchanged, and clears the failure flag, as
 * UpdateStaticAttributes: the log file path, the no-logging flag, the level threshold
 * (a line is output when its level is at or below it), the size limit in KB and the per
 * cent dropped from the start of the file when the limit is reached (0: no size control).
 * Takes the shared lock. Results as VeskLogSetFileW. */
VESKLOG_API int VESKLOG_CALL VeskLogSetAttributesW(HVESKLOG hLog, const wchar_t* pszLogFile,
                                                   int bNoLogging, int nLogFilter, int nLogLimit,
                                                   int nLogDelete);

/* The five settings, read together under the shared lock, as GetStaticAttributes: the path
 * is copied to pszLogFile (see Buffers above) and its length returned; the four numbers are
 * stored where the pointers point (a null pointer skips its number). Results as
 * VeskLogGetFileW. */
VESKLOG_API int VESKLOG_CALL VeskLogGetAttributesW(HVESKLOG hLog, wchar_t* pszLogFile,
                                                   int cchLogFile, int* pbNoLogging,
                                                   int* pnLogFilter, int* pnLogLimit,
                                                   int* pnLogDelete);

/* Applies a filter text to the component flags, as SetLoggingFilter(const CString&): a list
 * of entries separated by commas, each a number ("5"), a range ("3-7"), either switched
 * off by a leading minus ("-9"), or "ALL" for every component; an empty text sets every
 * flag. Other flags keep their values. Takes the component lock. VESKLOG_OK;
 * VESKLOG_E_HANDLE, VESKLOG_E_COMPONENT for a plain logger, VESKLOG_E_POINTER for a null
 * text, VESKLOG_E_MEMORY (the flags are then as they were). */
VESKLOG_API int VESKLOG_CALL VeskLogSetFilterW(HVESKLOG hLog, const wchar_t* pszFilter);

/* Sets component flags 0 to 99 from abFlags[0] to abFlags[99] (a non-zero byte sets the
 * flag), as SetLoggingFilter(const bool*). nFlags is the number of bytes abFlags holds:
 * VESKLOG_COMPONENTS or more (bytes beyond it are not read). Takes the component lock.
 * VESKLOG_OK; VESKLOG_E_HANDLE, VESKLOG_E_COMPONENT, VESKLOG_E_POINTER for a null array,
 * VESKLOG_E_ARGUMENT for fewer than VESKLOG_COMPONENTS bytes (nothing is read). */
VESKLOG_API int VESKLOG_CALL VeskLogSetFilterFlags(HVESKLOG hLog, const unsigned char* abFlags,
                                                   int nFlags);

/* Reads component flags 0 to 99 into abFlags[0] to abFlags[99], 1 for a set flag and 0 for
 * a clear one, all from one moment (under the component lock). nFlags as for
 * VeskLogSetFilterFlags; nothing is written beyond the first VESKLOG_COMPONENTS bytes.
 * Results as VeskLogSetFilterFlags. */
VESKLOG_API int VESKLOG_CALL VeskLogGetFilterFlags(HVESKLOG hLog, unsigned char* abFlags,
                                                   int nFlags);

/* Switches all component logging on (non-zero bOn) or off, as
 * CLogFileExt::SwitchExtLoggingOn and SwitchExtLoggingOff; off when the library is
 * loaded. Needs no logger and takes no lock. Always VESKLOG_OK. */
VESKLOG_API int VESKLOG_CALL VeskLogSwitchComponents(int bOn);

#if VESKLOG_UTF8
/* ---- UTF-8 forms (natively) ----------------------------------------------------------- */
/* Each does what the W function of the same name does, with UTF-8 text; buffer sizes and
 * the lengths returned count bytes. */

VESKLOG_API int VESKLOG_CALL VeskLogCreateU8(int bDebugOutput, const char* pszPrefix,
                                             HVESKLOG* phLog);
VESKLOG_API int VESKLOG_CALL VeskLogCreateComponentU8(int bDebugOutput, const char* pszPrefix,
                                                      int nComponent, const char* pszComponentName,
                                                      HVESKLOG* phLog);
VESKLOG_API int VESKLOG_CALL VeskLogMessageU8(HVESKLOG hLog, int nLevel, const char* pszMessage,
                                              char* pszLine, int cbLine);
VESKLOG_API int VESKLOG_CALL VeskLogComponentMessageU8(HVESKLOG hLog, int nComponent, int nLevel,
                                                       const char* pszMessage, char* pszLine,
                                                       int cbLine);
VESKLOG_API int VESKLOG_CALL VeskLogEntryU8(HVESKLOG hLog, const char* pszFunctionName);
VESKLOG_API int VESKLOG_CALL VeskLogExitU8(HVESKLOG hLog, const char* pszFunctionName);
VESKLOG_API int VESKLOG_CALL VeskLogComponentEntryU8(HVESKLOG hLog, int nComponent,
                                                     const char* pszFunctionName);
VESKLOG_API int VESKLOG_CALL VeskLogComponentExitU8(HVESKLOG hLog, int nComponent,
                                                    const char* pszFunctionName);
VESKLOG_API int VESKLOG_CALL VeskLogSetFileU8(HVESKLOG hLog, const char* pszLogFile);
VESKLOG_API int VESKLOG_CALL VeskLogGetFileU8(HVESKLOG hLog, char* pszLogFile, int cbLogFile);
VESKLOG_API int VESKLOG_CALL VeskLogSetAttributesU8(HVESKLOG hLog, const char* pszLogFile,
                                                    int bNoLogging, int nLogFilter, int nLogLimit,
                                                    int nLogDelete);
VESKLOG_API int VESKLOG_CALL VeskLogGetAttributesU8(HVESKLOG hLog, char* pszLogFile, int cbLogFile,
                                                    int* pbNoLogging, int* pnLogFilter,
                                                    int* pnLogLimit, int* pnLogDelete);
VESKLOG_API int VESKLOG_CALL VeskLogSetFilterU8(HVESKLOG hLog, const char* pszFilter);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VESKLIBC_H */
