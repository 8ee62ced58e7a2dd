// FileText.h: text in the log file's 8-bit encoding, which is the ANSI code page (CP_ACP,
// through the system's own conversions) on Windows and UTF-8 natively. The appender writes
// its lines in it; the printf engine's narrow conversions ("%S", "%hs", "%C") read it.
//
// None of these functions takes a lock or allocates.
#pragma once

#include <cstddef>

// The most bytes one wide character takes in the file's encoding: on Windows two in a
// double-byte code page and three where the ANSI code page is UTF-8 (a surrogate pair takes
// four for its two units); natively four, the UTF-8 of a UTF-32 character. A buffer of
// nChars * VESK_FILE_TEXT_MAX_BYTES_PER_CHAR bytes holds any text of nChars characters.
#if defined(_WIN32)
#define VESK_FILE_TEXT_MAX_BYTES_PER_CHAR 3
#else
#define VESK_FILE_TEXT_MAX_BYTES_PER_CHAR 4
#endif

// Converts the nChars wide characters at pszText to the file's encoding into pBuffer, which
// holds nCapacity bytes (sized by the caller for the worst case, see above). What the
// encoding cannot hold becomes '?' (a lone surrogate, a value beyond U+10FFFF; on Windows a
// character that the code page lacks becomes its default character). Returns the bytes
// written: 0 when nChars is 0 or less, and 0 when the text does not fit (nothing is written
// beyond the buffer).
int VeskWideToFileText(const wchar_t* pszText, int nChars, char* pBuffer, int nCapacity);

// Converts the nBytes of text in the file's encoding at pszText to wide text into pszWide,
// which holds nCapacity characters. Bytes that are no text in the encoding become U+FFFD
// natively (the code page's own replacement on Windows). Returns the characters written: 0
// when nBytes is 0 or less, and 0 when the text does not fit.
int VeskFileTextToWide(const char* pszText, int nBytes, wchar_t* pszWide, int nCapacity);

// The bytes of the character in the file's encoding that starts at p (p[0] not zero) in
// zero-terminated text, reading no byte beyond it: a lead and a trail byte in a double-byte
// code page, a UTF-8 sequence where the encoding is UTF-8 (see text/Utf.h), else one byte.
size_t VeskFileTextCharBytes(const unsigned char* p);
