// Format.h: the wide printf engine used by CString::Format and by the message buffer of
// every logging call. It is the library's own, identical on every target, and follows
// the Windows C runtime's wide rules, which host code is written for:
//
// - conversions d i u o x X c C s S p e E f F g G a A n and %%;
// - "%s" and "%c" take wide text; "%S", "%C", "%hs", "%hc" narrow text; "%ls", "%lc",
//   "%ws", "%wc" wide text. Narrow text is decoded from CP_ACP (the ANSI code page on
//   Windows, UTF-8 natively);
// - size prefixes h hh l ll L I I32 I64 j z t w; flags - + 0 space #; "*" width and
//   precision (a negative "*" width means left alignment, a negative precision none);
// - "%p" prints the pointer as upper-case hex digits, zero-padded to its width;
// - a null string argument prints "(null)";
// - "%n" writes nothing: formatting stops there and the call reports failure;
// - an unknown conversion is copied to the output as it stands.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "VeskLibDefs.h"

// Formats into pszBuffer, which holds nCapacity wide characters (terminator included):
// at most nCapacity - 1 characters are written, then a terminating zero; nothing is ever
// written past the buffer. With nCapacity 0 nothing is written at all (pszBuffer may then
// be null), which measures the text. Exported for the tests.
//
// Returns the length of the whole formatted text (which may exceed what was stored), or
// -1 when formatting was refused (a "%n" conversion); the buffer then holds the text
// formatted before it. A null format formats as an empty text.
VESKLIB_API int VeskFormatV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, va_list args);
VESKLIB_API int VeskFormat(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat, ...);
