// WinApi.h: the one header that includes <windows.h>, for the Win32 backend and for the
// kernel services that the rest of the library calls by their Windows names.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdlib.h>

// The most bytes that one UTF-16 unit takes in CP_ACP: two in a double-byte code page,
// three where the ANSI code page is UTF-8 (a surrogate pair takes four for two units).
#define VESK_ACP_MAX_BYTES_PER_CHAR 3

// <windows.h> maps these names to their W forms by macro; the library's own classes use
// them as member names, which must mean the same in every translation unit.
#undef LoadString
#undef GetObject
#undef Yield
