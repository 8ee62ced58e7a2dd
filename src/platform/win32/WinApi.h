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

// <windows.h> maps these names to their W forms by macro; the library's own classes use
// them as member names, which must mean the same in every translation unit.
#undef LoadString
#undef GetObject
#undef Yield
