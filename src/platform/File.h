// File.h: file access with MFC's names: CFile, CFileFind, CException and
// CFileException, plus the two whole-file operations the size control needs.
//
// CFile holds one open file. Open reports failure by its result (filling the exception
// object passed in); Seek, GetPosition, Read, Write and Close raise a CFileException
// (thrown by pointer, released with Delete) carrying a cause of the table below and the
// file's path. Destroying an open CFile closes it without raising.
//
// Windows opens with CreateFileW and share mode 0, so the file is held exclusively while
// it is open. Natively files are opened with O_CLOEXEC and mode 0666 less the umask, and a
// file opened to append (modeCreate | modeNoTruncate | modeWrite) with O_APPEND, so that
// lines of several processes never mix within a line.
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
    // FALSE and, when pError is given, sets its cause, OS error and file name.
    BOOL Open(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError = NULL);
    // Moves to lOff from nFrom and returns the new position from the start.
    unsigned long long Seek(long long lOff, UINT nFrom);
    unsigned long long SeekToEnd() { return Seek(0, end); }
    unsigned long long GetPosition() const;
    // Reads up to nCount bytes; returns the count read, 0 at the end of the file.
    UINT Read(void* pBuffer, UINT nCount);
    // Writes all nCount bytes or raises.
    void Write(const void* pBuffer, UINT nCount);
    // Closes the file; raises when the system reports a failure (the handle is gone
    // either way).
    void Close();
    // Closes without raising; harmless when not open.
    void Abort();
    bool IsOpen() const;
    // True when the open file is a regular file on disk reached by its own name: not a
    // device, pipe or other special file, and the path is not a symbolic link (or other
    // reparse point). False when not open.
    bool IsPlainFile() const;
    const CString& GetFilePath() const { return m_strFileName; }

private:
    intptr_t m_hFile;  // file descriptor or HANDLE; -1 when closed
    CString m_strFileName;
};

class CFileFind {
public:
    CFileFind();
    ~CFileFind();
    // Non-zero when a file (not a directory) exists at pszName.
    BOOL FindFile(const wchar_t* pszName);
    void Close();
};

// Replaces pszTarget with pszSource as one step (rename natively, MoveFileExW with
// replace-existing and write-through on Windows). Returns 0 on success, else the OS error.
long VeskReplaceFile(const wchar_t* pszSource, const wchar_t* pszTarget);
// Removes a file. Returns 0 on success, else the OS error.
long VeskRemoveFile(const wchar_t* pszFileName);
