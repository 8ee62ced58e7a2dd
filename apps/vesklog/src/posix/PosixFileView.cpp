// Looks at a log natively: one descriptor kept from look to look, read with pread; no
// advisory lock is ever taken, so writers never wait for the reader.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LogFileView.h"

// Keeps hold of one log while its path may be renamed or replaced: the descriptor stays on the
// file it was opened on, whatever the path names later. BeginLook opens the path only when m_hFile
// is -1, then reports on the held file; ReadAt and Length use that same descriptor, so they need a
// BeginLook that returned LOOK_OPEN first. EndLook(true) drops it, and the next BeginLook opens
// the path afresh.
CLogFileView::CLogFileView(const std::string& strPath) : m_strPath(strPath), m_hFile(-1) {}

CLogFileView::~CLogFileView() {
    if (m_hFile >= 0) close(static_cast<int>(m_hFile));
}

int CLogFileView::BeginLook(VESKLOG_FILE_LOOK& look, std::string& strError) {
    if (m_hFile < 0) {
        const int fd = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            // Nothing at the path is a result of its own, so strError is left unset.
            if (errno == ENOENT || errno == ENOTDIR) return LOOK_MISSING;
            strError = strerror(errno);
            return LOOK_FAILED;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            strError = S_ISDIR(st.st_mode) ? strerror(EISDIR) : strerror(errno);
            close(fd);
            return LOOK_FAILED;
        }
        m_hFile = fd;
    }
    struct stat held;
    if (fstat(static_cast<int>(m_hFile), &held) != 0) {
        strError = strerror(errno);
        return LOOK_FAILED;
    }
    look.id.nVolume = static_cast<unsigned long long>(held.st_dev);
    look.id.nIndex = static_cast<unsigned long long>(held.st_ino);
    look.nSize = S_ISREG(held.st_mode) ? static_cast<unsigned long long>(held.st_size) : 0;
    look.tModified = static_cast<long long>(held.st_mtime);
    struct stat named;
    // Also true when the path names nothing any more; the held file can still be read.
    look.bNameMoved = stat(m_strPath.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
                      named.st_ino != held.st_ino;
    return LOOK_OPEN;
}

bool CLogFileView::ReadAt(unsigned long long nOffset, size_t nCount, std::string& out) {
    out.resize(nCount);
    size_t nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = pread(static_cast<int>(m_hFile), &out[nDone], nCount - nDone,
                                static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        // End of file is no error: asking for 100 bytes with 60 left returns true and 60 bytes.
        if (n == 0) break;
        nDone += static_cast<size_t>(n);
    }
    out.resize(nDone);
    return true;
}

bool CLogFileView::Length(unsigned long long& nSize) {
    struct stat held;
    if (fstat(static_cast<int>(m_hFile), &held) != 0) return false;
    // Anything but a regular file counts as empty, as in BeginLook.
    nSize = S_ISREG(held.st_mode) ? static_cast<unsigned long long>(held.st_size) : 0;
    return true;
}

void CLogFileView::EndLook(bool bRelease) {
    if (bRelease && m_hFile >= 0) {
        close(static_cast<int>(m_hFile));
        m_hFile = -1;
    }
}
