// VeskLibDefs.h: the export macro and the few platform types that the public
// declarations of VeskLib use.
//
// VESKLIB_API marks what the library exports (classes, data and functions): it exports
// when the library itself is built and imports in the host, the way AFX_EXT_CLASS does
// for an MFC extension module. The types below are declared exactly as the Windows
// headers declare them, so that a host may include <windows.h> before or after this file.
#pragma once

#if defined(_WIN32)
#if defined(VESKLIB_BUILDING)
#define VESKLIB_API __declspec(dllexport)
#else
#define VESKLIB_API __declspec(dllimport)
#endif
#define VESKLIB_CDECL __cdecl
#else
#define VESKLIB_API __attribute__((visibility("default")))
#define VESKLIB_CDECL
#endif

#ifndef NULL
#define NULL 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned int UINT;
typedef int BOOL;

// The process-wide lock type. On Windows this is the kernel's own critical section;
// natively the library defines the structure itself. Declarations only need the name.
struct _RTL_CRITICAL_SECTION;
typedef struct _RTL_CRITICAL_SECTION CRITICAL_SECTION;
