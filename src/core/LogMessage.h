// LogMessage.h: the message of a logging call, formatted into its fixed buffer. The C++
// operations (CLogFile::LogV) and the C interface's format forms both go through it, so a
// message is cut at the same place whichever way it is logged.
#pragma once

#include <cstdarg>

#include "text/Format.h"

// Size of the message buffer of a logging call, terminator included: a message keeps at
// most LOG_MESSAGE_BUFFER - 1 characters.
const int LOG_MESSAGE_BUFFER = 2048;

// Formats pszFormat with args into szMessage. Text beyond the buffer is cut, and never
// formatted: whatever width or precision the format asks for, the work stops when the
// buffer is full. A refused conversion ("%n") keeps what came before it; a null format gives
// an empty message. Takes no lock.
inline void VeskFormatLogMessage(wchar_t (&szMessage)[LOG_MESSAGE_BUFFER], const wchar_t* pszFormat,
                                 va_list args) {
    szMessage[0] = 0;
    VeskFormatCutV(szMessage, LOG_MESSAGE_BUFFER, pszFormat, args);
}
