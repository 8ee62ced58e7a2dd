// DebugOutput.h: the debugger output, where the lines of a debug-output logger go, and every
// line once the log file has failed: OutputDebugStringW on Windows (a debugger, DebugView,
// vesklog --debug-output read it); natively standard error, the text in UTF-8 (what has no
// UTF-8 form becomes '?') handed over in one write, so that the lines of different threads
// never mix.
#pragma once

// Sends the zero-terminated text as it is (a line brings its own CR LF); a null text sends
// nothing. Takes no lock of the library; a failing write is not reported (natively the text
// is converted on the heap first, and std::bad_alloc passes to the caller).
void VeskDebugOutput(const wchar_t* pszText);
