// CFile and CFileFind natively, on open(2), lseek(2), read(2), write(2) and close(2).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/File.h"
#include "platform/Kernel.h"

namespace {

// Paths are wide in the library and UTF-8 on the file system.
std::string NarrowPath(const wchar_t* pszPath) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, pszPath, -1, NULL, 0, NULL, NULL);
    std::string out(n > 0 ? n : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, pszPath, -1, &out[0], n, NULL, NULL);
    out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
    return out;
}

}  // namespace

int CFileException::OsErrorToCause(long lOsError) {
    switch (lOsError) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
            return accessDenied;
        case EBADF:
            return invalidFile;
        case ESPIPE:
        case EOVERFLOW:
            return badSeek;
        case EIO:
            return hardIO;
        case EBUSY:
        case ETXTBSY:
            return sharingViolation;
        case EDEADLK:
        case ENOLCK:
            return lockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return diskFull;
        default:
            return genericException;
    }
}

CFile::CFile() : m_hFile(-1) {}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError) {
    Abort();
    int nFlags = O_CLOEXEC;
    if (nOpenFlags & modeReadWrite)
        nFlags |= O_RDWR;
    else if (nOpenFlags & modeWrite)
        nFlags |= O_WRONLY;
    else
        nFlags |= O_RDONLY;
    if (nOpenFlags & modeCreate) {
        nFlags |= O_CREAT;
        if (nOpenFlags & modeNoTruncate) {
            if (nOpenFlags & (modeWrite | modeReadWrite)) nFlags |= O_APPEND;
        } else {
            nFlags |= O_TRUNC;
        }
    }
    const std::string path = NarrowPath(pszFileName ? pszFileName : L"");
    int fd;
    do {
        fd = open(path.c_str(), nFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (pError) pError->SetOsError(errno, pszFileName);
        return FALSE;
    }
    m_hFile = fd;
    m_strFileName = pszFileName;
    return TRUE;
}

unsigned long long CFile::Seek(long long lOff, UINT nFrom) {
    const int nWhence = nFrom == end ? SEEK_END : (nFrom == current ? SEEK_CUR : SEEK_SET);
    const off_t nPos = lseek(static_cast<int>(m_hFile), static_cast<off_t>(lOff), nWhence);
    if (nPos < 0) CFileException::ThrowOsError(errno, m_strFileName);
    return static_cast<unsigned long long>(nPos);
}

unsigned long long CFile::GetPosition() const {
    const off_t nPos = lseek(static_cast<int>(m_hFile), 0, SEEK_CUR);
    if (nPos < 0) CFileException::ThrowOsError(errno, m_strFileName);
    return static_cast<unsigned long long>(nPos);
}

UINT CFile::Read(void* pBuffer, UINT nCount) {
    for (;;) {
        const ssize_t n = read(static_cast<int>(m_hFile), pBuffer, nCount);
        if (n >= 0) return static_cast<UINT>(n);
        if (errno != EINTR) CFileException::ThrowOsError(errno, m_strFileName);
    }
}

void CFile::Write(const void* pBuffer, UINT nCount) {
    const char* p = static_cast<const char*>(pBuffer);
    while (nCount > 0) {
        const ssize_t n = write(static_cast<int>(m_hFile), p, nCount);
        if (n < 0) {
            if (errno == EINTR) continue;
            CFileException::ThrowOsError(errno, m_strFileName);
        }
        if (n == 0) CFileException::ThrowOsError(ENOSPC, m_strFileName);
        p += n;
        nCount -= static_cast<UINT>(n);
    }
}

void CFile::Close() {
    if (m_hFile < 0) return;
    const int fd = static_cast<int>(m_hFile);
    m_hFile = -1;
    // close(2) releases the descriptor even when it reports a failure: never retry it.
    if (close(fd) != 0 && errno != EINTR) CFileException::ThrowOsError(errno, m_strFileName);
}

void CFile::Abort() {
    if (m_hFile < 0) return;
    close(static_cast<int>(m_hFile));
    m_hFile = -1;
}

bool CFile::IsOpen() const { return m_hFile >= 0; }

bool CFile::IsPlainFile() const {
    if (m_hFile < 0) return false;
    struct stat opened;
    struct stat named;
    return fstat(static_cast<int>(m_hFile), &opened) == 0 && S_ISREG(opened.st_mode) &&
           lstat(NarrowPath(m_strFileName).c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

CFileFind::CFileFind() {}
CFileFind::~CFileFind() {}
void CFileFind::Close() {}

BOOL CFileFind::FindFile(const wchar_t* pszName) {
    if (pszName == NULL) return FALSE;
    struct stat st;
    return (stat(NarrowPath(pszName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ? TRUE : FALSE;
}

long VeskReplaceFile(const wchar_t* pszSource, const wchar_t* pszTarget) {
    return rename(NarrowPath(pszSource).c_str(), NarrowPath(pszTarget).c_str()) == 0 ? 0 : errno;
}

long VeskRemoveFile(const wchar_t* pszFileName) {
    return unlink(NarrowPath(pszFileName).c_str()) == 0 ? 0 : errno;
}
