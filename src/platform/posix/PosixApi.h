// PosixApi.h: native stand-ins for the Win32 kernel and runtime services the library
// uses, under their Windows names and with the behaviour it relies on.
//
// - Critical sections are recursive pthread mutexes.
// - OutputDebugStringW writes the text, UTF-8 encoded, to standard error in one write(2),
//   so that lines of different threads never mix.
// - CP_ACP is UTF-8. WideCharToMultiByte turns what cannot be encoded (lone surrogates,
//   values beyond U+10FFFF) into '?'; MultiByteToWideChar turns bytes that are not UTF-8
//   into U+FFFD.
// - _wgetenv compares names without regard to case, as Windows does.
#pragma once

#include <pthread.h>

#include <cstdint>

typedef unsigned long DWORD;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef BOOL* LPBOOL;
typedef long LONG;

struct _RTL_CRITICAL_SECTION {
    pthread_mutex_t mutex;
};

#define CP_ACP 0u
#define CP_UTF8 65001u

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
