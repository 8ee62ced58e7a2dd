// CFile natively, on open(2), flock(2), lseek(2), fstat(2), ftruncate(2), read(2), write(2)
// and close(2).

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <string>

#include "platform/File.h"
#include "platform/Hooks.h"
#include "text/Utf.h"

namespace {

// Paths are wide in the library and UTF-8 on the file system. The last path opened is kept
// in its converted form, so that the log file, opened for every line, is converted once.
// One cache serves the process; an open that finds it in use by another thread (or a path
// longer than it holds) converts its path on its own.
const size_t PATH_CACHE_CHARS = 512;
struct CPathCache {
    wchar_t szWide[PATH_CACHE_CHARS];
    char szNarrow[PATH_CACHE_CHARS * VESK_UTF8_MAX_BYTES_PER_CHAR];
};
CPathCache g_pathCache = {{0}, {0}};
std::atomic_flag g_pathCacheBusy = ATOMIC_FLAG_INIT;

// The UTF-8 form of a path, for as long as the object lives.
class CNarrowPath {
public:
    explicit CNarrowPath(const wchar_t* pszPath) : m_pszPath(NULL), m_bCache(false) {
        const size_t nChars = wcslen(pszPath);
        if (nChars < PATH_CACHE_CHARS && !g_pathCacheBusy.test_and_set(std::memory_order_acquire)) {
            m_bCache = true;
            if (wmemcmp(g_pathCache.szWide, pszPath, nChars + 1) == 0) {
                m_pszPath = g_pathCache.szNarrow;
                return;
            }
            const size_t n = VeskWideToUtf8(pszPath, nChars, g_pathCache.szNarrow,
                                            sizeof(g_pathCache.szNarrow) - 1);
            if (n != VESK_UTF_NO_ROOM) {
                g_pathCache.szNarrow[n] = '\0';
                wmemcpy(g_pathCache.szWide, pszPath, nChars + 1);
                m_pszPath = g_pathCache.szNarrow;
                return;
            }
            g_pathCache.szWide[0] = 0;  // the cache holds no path now
        }
        m_strOwn = VeskUtf8String(pszPath, nChars);
        m_pszPath = m_strOwn.c_str();
    }
    ~CNarrowPath() {
        if (m_bCache) g_pathCacheBusy.clear(std::memory_order_release);
    }
    CNarrowPath(const CNarrowPath&) = delete;
    CNarrowPath& operator=(const CNarrowPath&) = delete;

    const char* Get() const { return m_pszPath; }

private:
    const char* m_pszPath;
    bool m_bCache;
    std::string m_strOwn;
};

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
        case EWOULDBLOCK:  // the lock of another open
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

CFile::CFile() : m_hFile(-1), m_pszFileName(L""), m_bCreated(false) {}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(const wchar_t* pszFileName, UINT nOpenFlags, CFileException* pError) {
    Abort();
    if (pszFileName == NULL) pszFileName = L"";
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
    // A file to create only where it is missing is opened as it is first, so that the open
    // tells whether it made the file; that costs a second call only when it did.
    const bool bTellCreated = (nFlags & O_CREAT) && (nOpenFlags & modeNoTruncate);
    m_bCreated = false;
    int fd;
    int nError = 0;
    {
        const CNarrowPath path(pszFileName);
        if (bTellCreated) {
            do {
                fd = open(path.Get(), nFlags & ~O_CREAT, 0666);
            } while (fd < 0 && errno == EINTR);
            m_bCreated = fd < 0 && errno == ENOENT;
        }
        if (!bTellCreated || m_bCreated) {
            do {
                fd = open(path.Get(), nFlags, 0666);
            } while (fd < 0 && errno == EINTR);
        }
        if (fd < 0) nError = errno;
    }
    if (fd < 0) {
        m_bCreated = false;
        if (pError) pError->SetOsError(nError, pszFileName);
        return FALSE;
    }
    // Held exclusively against every other open, as share mode 0 holds a file on Windows.
    // A file that takes no lock at all (some devices and network file systems) is used
    // without one; a file that another open holds is given up at once.
    int nLock;
    do {
        nLock = flock(fd, LOCK_EX | LOCK_NB);
    } while (nLock != 0 && errno == EINTR);
    if (nLock != 0 && errno == EWOULDBLOCK) {
        close(fd);
        if (pError) pError->SetOsError(EWOULDBLOCK, pszFileName);
        return FALSE;
    }
    if (const long lFault = VeskHookFileFault(VESK_FILE_OPEN)) {
        close(fd);
        m_bCreated = false;
        if (pError) pError->SetOsError(lFault, pszFileName);
        return FALSE;
    }
    m_hFile = fd;
    m_pszFileName = pszFileName;
    return TRUE;
}

unsigned long long CFile::Seek(long long lOff, UINT nFrom) {
    if (const long lFault = VeskHookFileFault(VESK_FILE_SEEK))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    const int nWhence = nFrom == end ? SEEK_END : (nFrom == current ? SEEK_CUR : SEEK_SET);
    const off_t nPos = lseek(static_cast<int>(m_hFile), static_cast<off_t>(lOff), nWhence);
    if (nPos < 0) CFileException::ThrowOsError(errno, m_pszFileName);
    return static_cast<unsigned long long>(nPos);
}

unsigned long long CFile::GetLength() const {
    struct stat st;
    if (fstat(static_cast<int>(m_hFile), &st) != 0)
        CFileException::ThrowOsError(errno, m_pszFileName);
    return static_cast<unsigned long long>(st.st_size);
}

void CFile::SetLength(unsigned long long nLength) {
    if (const long lFault = VeskHookFileFault(VESK_FILE_SET_LENGTH))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    int nResult;
    do {
        nResult = ftruncate(static_cast<int>(m_hFile), static_cast<off_t>(nLength));
    } while (nResult != 0 && errno == EINTR);
    if (nResult != 0) CFileException::ThrowOsError(errno, m_pszFileName);
}

bool CFile::GetLengthIfSeekable(unsigned long long& nLength) const {
    // The end found by a seek: the length of a file with positions, a failure for a pipe,
    // a socket or a terminal. (Cheaper than fstat, which looks the file up anew.)
    if (const long lFault = VeskHookFileFault(VESK_FILE_SEEK))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    const off_t nEnd = lseek(static_cast<int>(m_hFile), 0, SEEK_END);
    if (nEnd < 0) return false;
    nLength = static_cast<unsigned long long>(nEnd);
    return true;
}

UINT CFile::Read(void* pBuffer, UINT nCount) {
    if (const long lFault = VeskHookFileFault(VESK_FILE_READ))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    for (;;) {
        const ssize_t n = read(static_cast<int>(m_hFile), pBuffer, nCount);
        if (n >= 0) return static_cast<UINT>(n);
        if (errno != EINTR) CFileException::ThrowOsError(errno, m_pszFileName);
    }
}

namespace {

// Writes all nCount bytes to fd; returns 0, or the error with *pnDone the bytes written.
int WriteAll(int fd, const char* p, UINT nCount, UINT* pnDone) {
    *pnDone = 0;
    while (*pnDone < nCount) {
        const ssize_t n = write(fd, p + *pnDone, nCount - *pnDone);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        *pnDone += static_cast<UINT>(n);
    }
    return 0;
}

}  // namespace

void CFile::Write(const void* pBuffer, UINT nCount) {
    if (const long lFault = VeskHookFileFault(VESK_FILE_WRITE))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    UINT nDone;
    const int nError =
        WriteAll(static_cast<int>(m_hFile), static_cast<const char*>(pBuffer), nCount, &nDone);
    if (nError != 0) CFileException::ThrowOsError(nError, m_pszFileName);
}

void CFile::Append(const void* pBuffer, UINT nCount) {
    // Opened to append (O_APPEND), every write goes to the end: no seek is needed, and a
    // pipe or a terminal takes the bytes as well.
    if (const long lFault = VeskHookFileFault(VESK_FILE_APPEND))
        CFileException::ThrowOsError(lFault, m_pszFileName);
    const int fd = static_cast<int>(m_hFile);
    UINT nDone;
    const int nError = WriteAll(fd, static_cast<const char*>(pBuffer), nCount, &nDone);
    if (nError == 0) return;
    // The file is held exclusively, so what it has grown by since the write began is this
    // write's alone: cut it off, so that the file still ends where a whole line ended.
    struct stat st;
    if (nDone > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<unsigned long long>(st.st_size) >= nDone) {
        while (ftruncate(fd, st.st_size - static_cast<off_t>(nDone)) != 0 && errno == EINTR) {
        }
    }
    CFileException::ThrowOsError(nError, m_pszFileName);
}

void CFile::SetAppendMode(bool bAppend) {
    const int fd = static_cast<int>(m_hFile);
    const int nFlags = fcntl(fd, F_GETFL);
    if (nFlags < 0 || fcntl(fd, F_SETFL, bAppend ? (nFlags | O_APPEND) : (nFlags & ~O_APPEND)) != 0)
        CFileException::ThrowOsError(errno, m_pszFileName);
}

void CFile::Close() {
    if (m_hFile < 0) return;
    const int fd = static_cast<int>(m_hFile);
    m_hFile = -1;
    // close(2) releases the descriptor (and with it the lock) even when it reports a
    // failure: never retry it.
    if (close(fd) != 0 && errno != EINTR) CFileException::ThrowOsError(errno, m_pszFileName);
    if (const long lFault = VeskHookFileFault(VESK_FILE_CLOSE))
        CFileException::ThrowOsError(lFault, m_pszFileName);
}

void CFile::Abort() {
    if (m_hFile < 0) return;
    close(static_cast<int>(m_hFile));
    m_hFile = -1;
}

bool CFile::IsOpen() const { return m_hFile >= 0; }

unsigned long long VeskMonotonicMicros() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000ull +
           static_cast<unsigned long long>(now.tv_nsec) / 1000;
}

void VeskPauseMicros(unsigned nMicros) {
    if (nMicros == 0) {
        sched_yield();
        return;
    }
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(nMicros / 1000000);
    pause.tv_nsec = static_cast<long>(nMicros % 1000000) * 1000;
    nanosleep(&pause, NULL);
}
