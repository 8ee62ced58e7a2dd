// The files of --forward on POSIX: the state file read whole, replaced by a renamed file
// that was flushed first, the lock beside it (an exclusive flock); and whether a name is a
// stream.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ForwardState.h"

namespace {

// Keeps the state file whole across a crash: a reader finds the old contents or the new, never a
// mixture. A replacement is written to a second name in the same directory, flushed, renamed over
// the first, and then the directory is flushed too. The lock is independent of this: none of the
// read or replace calls checks it, so the caller takes it first and holds it for as long as it
// uses the state. Failures come back as false with a text in strError.
std::string Directory(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    // "a.state" gives ".", "/a.state" gives "/" and "/var/a.state" gives "/var".
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

// write may take only part of the bytes, so the loop goes on from nDone until all are taken; an
// empty string succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
    size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool VeskReadStateFile(const std::string& strPath, std::string& bytes, bool& bMissing,
                       std::string& strError) {
    bMissing = false;
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Lets the caller tell a first run, with no state yet, from a state that exists but cannot
        // be read.
        bMissing = errno == ENOENT;
        strError = strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            strError = strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        // Checked after each piece, so memory stays bounded at 64 MiB plus one buffer; a file of
        // exactly 67108864 bytes still passes.
        if (bytes.size() > (64u << 20)) {
            close(fd);
            strError = "too large for a state file";
            return false;
        }
    }
    close(fd);
    return true;
}

bool VeskReplaceStateFile(const std::string& strPath, const std::string& bytes,
                          std::string& strError) {
    const std::string strTemp = strPath + ".new";
    const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        strError = strTemp + ": " + strerror(errno);
        return false;
    }
    // The flush has to come before the rename, or a crash could leave the final name on a file
    // whose data never reached the disk.
    if (!WriteAll(fd, bytes) || fsync(fd) != 0) {
        strError = strTemp + ": " + strerror(errno);
        close(fd);
        unlink(strTemp.c_str());
        return false;
    }
    close(fd);
    if (rename(strTemp.c_str(), strPath.c_str()) != 0) {
        strError = strPath + ": " + strerror(errno);
        unlink(strTemp.c_str());
        return false;
    }
    // The rename itself lasts once the directory is on the disk.
    const int dir = open(Directory(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool VeskLockStateFile(const std::string& strPath, intptr_t& hLock, std::string& strError) {
    const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        strError = strPath + ": " + strerror(errno);
        return false;
    }
    // LOCK_NB makes a second process fail at once instead of waiting for the first to end.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        strError = errno == EWOULDBLOCK
                       ? "in use by another vesklog --forward (" + strPath + " is held)"
                       : strPath + ": " + strerror(errno);
        close(fd);
        return false;
    }
    hLock = fd;
    return true;
}

// Closing the descriptor releases the flock; the lock file itself stays.
void VeskUnlockStateFile(intptr_t hLock) { close(static_cast<int>(hLock)); }

bool VeskIsStreamName(const std::string& strPath) {
    // Without opening it: a FIFO's open would wait for its writer.
    struct stat st;
    // stat follows symbolic links, so a link to a FIFO counts as a stream; a missing name does
    // not.
    return stat(strPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}
