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
// Floating point: the digits of finite values come from the C library (the narrow
// snprintf, with the flags and precision). A precision beyond the digits any value of the
// type can have (1,074 after the point for a double's exact value, 16,445 for an x87 long
// double) is made up with zeros here, which are the same characters, so that no precision
// makes the C library do more work than the type needs. Infinities and NaNs are spelled
// here, the same on every target: "inf" and "nan", "INF" and "NAN" for F E G A, after a
// sign as for any value ("-inf", "-nan" when the sign bit is set, "+inf" with '+', " nan"
// with a space); a precision is ignored and the '0' flag pads them with spaces.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/Hooks.h"

// Formats into pszBuffer, which holds nCapacity wide characters (terminator included):
// at most nCapacity - 1 characters are written, then a terminating zero; nothing is ever
// written past the buffer. With nCapacity 0 (or a null pszBuffer) nothing is written at
// all, which measures the text. Thread-safe; takes no lock; never allocates except for
// the digits of a long double with thousands of digits (std::bad_alloc then passes to the
// caller). Exported by the test library only, for its tests.
//
// Returns the length of the whole formatted text (which may exceed what was stored), or
// -1 when formatting was refused (a "%n" conversion) or the text would be longer than
// INT_MAX characters; the buffer then holds (terminated) what was formatted before it.
// A null format formats as an empty text. The work beyond the buffer is counting: a
// width or a precision costs no time for the characters that are not stored.
//
// A string with a precision is read no further than the characters printed: at most
// precision wide characters, or the bytes of at most precision narrow characters (one
// to four bytes each, as the code page groups them). Without one, strings must be
// zero-terminated.
VESKLIB_TEST_API int VeskFormatV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                 va_list args);
VESKLIB_TEST_API int VeskFormat(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                ...);

// The same for a caller that keeps only what fits (a logging call's message buffer): all
// work stops once the buffer is full, so nothing beyond it is formatted, measured or read
// (not the rest of a long string, not the arguments of later conversions). The buffer
// holds exactly what VeskFormatV would store there, terminated. Returns the number of
// characters stored before the terminator (0 with nCapacity 0 or a null buffer); a "%n"
// ends the text as in VeskFormatV, but is not reported, and one after the cut is never
// reached. Thread-safe; takes no lock. Exported by the test library only.
VESKLIB_TEST_API int VeskFormatCutV(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                    va_list args);
VESKLIB_TEST_API int VeskFormatCut(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                   ...);

// What one run of the engine did, for the library's own callers that need more than one
// number (CString::FormatV tells a refusal from a text too long for an int).
struct VESK_FORMAT_RESULT {
    unsigned long long nLength;  // of the text formatted, up to a refusal; stored or not
    size_t nStored;              // characters stored before the terminator
    bool bRefused;               // a "%n" ended the text
};

// The engine itself: VeskFormatV with bStopWhenFull false, VeskFormatCutV with it true
// (nLength then counts only what was formatted before the stop).
VESK_FORMAT_RESULT VeskFormatText(wchar_t* pszBuffer, size_t nCapacity, const wchar_t* pszFormat,
                                  va_list args, bool bStopWhenFull);
