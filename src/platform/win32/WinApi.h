// WinApi.h: the one header that includes <windows.h>, for the files of the Windows backend
// (and the Windows-only tests and tools that call Win32 themselves). Nothing outside
// src/platform/win32/ in the library includes it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// <windows.h> maps these names to their W forms by macro; the library's own classes use
// them as member names, which must mean the same in every translation unit.
#undef LoadString
#undef GetObject
#undef Yield
