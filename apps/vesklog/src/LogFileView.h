// LogFileView.h: the reader's access to a log file, one look at a time.
//
// A look opens the file by its name (natively the descriptor is kept from one look to the
// next, on Windows a handle is held only for the look), tells the file's identity and
// length, and reads from it. The reader never takes the lock that writers hold while they
// write (one open of the log may carry the lines of several threads): natively it takes no
// advisory lock at all; on Windows it opens with full sharing, so a writer's exclusive open
// fails only while a look lasts (the writer retries), and the reader's own open fails
// while a writer holds the file (the look is busy: try again).
#pragma once

#include <cstdint>
#include <string>

// The identity of a file: device and inode natively, volume serial number and file index
// on Windows.
struct VESKLOG_FILE_ID {
    unsigned long long nVolume = 0;
    unsigned long long nIndex = 0;
    bool operator==(const VESKLOG_FILE_ID& other) const {
        return nVolume == other.nVolume && nIndex == other.nIndex;
    }
    bool operator!=(const VESKLOG_FILE_ID& other) const { return !(*this == other); }
};

struct VESKLOG_FILE_LOOK {
    VESKLOG_FILE_ID id;
    unsigned long long nSize = 0;
    long long tModified = 0;  // the last write, in seconds since 1970-01-01 UTC
    // The name no longer names the file looked at (it was removed or replaced): the look
    // reads the file still held, which the next look gives up for the one at the name.
    bool bNameMoved = false;
};

class CLogFileView {
public:
    enum { LOOK_OPEN, LOOK_MISSING, LOOK_BUSY, LOOK_FAILED };

    explicit CLogFileView(const std::string& strPath);
    ~CLogFileView();
    CLogFileView(const CLogFileView&) = delete;
    CLogFileView& operator=(const CLogFileView&) = delete;

    // Starts a look. LOOK_OPEN fills look; LOOK_FAILED gives the system's reason.
    int BeginLook(VESKLOG_FILE_LOOK& look, std::string& strError);
    // Reads up to nCount bytes at nOffset into out (replacing its content). False when the
    // system reports a failure; fewer bytes at the end of the file.
    bool ReadAt(unsigned long long nOffset, size_t nCount, std::string& out);
    // The length of the file looked at, now. False when the system reports a failure.
    bool Length(unsigned long long& nSize);
    // Ends the look. The file is given up when bRelease is set (natively; on Windows it is
    // never held between looks).
    void EndLook(bool bRelease);

private:
    std::string m_strPath;
    intptr_t m_hFile;
};
