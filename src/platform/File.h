// File.h: file access with MFC's names: CFile, CException and CFileException.
//
// CFile holds one open file. Open reports failure by its result (filling the exception
// object passed in); Seek, GetLength, SetLength, Read, Write, Append and Close
// raise a CFileException (thrown by pointer, released with Delete) carrying a cause of the
// table below and the file's path. Destroying an open CFile closes it without raising.
//
// Every open holds the file exclusively against every other CFile open, in this process
// and in any other, until it is closed: on Windows CreateFileW with share mode 0; natively
// an exclusive advisory lock (flock) on the open file, so that programs that open the file
// without locking it (a reader, tail -f) are not kept out. Natively files are opened with
// O_CLOEXEC and mode 0666 less the umask, and a file opened to append (modeCreate |
// modeNoTruncate | modeWrite) with O_APPEND, so that appending needs no seek and also works
// on a pipe or a terminal.
#pragma once

#include <cstdint>

#include "VeskString.h"

class CException {
public:
    virtual ~CException();
    // Releases an exception object raised by the library (they are heap objects).
    void Delete();
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14
    };

    explicit CFileException(int cause = none, long lOsError = -1,
                            const wchar_t* pszFileName = NULL);

    // The cause for an operating-system error code (errno natively, GetLastError on
    // Windows), by meaning; anything unknown is genericException.
    static int OsErrorToCause(long lOsError);
    // Fills this object for lOsError on the file pszFileName (the cause by meaning).
    void SetOsError(long lOsError, const wchar_t* pszFileName);
    // Raises a CFileException for lOsError on the file pszFileName.
    [[noreturn]] static void ThrowOsError(long lOsError, const wchar_t* pszFileName);

    int m_cause;
    long m_lOsError;
    CString m_strFileName;
};

// True for a failure to open a file that another open holds (sharingViolation,
// lockViolation): a wait may see it free.
inline bool VeskIsHeldElsewhere(const CFileException& error) {
    return error.m_cause == CFileException::sharingViolation ||
           error.m_cause == CFileException::lockViolation;
}

class CFile {
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens pszFileName with nOpenFlags. Returns TRUE on success; on failure returns
    // FALSE and, when pError is given, sets its cause, OS error and file name. A file that
    // another open holds gives sharingViolation (or lockViolation on Windows). The name is
    // not copied: it must stay valid while the file is open (failures raised carry a copy).
    BOOL Open(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    // After an open with modeCreate and modeNoTruncate: true when the open made the file (it
    // did not exist before), false when it opened one that existed.
    bool WasCreated() const { return m_bCreated; }
    // Open, and while the file is held by another open (sharingViolation, lockViolation)
    // tries again with a growing pause, from a fraction of a millisecond up, until
    // nWaitMillis have passed in all; with 0 it tries once. The result is that of the last
    // try.
    BOOL OpenWaiting(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError,
                     unsigned nWaitMillis);
    // Moves to lOff from nFrom and returns the new position from the start.
    unsigned long long Seek(long long lOff, UINT nFrom);
    // The length of the open file, from the open handle.
    unsigned long long GetLength() const;
    // Cuts the file to nLength bytes (or extends it with zeros).
    void SetLength(unsigned long long nLength);
    // False for a file without positions (a pipe, a socket, a terminal), whose length
    // means nothing and which can only be appended to; else true with the length in
    // nLength (raises as GetLength does, on Windows). Natively one seek to the end, which
    // leaves the position there.
    bool GetLengthIfSeekable(unsigned long long& nLength) const;
    // Reads up to nCount bytes; returns the count read, 0 at the end of the file.
    UINT Read(void* pBuffer, UINT nCount);
    // Writes all nCount bytes at the current position or raises.
    void Write(const void* pBuffer, UINT nCount);
    // Writes all nCount bytes at the end of the file, or none of them: when the write
    // fails part-way (a full disk, the file size limit) the file is cut back to the length
    // it had before (a failure of that cut is ignored), then the failure is raised. On a
    // file without positions the bytes are written where the file takes them.
    void Append(const void* pBuffer, UINT nCount);
    // Natively a file opened to append writes every byte at its end whatever its position;
    // SetAppendMode(false) leaves that mode, so that writes go to the position (a trim
    // through the open of its lines), and SetAppendMode(true) takes it again; raises on a
    // failure. On Windows writes always go to the position and Append moves to the end
    // itself, so there is nothing to do.
    void SetAppendMode(bool bAppend);
    // Closes the file; raises when the system reports a failure (the handle is gone
    // either way).
    void Close();
    // Closes without raising; harmless when not open.
    void Abort();
    bool IsOpen() const;

private:
    intptr_t m_hFile;              // file descriptor or HANDLE; -1 when closed
    const wchar_t* m_pszFileName;  // the caller's text, while open; "" when closed
    bool m_bCreated;               // the last open made the file
};

// The clock and the pause that OpenWaiting uses, one pair per backend: microseconds of a
// clock that only moves forward, and a pause of about nMicros (at least a yield).
unsigned long long VeskMonotonicMicros();
void VeskPauseMicros(unsigned nMicros);
