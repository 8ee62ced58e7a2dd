// Format.h: the wide printf engine used by CString::Format and by the message buffer of
// every logging call. It is the library's own, identical on every target, and follows
// the Windows C runtime's wide rules, which host code is written for:
//
// - conversions d i u o x X c C s S p e E f F g G a A n and %%;
// - "%s" and "%c" take wide text; "%S", "%C", "%hs", "%hc" narrow text; "%ls", "%lc",
//   "%ws", "%wc" wide text. Narrow text is decoded from CP_ACP (the ANSI code page on
//   Windows, UTF-8 natively); a "%C" byte that decodes to nothing prints '?';
// - size prefixes h hh l ll L I I32 I64 j z t w: l is the target's long, I pointer-sized,
//   I32 32-bit, I64 64-bit, L a long double for floating-point conversions (and a
//   long long for integer ones), h and hh narrow an integer to short and char; w only
//   selects wide text;
// - flags - + 0 space #; "*" width and precision (a negative "*" width means left
//   alignment, a negative precision none). A precision gives integers a minimum number
//   of digits (a zero with precision 0 prints no digit) and bounds the characters of a
//   string. '0' pads numbers only, and not when left-aligned or, for integers, when a
//   precision is given; '#' adds 0x or 0X to non-zero hex, a leading 0 to octal, and
//   keeps the point of e, f and g;
// - "%p" prints the pointer as upper-case hex digits, zero-padded to its width (8 digits
//   for 32-bit pointers, 16 for 64-bit), without prefix ('#' and a precision are ignored);
// - a null string argument prints "(null)", cut by a precision and padded like any text;
// - "%n" writes nothing: formatting stops there and the call reports failure;
// - any other character after '%' (after its flags, width, precision and size) is copied
//   to the output by itself, which is how "%%" prints '%'; a format ending inside a
//   conversion ends the text there.
//
// Only the digits of floating-point values come from the C library (the narrow snprintf,
// with the flags and precision); "inf" and "nan" are spelled as it spells them.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/Hooks.h"

// Formats into pszBuffer, which holds nCapacity wide characters (terminator included):
// at most nCapacity - 1 characters are written, then a terminating zero; nothing is ever
// written past the buffer. With nCapacity 0 (or a null pszBuffer) nothing is written at
// all, which measures the text. Thread-safe; takes no lock. Exported by the test library
// only, for its tests.
//
// Returns the length of the whole formatted text (which may exceed what was stored), or
// -1 when formatting was refused (a "%n" conversion) or the text would be longer than
// INT_MAX characters; the buffer then holds (terminated) what was formatted before it.
// A null format formats as an empty text.
//
// With a precision, at most 4 * precision bytes of a narrow string are read (enough for
// that many characters in any code page), and at most precision characters of a wide
// one; without one, strings must be zero-terminated. Decoding a long narrow string may
// allocate; std::bad_alloc then passes to the caller.
VESKLIB_TEST_API int VeskFormatV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                 va_list args);
VESKLIB_TEST_API int VeskFormat(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                ...);
