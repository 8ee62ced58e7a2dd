// CFile and CFileFind on Windows, on CreateFileW, SetFilePointerEx, ReadFile, WriteFile,
// CloseHandle and FindFirstFileW. Every file is opened with share mode 0: while it is
// open no other handle, of this process or another, can open it.

#include "platform/File.h"
#include "platform/Kernel.h"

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

CFile::CFile() : m_hFile(-1) {}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError) {
    Abort();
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

    const HANDLE hFile = CreateFileW(pszFileName ? pszFileName : L"", dwAccess, 0, NULL, dwCreation,
                                     FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        if (pError) pError->SetOsError(static_cast<long>(GetLastError()), pszFileName);
        return FALSE;
    }
    m_hFile = reinterpret_cast<intptr_t>(hFile);
    m_strFileName = pszFileName;
    return TRUE;
}

unsigned long long CFile::Seek(long long lOff, UINT nFrom) {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    const DWORD dwMethod = nFrom == end ? FILE_END : (nFrom == current ? FILE_CURRENT : FILE_BEGIN);
    LARGE_INTEGER distance;
    distance.QuadPart = lOff;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(AsHandle(m_hFile), distance, &position, dwMethod))
        CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_strFileName);
    return static_cast<unsigned long long>(position.QuadPart);
}

unsigned long long CFile::GetPosition() const {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    LARGE_INTEGER distance;
    distance.QuadPart = 0;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(AsHandle(m_hFile), distance, &position, FILE_CURRENT))
        CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_strFileName);
    return static_cast<unsigned long long>(position.QuadPart);
}

UINT CFile::Read(void* pBuffer, UINT nCount) {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    if (nCount == 0) return 0;
    DWORD dwRead = 0;
    if (!ReadFile(AsHandle(m_hFile), pBuffer, nCount, &dwRead, NULL)) {
        const DWORD dwError = GetLastError();
        // The end of the file (or of a pipe) reads as zero bytes.
        if (dwError == ERROR_HANDLE_EOF || dwError == ERROR_BROKEN_PIPE) return 0;
        CFileException::ThrowOsError(static_cast<long>(dwError), m_strFileName);
    }
    return static_cast<UINT>(dwRead);
}

void CFile::Write(const void* pBuffer, UINT nCount) {
    if (!IsOpen()) CFileException::ThrowOsError(ERROR_INVALID_HANDLE, m_strFileName);
    const char* p = static_cast<const char*>(pBuffer);
    while (nCount > 0) {
        DWORD dwWritten = 0;
        if (!WriteFile(AsHandle(m_hFile), p, nCount, &dwWritten, NULL))
            CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_strFileName);
        // A disk file takes everything or fails; nothing taken means no room.
        if (dwWritten == 0) CFileException::ThrowOsError(ERROR_DISK_FULL, m_strFileName);
        p += dwWritten;
        nCount -= static_cast<UINT>(dwWritten);
    }
}

void CFile::Close() {
    if (!IsOpen()) return;
    const HANDLE hFile = AsHandle(m_hFile);
    m_hFile = -1;
    // The handle is gone whether or not CloseHandle reports a failure.
    if (!CloseHandle(hFile))
        CFileException::ThrowOsError(static_cast<long>(GetLastError()), m_strFileName);
}

void CFile::Abort() {
    if (!IsOpen()) return;
    CloseHandle(AsHandle(m_hFile));
    m_hFile = -1;
}

bool CFile::IsOpen() const { return m_hFile != -1; }

bool CFile::IsPlainFile() const {
    if (!IsOpen() || GetFileType(AsHandle(m_hFile)) != FILE_TYPE_DISK) return false;
    const DWORD dwAttributes = GetFileAttributesW(m_strFileName);
    return dwAttributes != INVALID_FILE_ATTRIBUTES &&
           (dwAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

CFileFind::CFileFind() {}
CFileFind::~CFileFind() {}
void CFileFind::Close() {}

BOOL CFileFind::FindFile(const wchar_t* pszName) {
    if (pszName == NULL || *pszName == 0) return FALSE;
    WIN32_FIND_DATAW data;
    const HANDLE hFind = FindFirstFileW(pszName, &data);
    if (hFind == INVALID_HANDLE_VALUE) return FALSE;
    // A name with wildcards may match directories as well: any file among them counts.
    BOOL bFound = FALSE;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            bFound = TRUE;
            break;
        }
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
    return bFound;
}

long VeskReplaceFile(const wchar_t* pszSource, const wchar_t* pszTarget) {
    if (MoveFileExW(pszSource, pszTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return static_cast<long>(GetLastError());
}

long VeskRemoveFile(const wchar_t* pszFileName) {
    return DeleteFileW(pszFileName) ? 0 : static_cast<long>(GetLastError());
}
