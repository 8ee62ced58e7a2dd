// Kernel.h: the kernel and runtime services that the library calls by their Windows
// names: critical sections, OutputDebugStringW, WideCharToMultiByte and
// MultiByteToWideChar with CP_ACP, _wgetenv, _wtoi, iswdigit and iswalpha.
//
// On Windows they are the real ones; natively posix/PosixApi.h provides stand-ins with
// the behaviour the library relies on. This is the one place that picks between them.
#pragma once

#include <cwctype>

#include "VeskLibDefs.h"

#if defined(_WIN32)
#include "win32/WinApi.h"
#else
#include "posix/PosixApi.h"
#endif

// Directory used for the default log file when the environment names none: TMPDIR, then
// /tmp natively; the system's temporary directory on Windows (without a trailing
// separator). Never null.
const wchar_t* VeskTempDirectoryFallback();

// The separator of a directory and a name in a path: '\\' on Windows, '/' natively.
extern const wchar_t VESK_PATH_SEPARATOR;
