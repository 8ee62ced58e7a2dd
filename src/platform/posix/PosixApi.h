// PosixApi.h: native stand-ins for the Win32 kernel and runtime services the library
// uses, under their Windows names and with the behaviour it relies on.
//
// - Critical sections are recursive pthread mutexes; entering one that another thread
//   holds spins briefly before it sleeps.
// - OutputDebugStringW writes the text, UTF-8 encoded, to standard error in one write(2),
//   so that lines of different threads never mix.
// - CP_ACP is UTF-8. WideCharToMultiByte turns what cannot be encoded (lone surrogates,
//   values beyond U+10FFFF) into '?'; MultiByteToWideChar turns bytes that are not UTF-8
//   into U+FFFD.
// - _wgetenv compares names without regard to case, as Windows does.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

typedef unsigned long DWORD;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef BOOL* LPBOOL;
typedef long LONG;

// A line of its own (the threads that wait for it spin on it), so that no other datum is
// slowed by them.
struct alignas(64) _RTL_CRITICAL_SECTION {
    pthread_mutex_t mutex;
    std::atomic<int> nHolds;  // the owner's entries; 0 while free (a hint for spinners)
};

#define CP_ACP 0u
#define CP_UTF8 65001u
// The most bytes that one wide character takes in CP_ACP: UTF-8 of a UTF-32 character.
#define VESK_ACP_MAX_BYTES_PER_CHAR 4

void InitializeCriticalSection(CRITICAL_SECTION* pSection);
void EnterCriticalSection(CRITICAL_SECTION* pSection);
void LeaveCriticalSection(CRITICAL_SECTION* pSection);
void DeleteCriticalSection(CRITICAL_SECTION* pSection);

void OutputDebugStringW(LPCWSTR pszText);

// As on Windows: cchWideChar -1 converts up to and including the terminator; cbMultiByte
// 0 returns the size needed. Returns the bytes written, or 0 when the output does not fit
// (nothing is written past cbMultiByte). Only CP_ACP and CP_UTF8 are known (both UTF-8).
int WideCharToMultiByte(UINT nCodePage, DWORD dwFlags, LPCWSTR pszWide, int cchWideChar,
                        LPSTR pszMulti, int cbMultiByte, LPCSTR pszDefaultChar,
                        LPBOOL pbUsedDefaultChar);
int MultiByteToWideChar(UINT nCodePage, DWORD dwFlags, LPCSTR pszMulti, int cbMultiByte,
                        LPWSTR pszWide, int cchWideChar);

// The value of the environment variable, found without regard to the case of its name,
// or null. The text stays valid until the same name is looked up again.
wchar_t* _wgetenv(const wchar_t* pszName);
// The value of the leading decimal digits (after blanks and an optional sign); 0 when
// there are none; saturates at the limits of int.
int _wtoi(const wchar_t* psz);

// Module entry: the reasons the entry routine is called with, and its linkage.
#define WINAPI
typedef void* LPVOID;
typedef const void* LPCVOID;
struct HINSTANCE__;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Registry and event log, used by the file failure report (see PosixEventLog.cpp).
//
// - The registry is a store private to the process, empty at load: RegCreateKeyW opens or
//   creates a key (names without regard to case) and hands out a handle until RegCloseKey;
//   RegSetValueExW stores a value. String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are
//   kept in the registry's own form, UTF-16LE, so that a value holds the same bytes as on
//   Windows; cbData counts the caller's wchar_t text in bytes.
// - RegisterEventSourceW hands out a handle that names the source; ReportEventW sends each
//   event to the system log (syslog, facility user, level error) under the source name as
//   its ident, with the strings joined by a blank. It does not call openlog: the host's own
//   syslog settings stay as they are.
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef void* HANDLE;
typedef void* PSID;
struct HKEY__;
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004

// ERROR_SUCCESS, or an error: ERROR_INVALID_HANDLE for a key that is neither a root nor
// open, ERROR_INVALID_PARAMETER for a missing name or result pointer.
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegCloseKey(HKEY hKey);
// Null for a source name that is missing or empty, or when a server is named.
HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);
// FALSE when the handle is not open or the system log cannot be reached.
BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                  WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);
BOOL DeregisterEventSource(HANDLE hEventLog);
