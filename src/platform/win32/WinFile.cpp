// CFile on Windows, on CreateFileW, SetFilePointerEx, GetFileSizeEx, SetEndOfFile,
// ReadFile, WriteFile and CloseHandle. Every file is opened with share mode 0: while it is
// open no other handle, of this process or another, can open it.

#include "platform/File.h"
#include "platform/Hooks.h"
#include "platform/win32/WinApi.h"

namespace {

HANDLE AsHandle(intptr_t hFile) { return reinterpret_cast<HANDLE>(hFile); }

}  // namespace

int CFileException::OsErrorToCause(long lOsError) {
    switch (static_cast<DWORD>(lOsError)) {
        case ERROR_SUCCESS:
            return none;
        case ERROR_FILE_NOT_FOUND:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_NETWORK_ACCESS_DENIED:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
        case ERROR_INVALID_ACCESS:
        case ERROR_INVALID_TARGET_HANDLE:
            return invalidFile;
        case ERROR_CURRENT_DIRECTORY:
            return removeCurrentDir;
        case ERROR_CANNOT_MAKE:
            return directoryFull;
        case ERROR_SEEK:
        case ERROR_NEGATIVE_SEEK:
        case ERROR_SEEK_ON_DEVICE:
            return badSeek;
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return hardIO;
        case ERROR_SHARING_VIOLATION:
        case ERROR_SHARING_BUFFER_EXCEEDED:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
        case ERROR_DRIVE_LOCKED:
        case ERROR_LOCK_FAILED:
            return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

CFile::CFile() : m_hFile(-1), m_pszFileName(L""), m_bCreated(false) {}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError) {
    Abort();
    if (pszFileName == NULL) pszFileName = L"";
    DWORD dwAccess = GENERIC_READ;
    if (nOpenFlags & modeReadWrite)
        dwAccess = GENERIC_READ | GENERIC_WRITE;
    else if (nOpenFlags & modeWrite)
        dwAccess = GENERIC_WRITE;
    // modeCreate alone truncates; with modeNoTruncate an existing file keeps its content.
    // Without modeCreate the file must exist, for reading and for writing alike.
    DWORD dwCreation = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        dwCreation = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    const HANDLE hFile =
        CreateFileW(pszFileName, dwAccess, 0, NULL, dwCreation, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        m_bCreated = false;
        if (pError) pError->SetOsError(static_cast<long>(GetLastError()), pszFileName);
        return FALSE;
    }
    // OPEN_ALWAYS tells an existing file by ERROR_ALREADY_EXISTS.
    m_bCreated = dwCreation == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS;
    if (const long lFault = VeskHookFileFault(VESK_FILE_OPEN)) {
        CloseHandle(hFile);
        m_bCreated = false;
        if (pError) pError->SetOsError(lFault, pszFileName);
        return FALSE;
    }
    m_hFile = reinterpret_cast<intptr_t>(hFile);
    m_pszFileName = pszFileName;
    return TRUE;
}

unsigned long long CFile::Seek(long long lOff, UINT nFrom) {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_pszFileName);
    if (const long lFault = VeskHookFileFault(VESK_FILE_SEEK))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    const DWORD dwMethod = nFrom == end ? FILE_END : (nFrom == current ? FILE_CURRENT : FILE_BEGIN);
    LARGE_INTEGER distance;
    distance.QuadPart = lOff;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(AsHandle(m_hFile), distance, &position, dwMethod))
        CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_pszFileName);
    return static_cast<unsigned long long>(position.QuadPart);
}

unsigned long long CFile::GetLength() const {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_pszFileName);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(AsHandle(m_hFile), &size))
        CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_pszFileName);
    return static_cast<unsigned long long>(size.QuadPart);
}

void CFile::SetLength(unsigned long long nLength) {
    if (const long lFault = VeskHookFileFault(VESK_FILE_SET_LENGTH))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    Seek(static_cast<long long>(nLength), begin);
    if (!SetEndOfFile(AsHandle(m_hFile)))
        CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_pszFileName);
}

bool CFile::GetLengthIfSeekable(unsigned long long& nLength) const {
    if (!IsOpen() || GetFileType(AsHandle(m_hFile)) != FILE_TYPE_DISK) return false;
    if (const long lFault = VeskHookFileFault(VESK_FILE_SEEK))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    nLength = GetLength();
    return true;
}

UINT CFile::Read(void* pBuffer, UINT nCount) {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_pszFileName);
    if (const long lFault = VeskHookFileFault(VESK_FILE_READ))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    if (nCount == 0) return 0;
    DWORD dwRead = 0;
    if (!ReadFile(AsHandle(m_hFile), pBuffer, nCount, &dwRead, NULL)) {
        const DWORD dwError = GetLastError();
        // The end of the file (or of a pipe) reads as zero bytes.
        if (dwError == ERROR_HANDLE_EOF || dwError == ERROR_BROKEN_PIPE) return 0;
        CFileException::ThrowOsError(static_cast<long>(dwError), m_pszFileName);
    }
    return static_cast<UINT>(dwRead);
}

namespace {

// Writes all nCount bytes to hFile; returns ERROR_SUCCESS, or the error with *pnDone the
// bytes written.
DWORD WriteAll(HANDLE hFile, const char* p, UINT nCount, UINT* pnDone) {
    *pnDone = 0;
    while (*pnDone < nCount) {
        DWORD dwWritten = 0;
        if (!WriteFile(hFile, p + *pnDone, nCount - *pnDone, &dwWritten, NULL))
            return GetLastError();
        // A disk file takes everything or fails; nothing taken means no room.
        if (dwWritten == 0) return ERROR_DISK_FULL;
        *pnDone += static_cast<UINT>(dwWritten);
    }
    return ERROR_SUCCESS;
}

}  // namespace

void CFile::Write(const void* pBuffer, UINT nCount) {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_pszFileName);
    if (const long lFault = VeskHookFileFault(VESK_FILE_WRITE))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    UINT nDone;
    const DWORD dwError =
        WriteAll(AsHandle(m_hFile), static_cast<const char*>(pBuffer), nCount, &nDone);
    if (dwError != ERROR_SUCCESS)
        CFileException::ThrowOsError(static_cast<long>(dwError), m_pszFileName);
}

void CFile::Append(const void* pBuffer, UINT nCount) {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_pszFileName);
    if (const long lFault = VeskHookFileFault(VESK_FILE_APPEND))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    const HANDLE hFile = AsHandle(m_hFile);
    // A disk file is written at its end; a pipe or a console has no end to move to, which is
    // only asked about when the move fails.
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER end;
    const bool bDisk = SetFilePointerEx(hFile, zero, &end, FILE_END) != FALSE;
    if (!bDisk) {
        const DWORD dwError = GetLastError();
        if (GetFileType(hFile) == FILE_TYPE_DISK)
            CFileException::ThrowOsError(static_cast<long>(dwError), m_pszFileName);
    }
    UINT nDone;
    const DWORD dwError = WriteAll(hFile, static_cast<const char*>(pBuffer), nCount, &nDone);
    if (dwError == ERROR_SUCCESS) return;
    // The file is held exclusively: cut off what this write added, so that the file still
    // ends where a whole line ended.
    if (bDisk && nDone > 0 && SetFilePointerEx(hFile, end, NULL, FILE_BEGIN)) SetEndOfFile(hFile);
    CFileException::ThrowOsError(static_cast<long>(dwError), m_pszFileName);
}

void CFile::SetAppendMode(bool) {}

void CFile::Close() {
    if (!IsOpen()) return;
    const HANDLE hFile = AsHandle(m_hFile);
    m_hFile = -1;
    // The handle is gone whether or not CloseHandle reports a failure.
    if (!CloseHandle(hFile))
        CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_pszFileName);
    if (const long lFault = VeskHookFileFault(VESK_FILE_CLOSE))
        CFileException::ThrowOsError(lFault, m_pszFileName);
}

void CFile::Abort() {
    if (!IsOpen()) return;
    CloseHandle(AsHandle(m_hFile));
    m_hFile = -1;
}

bool CFile::IsOpen() const { return m_hFile != -1; }

unsigned long long VeskMonotonicMicros() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const unsigned long long nTicks = static_cast<unsigned long long>(now.QuadPart);
    const unsigned long long nPerSecond = static_cast<unsigned long long>(frequency.QuadPart);
    return nTicks / nPerSecond * 1000000ull + nTicks % nPerSecond * 1000000ull / nPerSecond;
}

void VeskPauseMicros(unsigned nMicros) {
    // Sleep counts whole milliseconds: shorter pauses give up the rest of the time slice.
    Sleep(nMicros < 1000 ? 0 : nMicros / 1000);
}
