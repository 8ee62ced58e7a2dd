// LogFileSession.h: the writer's open of the log: the open with its bounded wait for a file
// that another process holds, the size check and the in-place trim through that open, the
// end of a line torn by a killed writer, the batch buffer that lines of a round are written
// from, and the close. One object of the appender, used by the holder of the writer's role
// only.
//
// An open serves the lines of one path and one epoch of the settings; it is made for reading
// and writing, so that their size checks run through it (a file that cannot be read is
// appended to without them), and it is closed before the lines' calls return.
#pragma once

#include <memory>

#include "VeskString.h"
#include "core/LineRecord.h"
#include "platform/File.h"
#include "platform/FileText.h"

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

    // Room for the longest message of a logging call, its timestamp and a short prefix.
    enum { SHORT_CHARS = 2200, NEW_LINE_BYTES = 2 };

private:
    char m_szShort[NEW_LINE_BYTES + SHORT_CHARS * VESK_FILE_TEXT_MAX_BYTES_PER_CHAR];
    std::unique_ptr<char[]> m_pLong;
    const char* m_pData;
    UINT m_nSize;
};

class CLogFileSession {
public:
    CLogFileSession();
    CLogFileSession(const CLogFileSession&) = delete;
    CLogFileSession& operator=(const CLogFileSession&) = delete;

    // Opens the log at pPath for lines built under epoch nEpoch, creating it if it does not
    // exist. A file that another process holds is tried again for up to LOG_HELD_WAIT_MILLIS;
    // once such a wait has run out, later opens try once without waiting until one succeeds,
    // so that a program that keeps the file open for good does not slow every logging call.
    // False when it cannot be opened. A std::bad_alloc passes to the caller, with nothing
    // open.
    bool Open(const CLogPath* pPath, unsigned long long nEpoch);
    bool IsOpen() const { return m_file.IsOpen(); }
    // True when the open serves lines of pPath and nEpoch.
    bool IsOpenFor(const CLogPath* pPath, unsigned long long nEpoch) const {
        return m_file.IsOpen() && pPath == m_pPath && nEpoch == m_nEpoch;
    }

    // The size check before a line, through the open: trims the log in place once it has
    // reached the limit (nLogLimit KB; negative: no limit; nLogDelete per cent, 0 or less: no
    // size control), and on the first check after load finds a torn last line. Nothing to
    // do when the open cannot read the file, or when the open made the file and nothing has
    // been written to it since (a check finds no file then). A failing read, write, seek or
    // cut raises a CFileException; a std::bad_alloc passes to the caller before anything of
    // the file has changed.
    void Check(int nLogLimit, int nLogDelete);
    // The size check through an open of its own, made without creating the file: a log that
    // does not exist, cannot be opened for reading and writing or stays held by another
    // process is left as it is. Raises as Check. The session must be closed.
    void CheckAlone(const wchar_t* pszPath, int nLogLimit, int nLogDelete);

    // Appends the lines [pFirst, pEnd) through the open, each marked written once it is in
    // the file: copied (as their callers converted them) or converted into the batch buffer
    // and written in as few writes as fit; a line alone is written from its own converted
    // bytes. Every append is whole or nothing, so the file always ends at a line boundary.
    // A std::bad_alloc converting a long line goes to that line (lost), the others are
    // written. A failing write raises its CFileException: the lines before the one that met
    // it are in the file, that one and those after it are still pending.
    void Append(CLineRecord* pFirst, CLineRecord* pEnd);

    // Closes the open; raises a CFileException when the system reports a failure (closed
    // either way). Harmless when closed.
    void Close();
    // Closes without a word (after a failure, or for a child of fork whose copy of the
    // writer's open must not keep the parent's lock on the file).
    void Abort();

    // How long an open waits for a file that another process holds. A line holds the file
    // for microseconds, a trim of a log at the default limit for some milliseconds; the
    // bound leaves room for a loaded machine and stays well below a second.
    static const unsigned LOG_HELD_WAIT_MILLIS = 400;

private:
    // Whether the size check has anything to do under nLogDelete.
    bool CheckIsDue(int nLogDelete) const { return nLogDelete > 0 || !m_bTailChecked; }
    // The check's work on an open made for reading.
    void CheckOpenFile(CFile& log, int nLogLimit, int nLogDelete);
    BOOL OpenWaiting(CFile& file, const wchar_t* pszPath, UINT nOpenFlags,
                     CFileException* pError);
    // Appends pFirst alone through CFileText (a line longer than the batch buffer, or not
    // converted by its caller): true when it is in the file.
    bool AppendAlone(CLineRecord& line);
    // Marks the lines [pFirst, pEnd) written: the file's last line is whole again.
    void MarkWritten(CLineRecord* pFirst, CLineRecord* pEnd);

    CFile m_file;
    CFileException m_openError;  // why the last open failed, reused from open to open
    const CLogPath* m_pPath;  // the path of the open (null while closed)
    unsigned long long m_nEpoch;
    bool m_bReadable;      // the open can read the file: size checks run through it
    bool m_bFresh;         // the open made the file, and nothing has been written to it since
    bool m_bHeld;          // the last open gave up on a file another process holds
    bool m_bTailChecked;   // the first check after load has looked at the end of the file
    bool m_bTailTorn;      // the file ends in a torn line: the next line starts with CR LF
    // The lines of a round are copied or converted into this buffer and written in one go
    // while they fit; a line longer than it goes on its own.
    enum { LOG_BATCH_BYTES = 64 * 1024 };
    char m_aBatch[LOG_BATCH_BYTES];
};
