// LogFileIo.h: what the appender and the size check share to reach the log file: its
// opening, exclusive and with a bounded wait for another process that holds it, and the
// conversion of text to the file's 8-bit encoding. Private to the core; every function runs
// under the shared lock.
#pragma once

#include <memory>

#include "platform/File.h"
#include "platform/Kernel.h"

// Opens the log file for one line or one check, exclusively against the library in every
// process. A file that another process holds (another instance appending or trimming, or
// on Windows any program that holds it without sharing) is tried again for a bounded time
// (LOG_HELD_WAIT_MILLIS); once such a wait has run out, later opens try once without
// waiting, until one succeeds, so that a program that keeps the file open for good does
// not slow every logging call. Returns FALSE, with pError filled, when the file could not
// be opened. Caller holds the shared lock.
BOOL VeskOpenLogFile(CFile& file, const wchar_t* pszPath, UINT nOpenFlags, CFileException* pError);

// How long an open waits for a file that another process holds. A line holds the file
// for microseconds, a trim of a log at the default limit for some milliseconds; the bound
// leaves room for a loaded machine and stays well below a second.
const unsigned LOG_HELD_WAIT_MILLIS = 400;

// The end of the log as the first size check after load found it: a last line without its
// line feed (left by a process killed in the middle of its write) makes the next line
// written start with CR LF, so that the torn line stays alone and the new one is whole.
// Guarded by the shared lock.
struct CLogTail {
    bool bChecked;  // the first check has looked
    bool bTorn;     // the next line starts with CR LF
};
extern CLogTail g_logTail;

// A text in the file's 8-bit encoding (the ANSI code page on Windows, UTF-8 natively),
// converted in one pass: into a buffer inside the object for a line of usual length, on the
// heap for a longer one (std::bad_alloc passes to the caller). Characters the code page
// lacks become its default character.
class CFileText {
public:
    // bNewLineFirst puts CR LF before the text.
    CFileText(const wchar_t* pszText, int nChars, bool bNewLineFirst = false);
    CFileText(const CFileText&) = delete;
    CFileText& operator=(const CFileText&) = delete;

    const char* GetData() const { return m_pData; }
    UINT GetSize() const { return m_nSize; }

private:
    // Room for the longest message of a logging call, its timestamp and a short prefix.
    enum { SHORT_CHARS = 2200, NEW_LINE_BYTES = 2 };
    char m_szShort[NEW_LINE_BYTES + SHORT_CHARS * VESK_ACP_MAX_BYTES_PER_CHAR];
    std::unique_ptr<char[]> m_pLong;
    const char* m_pData;
    UINT m_nSize;
};
